#include "print/PrintOutput.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "process/RunProgram.hpp"
#include "base/FileWrite.hpp"
#include "base/Output.hpp"
#include "base/Text.hpp"
#include "base/UserError.hpp"

namespace quarvel::print {

namespace fs = std::filesystem;

namespace {

// Removes `path` when the scope ends, unless disarmed; removal failures are ignored (the file
// is gone or was never there).
struct RemoveOnExit {
    fs::path path;
    bool armed = true;
    ~RemoveOnExit() {
        std::error_code ec;
        if (armed) fs::remove(path, ec);
    }
};

// A file name as one argument word that no program takes for an option, a pipe or a device.
std::string fileArgument(const fs::path& file) { return plain_path(file); }

// An output file name for Ghostscript's converters, which read '%' in it as a page number
// format unless doubled.
std::string ghostscriptOutput(const fs::path& file) {
    std::string s;
    for (char c : fileArgument(file)) s += c == '%' ? std::string("%%") : std::string(1, c);
    return s;
}

// What a failed program said: its standard error without trailing blank lines (the last 2000
// characters when it said much), else its exit status; prefixed with its name unless it
// already names itself.
std::string complaint(const std::string& program, int status, const std::string& errors) {
    std::string text = errors;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
    if (text.empty()) text = "exit status " + std::to_string(status);
    if (text.rfind(program + ":", 0) == 0) return text;
    return program + ": " + text;
}

// What Ghostscript said on standard error, for a box: its last line that names an error
// ("Error: /undefined in foo", "ERROR: ioerror (-12) on closing pdfwrite device."), else its
// last line that is no part of a stack dump. The whole text goes to our standard error, where
// a stack dump can be read. Side effects: writes `errors` on standard error.
struct GhostscriptSaid {
    std::string line;
    bool error = false;  // the line names an error
};
GhostscriptSaid ghostscriptSaid(const std::string& program, const std::string& errors) {
    GhostscriptSaid said, other;
    for (const std::string& line : split(errors, '\n')) {
        if (line.find_first_not_of(" \t\r") == std::string::npos || std::isspace(static_cast<unsigned char>(line[0])))
            continue;
        std::string lower;
        for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("error:") != std::string::npos) said = {line, true};
        else if (lower.find("stack:") == std::string::npos && lower.rfind("current ", 0) != 0) other = {line, false};
    }
    if (!errors.empty()) {
        std::cerr << program << ":\n" << errors << (errors.back() == '\n' ? "" : "\n") << std::flush;
    }
    return said.error ? said : other;
}

// A PDF as a converter left it: from its header to its trailer's "startxref" and "%%EOF". A
// converter that met a full disk when closing its output may end with status 0 and a cut file.
bool completePdf(const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    char head[5] = {};
    if (!in.read(head, sizeof head) || std::string_view(head, sizeof head) != "%PDF-") return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tailSize = std::min<std::streamoff>(size, 1024);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    in.seekg(size - tailSize);
    if (!in.read(tail.data(), tailSize)) return false;
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    return tail.ends_with("%%EOF") && tail.find("startxref") != std::string::npos;
}

// Runs a tool found on PATH, its standard input closed and its standard error collected.
int runTool(const std::vector<std::string>& words, const std::function<void()>& idle, std::string& errors) {
    return runProgram(words, idle, {.searchPath = true, .nullInput = true, .errors = &errors});
}

bool onLinux() {
    struct utsname u {};
    return ::uname(&u) == 0 && std::string(u.sysname) == "Linux";
}


// PDFs handed to the desktop's viewer, which reads them after xdg-open has returned: removed when
// the program ends.
struct ViewedPdfs {
    std::vector<fs::path> files;
    ~ViewedPdfs() {
        std::error_code ec;
        for (const fs::path& f : files) fs::remove(f, ec);
    }
};
ViewedPdfs& viewedPdfs() {
    static ViewedPdfs pdfs;
    return pdfs;
}

void showPage(const std::string& file, const std::string& pgtype, const std::function<void()>& idle) {
    std::vector<std::string> gv{"gv"};
    if (!pgtype.empty()) gv.insert(gv.end(), {"-media", pgtype});
    gv.push_back(file);
    std::string gvErrors;
    const int gvStatus = runTool(gv, idle, gvErrors);
    if (gvStatus == 0) return;
    say("trying ghostview");
    std::vector<std::string> ghostview{"ghostview"};
    if (pgtype.size() >= 2 && pgtype[0] == 'A') ghostview.push_back(std::string("-a") + pgtype[1]);
    ghostview.push_back(file);
    std::string ghostviewErrors;
    const int ghostviewStatus = runTool(ghostview, idle, ghostviewErrors);
    if (ghostviewStatus == 0) return;
    // The desktop's own viewer, on a PDF of the page.
    std::string desktopError;
    try {
        const fs::path pdf = get_tmp_filename(".pdf");
        RemoveOnExit dropPdf{pdf};
        ps_to_pdf(file, pdf, idle);
        std::string errors;
        const int status = runTool({"xdg-open", fileArgument(pdf)}, idle, errors);
        if (status == 0) {
            dropPdf.armed = false;
            viewedPdfs().files.push_back(pdf);
            return;
        }
        desktopError = complaint("xdg-open", status, errors);
    } catch (const UserError& e) {
        desktopError = e.text();
    }
    say("Please install gv and/or ghostview on tour system");
    throw UserError("The page cannot be shown: no PostScript viewer worked.\n" +
                    complaint("gv", gvStatus, gvErrors) + "\n" +
                    complaint("ghostview", ghostviewStatus, ghostviewErrors) + "\n" + desktopError);
}

void spool(const std::string& file, const std::string& printer, const std::function<void()>& idle) {
    const bool haveLpr = findProgram("lpr").has_value(), haveLp = findProgram("lp").has_value();
    if (!haveLpr && !haveLp)
        throw UserError("The page cannot be printed: neither lpr nor lp is installed.\n"
                        "Tick \"Write to a file\" to keep the page in a file instead.");
    // An empty printer name leaves out the option: "-P" alone would take the file for the printer.
    const bool lpr = onLinux() ? haveLpr : !haveLp;
    std::vector<std::string> words;
    if (lpr) {
        words = {"lpr"};
        if (!printer.empty()) words.push_back("-P" + printer);
    } else {
        words = {"lp", "-c"};
        if (!printer.empty()) words.push_back("-d" + printer);
    }
    words.push_back(file);
    std::string errors;
    const int status = runTool(words, idle, errors);
    if (status != 0)
        throw UserError("The page was not printed" +
                        (printer.empty() ? std::string() : " on \"" + printer + "\"") + ".\n" +
                        complaint(words[0], status, errors));
}

// Copies `from` to `to`, leaving no partial `to` behind. Errors: UserError naming `to`.
void copyWhole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(to, ignored);
        throw UserError("Cannot write " + to.string() + ":\n" + ec.message());
    }
}

}  // namespace

