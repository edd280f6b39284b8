#pragma once
// The "Standard" extraction window: copies chosen scans of an open SPEC data file into another
// file (appending), the file header once, then each scan's header and data lines.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tk/Window.hpp"

namespace quarvel {

class ScanFile;

class SpecExtract : public tk::Toplevel {
public:
    SpecExtract(const tk::Window& master, ScanFile& specfile,
                std::optional<std::string> filename = std::nullopt, std::vector<int> scanmark = {},
                const tk::Options& options = {});
    ~SpecExtract() override;

    void browse();
    // Writes and closes the window; a refusal shows its error box and leaves it open.
    void ok();
    void cancel();

    const std::optional<std::filesystem::path>& filename() const { return filename_; }
    const tk::Window& scans_entry() const { return *scansEntry_; }
    const tk::Window& file_entry() const { return *fileEntry_; }
    const tk::Window& dir_label() const { return *dirLabel_; }
    tk::Window button(const std::string& text) const;

    // The save-as dialog: returns the chosen path, "" on cancel. Tests replace it.
    std::function<std::string()> chooseFile;

private:
    ScanFile& specfile_;
    std::optional<std::filesystem::path> filename_;
    std::string shown_;  // the name the File entry was given
    std::vector<std::unique_ptr<tk::Widget>> parts_;
    std::unique_ptr<tk::Widget> scansEntry_, dirLabel_, fileEntry_;
    std::vector<std::pair<std::string, tk::Window>> buttons_;
};

}  // namespace quarvel
