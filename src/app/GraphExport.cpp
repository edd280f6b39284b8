/*
 * Writes the graph to files in three forms and drives those exports from menu actions. exportPng
 * snapshots the Tk graph widget into a temporary photo image and writes the PNG bytes in one
 * write. For a chosen size it first lets SizedLayout place the widget at that size. exportPdf has
 * the graph write PostScript into a private temporary directory and converts it with
 * print::ps_to_pdf. curvesCsv builds one table in which curves that share an X column share one X
 * column of the table. GraphExport's actions ask for the file (and size) through replaceable
 * function members, then run the export inside guarded. Photos and temporary directories are
 * released by destructors even when an export throws.
 */
#include "app/GraphExport.hpp"

#include "base/FileWrite.hpp"
#include "base/Text.hpp"
#include "events/Payload.hpp"
#include "print/PrintOutput.hpp"

#include <tcl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// A private directory removed with everything in it when the object goes.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // buffer, which templ.data() gives since C++17.
        std::string templ = (fs::temp_directory_path() / "quarvel-export-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary directory");
        path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing in a destructor, which can run
        // while a failed export is unwinding.
        fs::remove_all(path, ec);
    }
};

// The bytes of a Tcl value that holds binary data (a byte array).
std::string_view bytes(const tk::Obj& value) {
    int length = 0;
    // The view points into the Tcl object's own storage, so it is valid only while `value` lives
    // and stays unchanged.
    const unsigned char* data = Tcl_GetByteArrayFromObj(value.get(), &length);
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

}  // namespace

std::string curvesCsv(const graph::CurveSet& curves) {
    struct Group {
        std::string name;
        std::span<const double> x;
        std::vector<std::pair<std::string, std::span<const double>>> ys;
    };
    std::vector<Group> groups;
    // Curves are grouped by the identity of their X column object, not by its values or name. A
    // null xdata also forms one group, with an empty X span.
    std::map<const graph::Column*, std::size_t> byColumn;
    for (const auto& e : curves.elements()) {
        const graph::Column* col = e->xdata().get();
        auto it = byColumn.find(col);
        if (it == byColumn.end()) {
            const auto name = curves.xnameOf(*e);
            // Without a name for the X vector, the header falls back to "X of " plus the name of
            // the first curve that uses that column.
            groups.push_back({name ? *name : "X of " + e->name(), col ? col->values() : std::span<const double>{}, {}});
            it = byColumn.emplace(col, groups.size() - 1).first;
        }
        // Example: A and B on x1 and C on x2 give the columns x1, A, B, x2, C, in the order the
        // curves first use each X.
        groups[it->second].ys.emplace_back(e->name(), e->vectory().values());
    }
    std::vector<std::pair<std::string, std::span<const double>>> columns;
    for (const auto& g : groups) {
        columns.emplace_back(g.name, g.x);
        for (const auto& y : g.ys) columns.push_back(y);
    }
    std::size_t rows = 0;
    // The table has as many rows as the longest column. With columns of 3 and 5 values, rows 3 and
    // 4 leave the first column's cell empty between the commas.
    for (const auto& c : columns) rows = std::max(rows, c.second.size());
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + csv_field(columns[i].first);
    out += "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out += ",";
            if (r < columns[i].second.size()) out += shortestText(columns[i].second[r]);
        }
        out += "\n";
    }
    return out;
}

std::optional<std::pair<int, int>> parseSize(const std::string& text) {
    // Takes the first 'x' or 'X', so "16X16" is read. In "1600x10x0" the second part fails to
    // parse completely.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    int w = 0, h = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto r1 = std::from_chars(b, b + x, w);
    auto r2 = std::from_chars(b + x + 1, e, h);
    // Each from_chars must consume exactly its part, so "1600x1000px", " 1600x1000" and "x1000"
    // all give none.
    if (r1.ec != std::errc() || r1.ptr != b + x || r2.ec != std::errc() || r2.ptr != e) return std::nullopt;
    // Inclusive bounds: "16x16" and "10000x10000" pass, while "15x100" or a negative width parsed
    // from "-20x100" is refused here.
    if (w < 16 || h < 16 || w > 10000 || h > 10000) return std::nullopt;
    return std::pair{w, h};
}

namespace {
// For its lifetime the graph is placed at width x height in its master (cut off by the master on
// screen; a snapshot draws it whole), then given back to its packer with its packing options.
// Side effects: the graph's geometry management, its layout, the idle tasks run on the way.
class SizedLayout {
public:
    // The packing options are read in the initializer, before place takes the window from its
    // packer, so the destructor can re-pack with exactly those options.
    SizedLayout(tk::Widget& g, int width, int height) : g_(g), packed_(g.interp().call("pack", "info", g)) {
        tk::Interp& in = g_.interp();
        in.call("place", g_, "-x", 0, "-y", 0, "-width", width, "-height", height);
        // A full update lets the graph lay itself out at the new size before the snapshot is
        // taken.
        in.update();
    }
    ~SizedLayout() {
        tk::Interp& in = g_.interp();
        try {
            in.call("place", "forget", g_);
            std::vector<tk::Obj> words{"pack", g_.path()};
            for (auto& w : packed_.as_list()) words.push_back(w);
            // The command is "pack <path>" followed by the option/value list that pack info
            // returned.
            in.evalv(words);
            in.update_idletasks();
        } catch (...) {
            // The window is being torn down: nothing left to give back.
        }
    }
    SizedLayout(const SizedLayout&) = delete;
    SizedLayout& operator=(const SizedLayout&) = delete;

private:
    tk::Widget& g_;
    tk::Obj packed_;
};
}  // namespace

