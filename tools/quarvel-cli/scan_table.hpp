// A table over many scans of one file, as `stats` and `fit` print it with --scans: the scans
// a marked-scans text names, a runner that fills one row per scan on several threads, a
// progress line, and the three output forms.
//
// Rules:
//   - A number in the text stands for every scan of that number, in file order (a file
//     reopened with the numbering restarted holds 2.1 and 2.2); a number the file lacks
//     gives a row of its own whose status says so.
//   - A row that fails keeps its reason in the `status` column ("ok" otherwise) and the
//     others go on; the command's exit status is that of the failed rows (see
//     exit_status()).
//   - Rows come out in the order of the text, whatever the order the threads finish in.
//
// Threads: run_rows() calls the row function from several threads at once; it must not
// touch shared state except through its own locks. run_rows() reads the file itself.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sources/ScanFile.hpp"

namespace cli {

// One scan a marked-scans text names; `pos` (from 1) is empty when the file has no scan of
// that number. The key ("number.order", or the number alone) is taken once, since the file
// may be used by one thread at a time only.
struct ScanRef {
    std::string key;
    std::optional<int> pos;
};

// The counters of one scan, read whole: one column per label, all of `lines()` values.
struct ScanData {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;

    const std::vector<std::string>& labels() const { return names; }
    std::size_t columns() const { return values.size(); }
    std::size_t lines() const { return values.empty() ? 0 : values.front().size(); }
    std::span<const double> column(std::size_t col) const { return values.at(col); }
};
ScanData read_data(quarvel::ScanFile& file, int pos);

// The scan numbers `text` names ("3:5,9,3"), in order. InputError naming --scans when the
// text cannot be read or a part of it names no scan ("3:1").
std::vector<int> scan_numbers(const std::string& text);
// The scans of `file` that `text` names ("3:5,9,12:20"), by the rules above. InputError
// naming --scans when the text cannot be read.
std::vector<ScanRef> select_scans(quarvel::ScanFile& file, const std::string& text);

struct Row {
    std::string scan;
    int failure = 0;            // exit status of the failure, 0 when the row is fine
    std::string status = "ok";  // or the reason it failed, one line
    // Column name to value (a number, a text or a flag), in column order; empty on failure.
    nlohmann::ordered_json cells = nlohmann::ordered_json::object();
    // The row in --json output: the single-scan command's document.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();

    void fail(int status_code, const std::string& reason);
};

enum class TableFormat { text, csv, json };

// Reads --json / --csv (refusing both at once).
TableFormat table_format(bool json, bool csv);

// The default of --jobs: the processors this process may run on.
unsigned default_jobs();
// --jobs N checked: 1 to 1024.
unsigned jobs_option(std::optional<long> value);

// Makes the row of one scan from its data; the runner sets the row's scan key.
using RowMaker = std::function<Row(const ScanData& data, const std::string& key)>;

// One row per ref: make_row on the scan's data (read from `file` under one lock, since a file
// serves one thread at a time), on up to `jobs` threads (on the calling thread, in order, when jobs is
// 1); a ref without a scan gives a failed row "no scan N". Exceptions of make_row become the
// row's failure: ExitError with its status, Unavailable 1, anything else 2. With more than
// one row and standard error a terminal, a line "quarvel-cli COMMAND: k of n scans done" is
// kept up to date there and erased at the end.
std::vector<Row> run_rows(quarvel::ScanFile& file, const std::vector<ScanRef>& refs, unsigned jobs, const std::string& command,
                          const RowMaker& make_row);

// A cell as the text table shows it: numbers as number_text, flags as yes/no.
std::string cell_text(const nlohmann::ordered_json& value);

// Prints the table: a header line "scan status COLUMNS..." then one line per row, the
// columns being those of every row in order of first appearance; text separated by tabs
// (tabs and line ends in values become blanks), CSV by commas with RFC 4180 quoting; or one
// JSON document `top` with the rows' documents under "rows" and the count of failed rows.
void print_table(std::ostream& out, TableFormat format, const std::vector<Row>& rows, nlohmann::ordered_json top);

// The exit status of a finished table: 0 when every row is fine, else 2 when a row failed
// for bad input (a missing scan or counter), else the status of the failed rows (3 for a
// fit). Side effect: a line "quarvel-cli COMMAND: k of n scans failed" on `err` when any did.
int exit_status(const std::vector<Row>& rows, const std::string& command, std::ostream& err);

}  // namespace cli
