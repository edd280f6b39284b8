#pragma once
// A NeXus/HDF5 file read by libs/nexus, seen as the scan file the browser, the file page and
// quarvel-cli read. Positions are 1-based. H, K, L are not part of a NeXus scan: hkl()
// throws, as for a SPEC scan without `#Q`.
#include <nexus/nexus.hpp>

#include "sources/ScanFile.hpp"

namespace quarvel {

class NexusScanFile : public ScanFile {
public:
    explicit NexusScanFile(const std::string& path);  // throws ScanFileError

    nexus::File& file() { return file_; }
    nexus::Scan scan(int pos) const;  // throws ScanFileError when there is none

    std::string path() const override { return path_; }
    int scanno() override { return reading([&] { return int(file_.scanno()); }); }
    std::string list() override { return reading([&] { return file_.list(); }); }
    int update() override { return reading([&] { return file_.update(); }); }
    int select(const std::string& key) override { return reading([&] { return int(file_.select(key).index()); }); }
    ScanKey key(int pos) override;
    std::string command(int pos) override { return reading([&] { return scan(pos).command(); }); }
    std::vector<std::string> labels(int pos) override { return reading([&] { return scan(pos).alllabels(); }); }
    int columns(int pos) override { return reading([&] { return int(scan(pos).columns()); }); }
    std::vector<double> column(int pos, int col) override { return reading([&] { return scan(pos).column(std::size_t(col)); }); }
    std::vector<std::vector<double>> data(int pos) override;
    int lines(int pos) override { return reading([&] { return int(scan(pos).lines()); }); }
    int nbmca(int pos) override { return reading([&] { return int(scan(pos).nbmca()); }); }
    std::vector<double> mca(int pos, int k) override { return reading([&] { return scan(pos).mca(std::size_t(k)); }); }
    std::array<double, 3> hkl(int pos) override;
    std::vector<std::string> header(int pos) override { return reading([&] { return scan(pos).header(); }); }
    std::vector<double> motorpos(int pos) override { return reading([&] { return scan(pos).allmotorpos(); }); }
    // The motors of the last scan: a NeXus file has no file-wide motor list.
    std::vector<std::string> motors() override;
    std::vector<std::string> warnings() override { return reading([&] { return file_.warnings(); }); }
    void fileheader_lines(int pos, const std::function<void(std::string_view line)>& sink) override;

private:
    // One access to the file: the reader's error becomes ScanFileError with the same text.
    template <class F>
    static auto reading(F&& access) -> decltype(access()) {
        return translate_reader_error<nexus::error>(std::forward<F>(access));
    }

    std::string path_;
    nexus::File file_;
};

}  // namespace quarvel
