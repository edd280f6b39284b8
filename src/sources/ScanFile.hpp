#pragma once
// What the file browser, the file source page and quarvel-cli ask of an open scan file: a
// SPEC data file, or a NeXus/HDF5 file (open_scan_file tells them apart by content).
// Positions are 1-based, as the browser's lines are. Every access may throw ScanFileError
// when the reader meets a problem in the file; callers catch that type around each access and
// show their own message with its reason. Anything else thrown is a fault of the program and
// is left to reach the background error handler.
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// A reader's failure on its file: what() is the reader's own reason, naming the file and the
// place in it (a line, a scan, a dataset), ready for the second line of a box.
class ScanFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs one reader access, turning the reader's own error type into ScanFileError with the same
// text. Other exceptions pass unchanged.
template <class ReaderError, class F>
auto translate_reader_error(F&& access) -> decltype(access()) {
    try {
        return access();
    } catch (const ReaderError& e) {
        throw ScanFileError(e.what());
    }
}

struct ScanKey {
    long number = 0;
    long order = 0;
    std::string text() const { return std::to_string(number) + "." + std::to_string(order); }
    bool operator==(const ScanKey&) const = default;
};

class ScanFile {
public:
    virtual ~ScanFile() = default;

    virtual std::string path() const = 0;
    virtual int scanno() = 0;                 // number of scans
    virtual std::string list() = 0;           // text listing the scan numbers
    // Re-reads a changed file: 0 when nothing changed, 1 when it grew (positions keep their
    // scans), 2 when it was read again from the start (positions may now name other scans).
    virtual int update() = 0;
    virtual int select(const std::string& key) = 0;  // "n.o" or "n" -> position

    virtual ScanKey key(int pos) = 0;
    virtual std::string command(int pos) = 0;
    // The commands of the scans at positions [from, to]; readers that can read them in one
    // pass override it.
    virtual std::vector<std::string> commands(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back(command(i));
        return out;
    }
    virtual std::vector<std::string> labels(int pos) = 0;
    // Counters of a scan; readers that know it without reading the data override it.
    virtual int columns(int pos) { return int(labels(pos).size()); }
    virtual std::vector<double> column(int pos, int col) = 0;
    virtual std::vector<std::vector<double>> data(int pos) = 0;
    virtual int lines(int pos) = 0;
    virtual int nbmca(int pos) = 0;
    virtual std::vector<double> mca(int pos, int k) = 0;  // k from 1
    virtual std::array<double, 3> hkl(int pos) = 0;
    virtual std::vector<std::string> header(int pos) = 0;
    virtual std::vector<double> motorpos(int pos) = 0;
    virtual std::vector<std::string> motors() = 0;
    // Anomalies of the file's structure met so far, for display.
    virtual std::vector<std::string> warnings() { return {}; }
    // The file header lines an extraction copies before the scan at `pos`, one by one.
    virtual void fileheader_lines(int pos, const std::function<void(std::string_view line)>& sink) = 0;
};

// Opens `path` as a NeXus/HDF5 file when it holds the HDF5 signature (an HDF4 file is
// refused by that reader, naming it), else as a SPEC data file. Throws ScanFileError naming the file.
std::unique_ptr<ScanFile> open_scan_file(const std::string& path);

}  // namespace quarvel
