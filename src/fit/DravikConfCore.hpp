#pragma once
// The fit configuration dialog's rules without a window: storing the "Configure" answer into
// the record, and the file a Load or Save Config proposes.

#include <string>
#include <vector>

#include "fit/FitConfig.hpp"
#include "widgets/ScriptOptionCore.hpp"

namespace quarvel::fit {

// A field value as a configuration value: none, an integer, a floating value or a text.
ConfigValue config_value(const Value& value);

// Stores every returned key into `config`; Xscaling and Yscaling are converted to floating
// values, FwhmPoints and Sensitivity kept as typed once they read as numbers; a key whose
// value is not a number keeps its old value. Side effect: changes the shared record. Returns
// the messages "<field label>: %s must be a number" of the keys refused.
std::vector<std::string> store_answer(FitConfig& config, const scriptoption::Values& answer);

// The file proposed for `key` ("infile" or "outfile"): the record's text, else the defaults'.
std::string proposed_file(const FitConfig& config, const FitConfig& defaults, const std::string& key);

}  // namespace quarvel::fit
