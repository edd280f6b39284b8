// The fit configuration record `fitconfig`, its built-in defaults and its text file format.
//
// File format: one line per key, key=value. A number is written bare: integers without a
// point (10), other numbers with up to 12 significant digits and always with a point or an
// exponent (3.25, 1.0). A text is written between single quotes and read back literally, with
// no escapes, so ordinary texts (also Windows paths with backslashes) stay as typed:
// Geometry='600x450+50+50'. A text that holds a single quote or a line break cannot be
// written that way; it is written between double quotes with the escapes \\ \" \n \r and \t
// instead (Label="it's"). A key without a value (an emptied entry field) is written as
// "key=" and read back as no value. A reader accepts blank lines and rejects the whole file
// at the first line it cannot read.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace quarvel::fit {

// No value, an integer, a floating value or a text.
using ConfigValue = std::variant<std::monostate, long long, double, std::string>;
using FitConfig = std::map<std::string, ConfigValue>;

// A configuration file that cannot be read or written; what() names the file and the reason.
struct ConfigError : std::runtime_error {
    ConfigError(std::string file, std::string reason, bool missing = false);
    std::string file;
    std::string reason;
    bool missing;  // the file is not there at all
};

// The built-in defaults, `DRAVIKDEFAULTS`.
FitConfig dravik_defaults();

// The value of HOME, or "." when unset (HOME is then set to "." for the process).
std::string home_directory();
// home_directory() + "/.dravikdefaults".
std::string defaults_file();

// A value as a number: numbers as they are, texts through a strict text-to-number
// conversion. Throws std::invalid_argument naming the key when that fails or the key is
// missing.
double config_number(const FitConfig& config, const std::string& key);
bool config_flag(const FitConfig& config, const std::string& key);  // number != 0

std::string format_config(const FitConfig& config);
FitConfig parse_config(const std::string& text, const std::string& file = "<text>");

// The largest configuration or defaults file that is read.
inline constexpr std::size_t kConfigFileLimit = std::size_t{16} << 20;

// Whole-file read and write. read_config: ConfigError when the file cannot be opened or read in
// full, is not a regular file (a FIFO, a device, a directory: refused without blocking) or is
// larger than kConfigFileLimit. write_config: the file whole or as it was (base/FileWrite.hpp);
// FileWriteError naming the file and the reason.
FitConfig read_config(const std::string& file);
void write_config(const std::string& file, const FitConfig& config);

// The built-in defaults overlaid with every key of `file`. When the file cannot be read the
// built-in defaults are returned and `error` (when given) receives why.
FitConfig load_defaults(const std::string& file, std::optional<ConfigError>* error = nullptr);

}  // namespace quarvel::fit
