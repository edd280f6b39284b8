/*
 * Builds the "Extract scan" window: a title, an entry with the marked scans, the directory and
 * file name of the output, and Browse, Ok and Cancel buttons. The entry starts with the marked
 * scan numbers as compress_scans writes them. Browse replaces the output through the chooseFile
 * dialog. Ok parses the scans, works out the output path and calls extract_scans, closing the
 * window only on success.
 */
#include "sources/SpecExtract.hpp"

#include "sources/ExtractCore.hpp"

namespace fs = std::filesystem;

namespace quarvel {

SpecExtract::SpecExtract(const tk::Window& master, ScanFile& specfile, std::optional<std::string> filename,
                         std::vector<int> scanmark, const tk::Options& options)
    : tk::Toplevel(master, options), specfile_(specfile) {
    // An empty name is treated like no name at all: filename_ stays unset.
    if (filename && !filename->empty()) filename_ = fs::path(*filename);
    // tk_getSaveFile answers an empty string on cancel, which browse() treats as no choice.
    chooseFile = [this] { return interp().call("tk_getSaveFile", "-parent", path()).str(); };
    interp().call("wm", "title", *this, "Extract scan");
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);

    // Each frame is one grid row of column 0, stretched east-west; parts_ owns it for the window's
    // lifetime.
    auto frame = [&](int row, const tk::Options& grid = {}) {
        auto f = std::make_unique<tk::Frame>(window());
        f->grid(tk::merge({{"row", row}, {"column", 0}, {"sticky", "ew"}}, grid));
        tk::Window w = f->window();
        parts_.push_back(std::move(f));
        return w;
    };
    auto widget = [&](const tk::Window& in, const char* cls, const tk::Options& o, const tk::Options& pack) {
        auto w = std::make_unique<tk::Widget>(in, cls, o);
        w->pack(pack);
        return w;
    };
    auto keep = [&](std::unique_ptr<tk::Widget> w) { parts_.push_back(std::move(w)); };
    const tk::Options left{{"side", "left"}};
    const tk::Options stretch{{"side", "left"}, {"fill", "x"}, {"expand", 1}};

    keep(widget(frame(0), "label", {{"text", "Extract scan"}, {"relief", "groove"}, {"bd", 1}},
                {{"fill", "x"}, {"expand", 1}}));

    tk::Window marked = frame(1, {{"pady", 10}});
    keep(widget(marked, "label", {{"text", "Scans marked : "}}, left));
    scansEntry_ = widget(marked, "entry", {{"relief", "sunken"}, {"bd", 2}, {"background", "#eec"}}, stretch);
    scansEntry_->call("insert", 0, compress_scans(std::move(scanmark)));

    tk::Window dir = frame(2);
    keep(widget(dir, "label", {{"text", "Dir :"}}, left));
    // With the error_code overload, a current directory that cannot be read gives an empty path,
    // and the label shows nothing, instead of throwing.
    std::error_code ec;
    dirLabel_ = widget(dir, "label", {{"text", fs::current_path(ec).string()}, {"background", "white"}, {"anchor", "w"}},
                       stretch);

    tk::Window file = frame(3);
    keep(widget(file, "label", {{"text", "File : "}}, left));
    fileEntry_ = widget(file, "entry", {{"relief", "sunken"}, {"bd", 2}, {"background", "#eec"}}, stretch);
    // Before any browse, the File entry shows the given name whole, as passed in, while the Dir
    // label shows the current directory.
    if (filename_) shown_ = filename_->string();
    fileEntry_->call("insert", 0, shown_);
    // Each button is recorded by its text so that button() can find it.
    auto button = [&](const tk::Window& in, const char* text, std::function<void()> fn) {
        auto b = widget(in, "button", {{"text", text}}, left);
        b->configure({{"command", b->callback(std::move(fn))}});
        buttons_.emplace_back(text, b->window());
        keep(std::move(b));
    };
    button(file, "Browse", [this] { browse(); });

    tk::Window ends = frame(4, {{"pady", 10}});
    button(ends, "Ok", [this] { ok(); });
    button(ends, "Cancel", [this] { cancel(); });
}

SpecExtract::~SpecExtract() = default;

tk::Window SpecExtract::button(const std::string& text) const {
    for (const auto& [t, w] : buttons_)
        if (t == text) return w;
    // A text that names no button throws std::out_of_range.
    throw std::out_of_range("no button " + text);
}

void SpecExtract::browse() {
    std::string chosen = chooseFile ? chooseFile() : std::string();
    // A cancelled dialog changes nothing: the earlier name, directory and entry stay.
    if (chosen.empty()) return;
    filename_ = fs::path(chosen);
    dirLabel_->configure({{"text", filename_->parent_path().string()}});
    fileEntry_->call("delete", 0, "end");
    // After a browse the entry shows only the base name, and the Dir label holds its directory.
    shown_ = filename_->filename().string();
    fileEntry_->call("insert", 0, shown_);
}

void SpecExtract::ok() {
    const std::string text = scansEntry_->call("get").str();
    if (text.empty()) {
        tk::error_box(*this, "Error", "Error : please fill the scans marked entry");
        return;
    }
    std::vector<int> numbers;
    try {
        // A scans text that parse_marked_scans refuses shows its error box and leaves the window
        // open for correction.
        numbers = parse_marked_scans(text);
    } catch (const ExtractError& e) {
        tk::error_box(*this, ExtractError::title, e.what());
        return;
    }
    // A name typed over the one shown is the one the user means, in the directory shown.
    const std::string entry = fileEntry_->call("get").str();
    std::optional<fs::path> name = filename_;
    // The typed name is taken when there was no name yet or when it differs from the one shown.
    // For example, Dir "/data", shown "a.dat" and typed "b.dat" gives "/data/b.dat"; an absolute
    // typed path is taken as it is.
    if (!entry.empty() && (!filename_ || entry != shown_)) {
        fs::path typed(entry);
        name = typed.is_relative() ? fs::path(dirLabel_->cget("text").str()) / typed : typed;
    }
    auto target = extract_target(name, entry);
    // With no target decided, the save dialog is opened and the extraction is left for the next
    // Ok.
    if (!target) {
        browse();
        return;
    }
    try {
        extract_scans(specfile_, numbers, *target);
    } catch (const ExtractError& e) {
        tk::error_box(*this, ExtractError::title, e.what());
        return;
    }
    // The window is destroyed only after every scan has been written without an ExtractError.
    destroy();
}

void SpecExtract::cancel() { destroy(); }

}  // namespace quarvel
