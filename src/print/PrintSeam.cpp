// Stand-in until the print back-end lands: the smallest working form of each program step.
#include "print/PrintSeam.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sources/ExtractScript.hpp"
#include "tk/Output.hpp"
#include "tk/UserError.hpp"

namespace quarvel::print::seam {

namespace fs = std::filesystem;

// mkstemp swaps the trailing XXXXXX for a unique suffix and creates the file; only the descriptor
// is closed, so the empty file stays on disk under the returned name for the caller to fill.
fs::path tmp_filename() {
    std::string name = (fs::temp_directory_path() / "quarvel-print-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    // A negative descriptor means no file was made; the error names the directory it was tried in.
    if (fd < 0) throw UserError("Cannot create a temporary file in " + fs::temp_directory_path().string());
    ::close(fd);
    return name;
}

void send(const fs::path& file, const std::string& printer, const std::string& pgtype, bool remove, bool preview,
          const std::function<void()>& idle) {
    const ProgramOptions path{.searchPath = true, .nullInput = true};
    if (preview) {
        // gv gets the page type as its media name; ghostview is tried only when gv does not exit
        // with 0.
        if (runProgram({"gv", "-media", pgtype, file.string()}, idle, path) != 0) {
            say("trying ghostview");
            std::vector<std::string> words{"ghostview"};
            // A type starting with 'A' gives ghostview its size flag from the second character,
            // e.g. "A4" adds "-a4"; any other type adds no flag.
            if (pgtype.size() > 1 && pgtype[0] == 'A') words.push_back(std::string("-a") + pgtype[1]);
            words.push_back(file.string());
            if (runProgram(words, idle, path) != 0) say("Please install gv and/or ghostview on tour system");
        }
    } else {
        struct utsname u {};
        ::uname(&u);
        // The spooler command follows the kernel name from uname: lpr with -P on Linux, lp with -c
        // -d anywhere else.
        if (std::string(u.sysname) == "Linux") runProgram({"lpr", "-P" + printer, file.string()}, idle, path);
        else runProgram({"lp", "-c", "-d" + printer, file.string()}, idle, path);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing.
    if (remove) fs::remove(file, ec);
}

void epsi(const fs::path& part) {
    const fs::path out = part.string() + ".epsi", tmp = part.string() + ".tmp";
    std::error_code ec;
    fs::remove(out, ec);
    if (runProgram({"ps2epsi", part.string(), tmp.string()}, {}, {.searchPath = true, .nullInput = true}) != 0) {
        for (const char* l : {"*********************************************", "* Please make sure ghostscript is installed *",
                              "*        because ps2epsi is needed          *", "*********************************************"})
            say(l);
        // Without ps2epsi the part is copied unchanged under the .epsi name, so the caller still
        // finds P.epsi.
        fs::copy_file(part, out, fs::copy_options::overwrite_existing);
        fs::remove(tmp, ec);
        return;
    }
    std::ifstream in(tmp, std::ios::binary);
    std::ofstream o(out, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The 14 characters replaced are exactly "%%BeginPreview"; every other line of the
        // converter's output is copied as it is.
        if (auto p = line.find("%%BeginPreview"); p != std::string::npos)
            line.replace(p, 14, "%%EndComments\n%BeginPreview");
        o << line << '\n';
    }
    in.close();
    fs::remove(tmp, ec);
}

void pdf(const fs::path& ps, const fs::path& pdf, const std::function<void()>& idle) {
    // A failed conversion may leave a partial PDF, which is removed before the error is thrown.
    if (runProgram({"ps2pdf", ps.string(), pdf.string()}, idle, {.searchPath = true, .nullInput = true}) != 0) {
        std::error_code ec;
        fs::remove(pdf, ec);
        throw UserError("ps2pdf could not convert " + ps.string());
    }
}

}  // namespace quarvel::print::seam
