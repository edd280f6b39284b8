/*
 * Turns a marked-scans text into references to file positions, fills one row per reference
 * (possibly on several threads) and prints the rows as a table. select_scans resolves the numbers
 * against the file. run_rows passes each reference to guarded, which reads the data under one
 * shared mutex and turns any exception into a failed row. print_table and exit_status then read
 * the rows in reference order. The progress line is written straight to descriptor 2, outside the
 * stream filter.
 */
#include "scan_table.hpp"

#include "cli.hpp"
#include "base/Text.hpp"
#include "sources/ExtractCore.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <new>
#include <set>
#include <thread>

namespace cli {

ScanData read_data(quarvel::ScanFile& file, int pos) {
    return ScanData{file.labels(pos), file.data(pos)};
}

std::vector<int> scan_numbers(const std::string& text) {
    std::vector<int> numbers;
    try {
        // The whole text is parsed first, and then each comma part is parsed again on its own.
        // This way a part that yields nothing, such as "3:1", is rejected instead of silently
        // adding no scans.
        numbers = quarvel::parse_marked_scans(text);
        // A part naming no scan ("3:1") is a typing error here, not an empty choice.
        for (const auto& part : quarvel::split(text, ','))
            if (quarvel::parse_marked_scans(part).empty())
                throw InputError("--scans '" + text + "': '" + part + "' names no scan (a range is first:last, first <= last)");
    } catch (const quarvel::ExtractError& e) {
        throw InputError("--scans '" + text + "': " + e.what());
    }
    return numbers;
}

std::vector<ScanRef> select_scans(quarvel::ScanFile& file, const std::string& text) {
    const std::vector<int> numbers = scan_numbers(text);
    std::map<long, std::vector<std::pair<int, std::string>>> positions;  // only the numbers asked for
    // Only the requested numbers get an entry, so the file walk below keeps positions for those
    // numbers alone. A number given twice ("3,3") shares one entry and is emitted twice by the
    // loop at the end.
    for (int n : numbers) positions[n];
    // File positions run from 1 to scanno() inclusive; a number that appears repeatedly in the
    // file collects its positions in file order.
    for (int pos = 1; pos <= file.scanno(); ++pos) {
        const quarvel::ScanKey key = file.key(pos);
        if (auto it = positions.find(key.number); it != positions.end()) it->second.emplace_back(pos, key.text());
    }
    std::vector<ScanRef> refs;
    for (int n : numbers) {
        const auto& at = positions[n];
        // A number the file lacks gets its plain number as the key and no position; guarded later
        // turns it into the failed row "no scan N".
        if (at.empty()) refs.push_back({std::to_string(n), std::nullopt});
        for (const auto& [pos, key] : at) refs.push_back({key, pos});
    }
    return refs;
}

// Both cells and doc are cleared, so a failed row prints only its scan and status in every format.
void Row::fail(int status_code, const std::string& reason) {
    failure = status_code;
    status = error_line(reason);
    cells = nlohmann::ordered_json::object();
    doc = nlohmann::ordered_json::object();
}

TableFormat table_format(bool json, bool csv) {
    if (json && csv) throw InputError("give --json or --csv, not both");
    return json ? TableFormat::json : csv ? TableFormat::csv : TableFormat::text;
}

unsigned default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask gives the processors this process may actually use. hardware_concurrency()
    // can return 0, hence the floor of 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned jobs_option(std::optional<long> value) {
    if (!value) return default_jobs();
    if (*value < 1 || *value > 1024) throw InputError("option --jobs: give a count from 1 to 1024");
    return static_cast<unsigned>(*value);
}

namespace {

// The progress line on a terminal's standard error. It is written past the output filter,
// which would show the carriage return as text; its words are all our own.
class Progress {
public:
    Progress(std::size_t total, const std::string& command)
        : total_(total), prefix_("quarvel-cli " + command + ": "), on_(total > 1 && ::isatty(2) == 1) {}
    ~Progress() {
        // The line is erased by overwriting it with as many blanks as the widest line ever shown.
        if (on_ && shown_ > 0) put("\r" + std::string(shown_, ' ') + "\r");
    }
    void show(std::size_t done) {
        if (!on_) return;
        const std::string line =
            prefix_ + std::to_string(done) + " of " + std::to_string(total_) + " scans done";
        shown_ = std::max(shown_, line.size());
        put("\r" + line);
    }

private:
    // Loops over partial writes and gives up silently on error.
    static void put(const std::string& s) {
        std::size_t at = 0;
        while (at < s.size()) {
            const ssize_t n = ::write(2, s.data() + at, s.size() - at);
            if (n <= 0) return;  // a progress line is not worth failing for
            at += static_cast<std::size_t>(n);
        }
    }
    std::size_t total_;
    std::string prefix_;
    bool on_;
    std::size_t shown_ = 0;
};

Row guarded(quarvel::ScanFile& file, const RowMaker& make_row, const ScanRef& ref, std::mutex& reading) {
    Row row;
    try {
        if (!ref.pos) throw InputError("no scan " + ref.key);
        ScanData data;
        {
            // Only the file read is serialised; make_row runs outside the lock, so threads overlap
            // in computing rows.
            std::lock_guard lock(reading);
            data = read_data(file, *ref.pos);
        }
        row = make_row(data, ref.key);
    } catch (const ExitError& e) {
        row.fail(e.status, e.what());
    } catch (const Unavailable& e) {
        row.fail(kUnavailable, e.what());
    } catch (const std::bad_alloc&) {
        row.fail(kUnavailable, "out of memory");
    } catch (const std::exception& e) {
        row.fail(kBadInput, e.what());
    }
    // The key is set after the catch, so a failed row carries it too, and it replaces anything
    // make_row put there.
    row.scan = ref.key;
    return row;
}

}  // namespace

