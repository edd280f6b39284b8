// Scratch files for reader tests: a fresh directory per fixture, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of a std::string,
        // not the path.
        std::string templ = (std::filesystem::temp_directory_path() / "quarvel-test-XXXXXX").string();
        // If no folder can be made, the constructor throws and no TempDir exists to clean up.
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing; a folder that cannot be removed
        // is left behind.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // return. An existing file is truncated.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void append(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary | std::ios::app) << text;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads every byte; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testutil
