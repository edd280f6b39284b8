/*
 * Writes a SPEC-style data file. The constructor opens or creates the file for appending and finds
 * the highest existing "#S" number, so new scans continue the numbering. It then writes a file
 * header. begin_scan, point and aborted append a scan header, data lines and an abort comment, and
 * each goes through write, which flushes at once and throws on failure. epoch measures time from
 * the moment stamped into the header's #E line.
 */
#include "datafile.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>

namespace specsim {

namespace {

std::string ctime_text(std::time_t t) {
    char buf[64];
    std::tm tm{};
    localtime_r(&t, &tm);
    // This is the ctime layout without its trailing newline.
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
    return buf;
}

// The highest number of the "#S" lines of the open file, read in pieces: only the start of
// each line is kept, so a file of any length (or one long line) costs a buffer.
long last_scan_number(int fd) {
    long last = 0;
    std::string head;  // the first bytes of the current line
    const auto line_done = [&] {
        if (head.rfind("#S ", 0) == 0) {
            char* end = nullptr;
            const long n = std::strtol(head.c_str() + 3, &end, 10);
            // The number must parse, be larger than any seen so far, and stay below 1000000000;
            // anything else on an "#S " line is ignored.
            if (end != head.c_str() + 3 && n > last && n < 1000000000) last = n;
        }
        head.clear();
    };
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        // An interrupted read is retried, while an error or end of file stops the scan of the
        // file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') line_done();
            else if (head.size() < 32) head += buf[i];
        }
    }
    // This counts a last line that has no trailing newline.
    line_done();
    return last;
}

// Opens `path` for appending, creating it, without blocking: only a regular file is a data
// file (a FIFO would hang the start, /dev/full or /dev/zero would be read for ever).
int open_data_file(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is cleared again once the
    // descriptor is known to be a regular file.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot open data file " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot open data file " + path + ": not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string number(double v, bool integer) {
    char buf[64];
    if (integer) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

DataFile::DataFile(const std::string& path, const std::string& spec) : path_(path) {
    const int fd = open_data_file(path);
    // pread does not move the file offset, so the descriptor can be scanned before fdopen takes it
    // over.
    last_number_ = last_scan_number(fd);
    file_ = ::fdopen(fd, "a");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("cannot open data file " + path + ": " + std::strerror(err));
    }
    std::fseek(file_, 0, SEEK_END);
    clock_gettime(CLOCK_REALTIME, &start_);
    // After the seek to the end, ftell returns the file size; a non-empty file gets a blank line
    // before the new header.
    const bool empty = std::ftell(file_) == 0;
    const char* user = std::getenv("USER");
    std::string header = empty ? "" : "\n";
    header += "#F " + path + "\n";
    header += "#E " + std::to_string(static_cast<long long>(start_.tv_sec)) + "\n";
    header += "#D " + ctime_text(start_.tv_sec) + "\n";
    header += "#C " + spec + "  User = " + (user ? user : "specsim") + "\n";
    header += "#O0 Two Theta  Theta  Chi  Phi\n";
    header += "#o0 tth th chi phi\n";
    header += "#J0 Seconds  Monitor  Detector  Fluo\n";
    header += "#j0 sec mon det fluo\n";
    write(header);
}

DataFile::~DataFile() {
    if (file_) std::fclose(file_);
}

double DataFile::epoch() const {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond difference may be negative and is folded into the seconds. For example, 3 s
    // and -0.4e9 ns give 2.6 s.
    return static_cast<double>(now.tv_sec - start_.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec - start_.tv_nsec);
}

void DataFile::write(const std::string& text) {
    // Each piece is flushed immediately so that a reader of the file sees every point as soon as
    // it is written.
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0)
        throw std::runtime_error("cannot write data file " + path_ + ": " + std::strerror(errno));
}

void DataFile::begin_scan(const ScanPlan& plan) {
    // This keeps next_number() ahead of any number a plan used.
    last_number_ = std::max(last_number_, plan.number);
    std::string s = "\n#S " + std::to_string(plan.number) + "  " + plan.command + "\n";
    s += "#D " + ctime_text(std::time(nullptr)) + "\n";
    s += "#T " + number(plan.count_time, false) + "  (Seconds)\n";
    s += "#G0 0\n#Q \n";
    // A time scan records 0 for the first position.
    s += "#P0 " + number(plan.kind == Kind::Time ? 0 : plan.xbeg, false) + " " + number(plan.xbeg / 2, false) +
         " 90 0\n";
    s += "#N " + std::to_string(kColumns) + "\n#L ";
    const auto labels = plan.labels();
    for (std::size_t i = 0; i < labels.size(); ++i) s += (i ? "  " : "") + labels[i];
    s += "\n";
    write(s);
}

void DataFile::point(const ScanPlan&, const std::array<double, kColumns>& v) {
    std::string line = number(v[0], false);
    // Columns 1 and 3 onward are written as whole numbers with "%.0f", while columns 0 and 2 use
    // "%g".
    line += " " + number(v[1], true) + " " + number(v[2], false);
    for (std::size_t c = 3; c < kColumns; ++c) line += " " + number(v[c], true);
    write(line + "\n");
}

void DataFile::aborted(long points_done) {
    write("#C " + ctime_text(std::time(nullptr)) + ".  Scan aborted after " + std::to_string(points_done) +
          " points.\n");
}

}  // namespace specsim