std::vector<Row> run_rows(quarvel::ScanFile& file, const std::vector<ScanRef>& refs, unsigned jobs, const std::string& command,
                          const RowMaker& make_row) {
    const std::size_t count = refs.size();
    std::vector<Row> rows(count);
    std::mutex reading;
    Progress progress(count, command);
    progress.show(0);
    // For example, jobs 8 with 3 refs gives 3 threads. With 0 refs, threads is 0, and the serial
    // loop does nothing.
    const std::size_t threads = std::min<std::size_t>(std::max(1u, jobs), count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            rows[i] = guarded(file, make_row, refs[i], reading);
            progress.show(i + 1);
        }
        return rows;
    }
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Each worker claims the next unclaimed index through the atomic counter until the
                // indices run out. Every rows slot is written by exactly one worker.
                for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                    Row row = guarded(file, make_row, refs[i], reading);
                    // The mutex guards `done` and pairs with the condition variable. It also
                    // orders each row's store before the calling thread reads it.
                    std::lock_guard lock(mutex);
                    rows[i] = std::move(row);
                    ++done;
                    changed.notify_one();
                }
            });
        std::unique_lock lock(mutex);
        for (std::size_t shown = 0; shown < count;) {
            // The predicate compares against the last count shown, so a notification sent before
            // this wait started is not lost. The loop ends once all count rows have been reported.
            changed.wait(lock, [&] { return done != shown; });
            shown = done;
            progress.show(shown);
        }
    }  // the pool joins here
    return rows;
}

std::string cell_text(const nlohmann::ordered_json& v) {
    // Floats use number_text, other numbers are dumped as they are, flags become yes/no, and null,
    // arrays and objects give an empty cell.
    if (v.is_number_float()) return number_text(v.get<double>());
    if (v.is_number()) return v.dump();
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    if (v.is_string()) return v.get<std::string>();
    return "";
}

namespace {

// One line per cell: tabs and line ends would break the row apart.
std::string tsv_field(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return s;
}

}  // namespace

void print_table(std::ostream& out, TableFormat format, const std::vector<Row>& rows, nlohmann::ordered_json top) {
    const std::size_t failed =
        static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.failure != 0; }));
    if (format == TableFormat::json) {
        auto list = nlohmann::ordered_json::array();
        for (const Row& r : rows) {
            nlohmann::ordered_json doc = {{"scan", r.scan}, {"status", r.status}};
            // Keys from the row's document are merged after scan and status, and a key of the same
            // name replaces them.
            for (const auto& [k, v] : r.doc.items()) doc[k] = v;
            list.push_back(std::move(doc));
        }
        top["rows"] = std::move(list);
        top["failed"] = failed;
        print_json(out, std::move(top));
        return;
    }
    std::vector<std::string> columns = {"scan", "status"};
    std::set<std::string> seen(columns.begin(), columns.end());
    // Columns appear in the order they are first seen across rows, so a column missing from early
    // rows still gets a header.
    for (const Row& r : rows)
        for (const auto& [k, v] : r.cells.items())
            if (seen.insert(k).second) columns.push_back(k);
    const bool csv = format == TableFormat::csv;
    const auto field = [&](const std::string& s) { return csv ? quarvel::csv_field(s) : tsv_field(s); };
    const char sep = csv ? ',' : '\t';
    for (std::size_t c = 0; c < columns.size(); ++c) out << (c ? std::string(1, sep) : "") << field(columns[c]);
    out << '\n';
    for (const Row& r : rows) {
        out << field(r.scan) << sep << field(r.status);
        // Index 2 onward skips scan and status, which are written directly; a row without that
        // cell gets an empty field.
        for (std::size_t c = 2; c < columns.size(); ++c) {
            const auto it = r.cells.find(columns[c]);
            out << sep << (it == r.cells.end() ? "" : field(cell_text(*it)));
        }
        out << '\n';
    }
}

int exit_status(const std::vector<Row>& rows, const std::string& command, std::ostream& err) {
    int status = kOk;
    std::size_t failed = 0;
    for (const Row& r : rows) {
        if (r.failure == 0) continue;
        ++failed;
        // Once any row fails with kBadInput, that status sticks; otherwise the highest failure
        // wins. For example, failures 1 and 3 give 3.
        if (status != kBadInput) status = r.failure == kBadInput ? kBadInput : std::max(status, r.failure);
    }
    if (failed > 0)
        err << "quarvel-cli " << command << ": " << failed << " of " << rows.size()
            << " scans failed (see the status column)\n";
    return status;
}

}  // namespace cli