fs::path get_tmp_filename(const std::string& suffix) {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) {
        const char* tmpdir = std::getenv("TMPDIR");
        throw UserError("Cannot make a temporary file for printing in " +
                        std::string(tmpdir && *tmpdir ? tmpdir : "the temporary directory") + ":\n" + ec.message());
    }
    std::string name = (dir / ("quarvel-XXXXXX" + suffix)).string();
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0)
        throw UserError("Cannot make a temporary file for printing in " + dir.string() + ":\n" +
                        std::strerror(errno));
    ::close(fd);
    return name;
}

void print_file(const fs::path& file, const PrintTarget& target, bool remove, bool preview,
                const std::function<void()>& idle) {
    RemoveOnExit guard{file, remove};
    if (preview)
        showPage(fileArgument(file), target.pgtype, idle);
    else
        spool(fileArgument(file), target.printer, idle);
}

void make_epsi(const fs::path& part) {
    const fs::path epsi = part.string() + ".epsi", tmp = part.string() + ".tmp";
    std::error_code ec;
    fs::remove(epsi, ec);
    RemoveOnExit dropTmp{tmp};
    std::string errors;
    // ps2epsi ends with status 0 even when Ghostscript failed: an empty or missing result counts.
    const int status = runTool({"ps2epsi", fileArgument(part), ghostscriptOutput(tmp)}, {}, errors);
    if (status != 0 || !fs::is_regular_file(tmp) || fs::file_size(tmp, ec) == 0) {
        say("*********************************************");
        say("* Please make sure ghostscript is installed *");
        say("*        because ps2epsi is needed          *");
        say("*********************************************");
        copyWhole(part, epsi);
        return;
    }
    // Closes the header before the preview; the preview's opening comment loses one '%'.
    std::ifstream in(tmp, std::ios::binary);
    std::ofstream out(epsi, std::ios::binary | std::ios::trunc);
    RemoveOnExit dropEpsi{epsi};
    static const std::string begin = "%%BeginPreview";
    for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find(begin); at != std::string::npos)
            line.replace(at, begin.size(), "%%EndComments\n%BeginPreview");
        out << line;
        if (!in.eof()) out << '\n';
    }
    out.flush();
    if (in.bad() || !out) throw UserError("Cannot write " + epsi.string() + ":\n" + std::strerror(errno));
    dropEpsi.armed = false;
}

std::optional<PageBox> ink_box(const fs::path& ps, const std::function<void()>& idle) {
    std::string said;
    const int status = runTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", fileArgument(ps)},
                               idle, said);
    if (status != 0) return std::nullopt;
    return bounding_box(said);
}

void ps_to_pdf(const fs::path& ps, const fs::path& pdf, const std::function<void()>& idle, bool crop) {
    // Refused before Ghostscript runs for nothing.
    check_write_target(pdf);
    // Ghostscript writes a private temporary file; the user's file is then written by us, so a
    // full disk there is reported as such and the old file kept.
    RemoveOnExit made{get_tmp_filename(".pdf")};
    std::vector<std::string> words{"ps2pdf"};
    if (crop) words.push_back("-dEPSCrop");
    words.insert(words.end(), {fileArgument(ps), ghostscriptOutput(made.path)});
    std::string errors;
    const int status = runTool(words, idle, errors);
    // Ghostscript reports an output it could not finish on standard error, yet may end with
    // status 0: an error it reported, or a file without its trailer, is a failure too.
    const GhostscriptSaid said = ghostscriptSaid("ps2pdf", errors);
    std::string fault;
    std::error_code ec;
    if (status != 0 || said.error) fault = complaint("ps2pdf", status, said.line);
    else if (fs::file_size(made.path, ec) == 0 || ec) fault = "ps2pdf wrote an empty file";
    else if (!completePdf(made.path)) fault = "ps2pdf wrote a cut PDF (no trailer)";
    if (!fault.empty()) throw FileWriteError(pdf, fault);
    copy_whole(made.path, pdf);
}

}  // namespace quarvel::print