void exportPng(graph::Zorvagraph& graph, const std::string& file, int width, int height) {
    check_write_target(file);
    tk::Interp& interp = graph.interp();
    // Pending redraws finish first, so the snapshot shows the graph as currently configured.
    interp.update_idletasks();
    const std::string photo = interp.call("image", "create", "photo").str();
    // Drop deletes the photo on every way out, including a throwing snap or write. Its own errors
    // are swallowed so that the destructor never throws.
    struct Drop {
        tk::Interp& i;
        std::string p;
        ~Drop() {
            try {
                i.call("image", "delete", p);
            } catch (...) {
            }
        }
    } drop{interp, photo};
    tk::Widget& g = graph.bgraph();
    // Only when both sizes are positive; a zero or negative value in either one snapshots at the
    // window's size.
    if (width > 0 && height > 0) {
        // The graph lays itself out at the picture's size, not at the window's.
        SizedLayout sized(g, width, height);
        g.call("snap", "-width", width, "-height", height, photo);
    } else {
        g.call("snap", photo);
    }
    // The picture is made in memory, so the file gets it whole or not at all.
    tk::Obj png = interp.call(photo, "data", "-format", "png");
    // The data is used as is when it begins with the PNG signature bytes; otherwise it is base64
    // text and is decoded first.
    if (!bytes(png).starts_with("\x89PNG")) png = interp.call("binary", "decode", "base64", png);  // older Tk
    write_whole(file, bytes(png));
}

void exportPdf(graph::Zorvagraph& graph, const std::string& file) {
    check_write_target(file);
    // Declared before the PostScript path is used, so the directory outlives the conversion and is
    // removed afterwards even if ps_to_pdf throws.
    TempDir tmp;
    const fs::path ps = tmp.path / "graph.ps";
    graph.printps(ps.string());
    tk::Interp& interp = graph.interp();
    print::ps_to_pdf(ps, file, [&interp] { interp.update_idletasks(); }, /*crop=*/true);
}

// The whole table is built in memory first, so write_whole gets it in one piece.
void exportCsv(const graph::CurveSet& curves, const std::string& file) { write_whole(file, curvesCsv(curves)); }

GraphExport::GraphExport(const tk::Window& parent, graph::Zorvagraph& graph) : parent_(parent), graph_(graph) {
    // Both hooks capture `this`, so they keep referring to the object that built them.
    chooseSaveFile = [this](const tk::Options& o) { return parent_.interp().call("tk_getSaveFile", o).str(); };
    askSize = [this]() {
        return graph::askString(parent_, "Export size", "Picture size in pixels (WIDTHxHEIGHT), e.g. 1600x1000");
    };
}

std::string GraphExport::ask(const char* title, const char* extension, const char* typeName) {
    return chooseSaveFile({{"title", title},
                           {"defaultextension", extension},
                           {"filetypes", tk::list(tk::list(typeName, extension), tk::list("all", "*"))},
                           {"parent", parent_.interp().call("winfo", "toplevel", parent_).str()}});
}

void GraphExport::guarded(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        tk::error_box(parent_, "Export Error", e.what());
    }
}

void GraphExport::png() {
    const std::string file = ask("Export graph as PNG", ".png", "PNG image");
    if (!file.empty()) guarded([&] { exportPng(graph_, file); });
}

void GraphExport::pngSized() {
    // The size is asked before the file; a cancelled or malformed size ends the action without
    // ever opening the file dialog.
    const auto size = askSize();
    if (!size) return;
    const auto wh = parseSize(*size);
    if (!wh) {
        tk::error_box(parent_, "Export Error", "Size '" + *size + "' is not WIDTHxHEIGHT in pixels (16 to 10000)");
        return;
    }
    const std::string file = ask("Export graph as PNG", ".png", "PNG image");
    if (!file.empty()) guarded([&] { exportPng(graph_, file, wh->first, wh->second); });
}

void GraphExport::pdf() {
    const std::string file = ask("Export graph as PDF", ".pdf", "PDF document");
    if (!file.empty()) guarded([&] { exportPdf(graph_, file); });
}

void GraphExport::csv() {
    const std::string file = ask("Export curves as CSV", ".csv", "CSV table");
    if (!file.empty()) guarded([&] { exportCsv(graph_.curves(), file); });
}

}  // namespace quarvel
