/*
 * Computes the composite page's geometry and texts without a window. cell_grid sizes the grid,
 * cell_of and fitted_extent give each part's cell and printed size, and place_parts combines them
 * into the placements the canvas draws. embeddable_epsi reads the header of a part's PostScript
 * and of its .epsi companion, then rewrites the .epsi as a wrapper that carries the part's own
 * PostScript ASCII85-encoded, moved to the origin and turned back when it was landscape.
 * start_composite and selected_parts keep a print's selection in the record's ChildEntry between
 * prints, and scan_summary_text builds the summary page from a ScanSummary.
 */
#include "print/CompositeLayout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarvel::print {

// With n of 0 or 1 the grid keeps columns = rows = 0 and dx = dy = 0, which callers test as "no
// grid". Example: n = 5 gives half = 3, so landscape is 2 columns by 3 rows (dx = W/2, dy = H/3)
// and portrait is 3 columns by 2 rows; n = 2 gives 2 x 1 in landscape and 1 x 2 in portrait.
CellGrid cell_grid(int n, double W, double H, bool landscape, double amplification) {
    CellGrid g;
    if (n > 1) {
        const int half = (n + 1) / 2;
        g.columns = landscape ? 2 : half;
        g.rows = landscape ? half : 2;
        g.dx = W / g.columns;
        g.dy = H / g.rows;
    }
    // Also runs without a grid, where dy is 0 and stays 0.
    g.dy *= amplification * 0.9;
    return g;
}

// Steps k times through the cells and wraps to the top row when j passes the last row. Example: 2
// x 2 and k = 5 visits (1,0), (0,1), (1,1), (0,0), (1,0), so the corner is (dx, 0). Without a grid
// every step resets i and j to 0, which gives (0, 0).
Cell cell_of(const CellGrid& g, int k) {
    int i = 0, j = 0;
    for (int step = 0; step < k; ++step) {
        if (++i >= g.columns) {
            i = 0;
            ++j;
        }
        if (j >= g.rows) j = 0;
    }
    return {i * g.dx, j * g.dy};
}

namespace {
// The smaller of the two ratios keeps the aspect. The free height is held at 1 or more, so a drop
// taller than the cell still gives a positive scale. Example: a 400 x 300 part in a 200 x 180 cell
// with drop 12 gives min(0.5, 168/300) = 0.5, so it prints at 200 x 150.
double fill_scale(double w, double h, double dx, double dy, double drop) {
    return std::min(dx / w, std::max(dy - drop, 1.0) / h);
}
}  // namespace

Extent fitted_extent(double w, double h, const CellGrid& g, double drop) {
    // Without a grid, or for a part with no area, the own size is returned, so no division by zero
    // happens.
    if (g.columns == 0 || w <= 0 || h <= 0) return {w, h};
    const double scale = fill_scale(w, h, g.dx, g.dy, drop);
    return {w * scale, h * scale};
}

std::vector<Placement> place_parts(const CellGrid& g, const std::vector<Extent>& own, bool landscape, double drop) {
    std::vector<Placement> out(own.size());
    // Landscape, or no grid (every cell at (0, 0)), uses the cells. Only portrait with a grid
    // takes the single column below.
    if (landscape || g.columns == 0) {
        for (std::size_t k = 0; k < own.size(); ++k) {
            const Cell c = cell_of(g, int(k));
            out[k] = {c.x, c.y, g.dx, g.dy, fitted_extent(own[k].w, own[k].h, g, drop)};
        }
        return out;
    }
    // One column: each part as wide as the sheet, the height shared in proportion to the parts'
    // heights at that width when they do not all fit.
    const double W = g.dx * g.columns, H = g.dy * g.rows;
    // Heights at the full width W. Parts with no area are left out of the sum, so they cannot
    // divide by zero.
    double tall = 0;
    for (const Extent& e : own)
        if (e.w > 0 && e.h > 0) tall += e.h * W / e.w;
    // Example: W = 500, H = 700, parts 400 x 300 and 400 x 400, drop 12. The heights at width 500
    // are 375 + 500 = 875, room is 700 - 24 = 676 and shrink is about 0.773. The first part prints
    // at about 386 x 290 in a cell 302 high, and the second starts at y of about 302.
    const double room = std::max(H - double(own.size()) * drop, 1.0);
    const double shrink = tall > room ? room / tall : 1.0;
    double y = 0;
    for (std::size_t k = 0; k < own.size(); ++k) {
        const Extent& e = own[k];
        // A shrunk part is also narrower than W, while its cell keeps the full width. A part with
        // no area keeps its own extent.
        const Extent size = e.w > 0 && e.h > 0 ? Extent{W * shrink, e.h * W / e.w * shrink} : e;
        out[k] = {0, y, W, size.h + drop, size};
        y += size.h + drop;
    }
    return out;
}

// Example: a title 20 high gives max(12, 22) = 22, a title 8 high gives 12, and no title gives 12.
double part_drop(double title_height) { return title_height > 0 ? std::max(partDrop, title_height + 2) : partDrop; }

// The comment ends up 3 pixels below `bottom`: 12 is taken off and 15 added, so a bottom of 300
// gives 303.
double comment_top(double bottom) { return bottom - partDrop + commentDrop; }

namespace {
// ASCII85 with the end mark, in lines of at most 64 characters.
std::string ascii85(const std::string& data) {
    // Each full 4-byte group becomes 5 characters. A final group of n bytes is padded with zeros
    // and written as its first n + 1 characters. Empty data yields only "~>".
    std::string out, line;
    auto put = [&](char c) {
        line += c;
        if (line.size() == 64) {
            out += line + "\n";
            line.clear();
        }
    };
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        // Only a full zero group may be shortened to "z", because the decoder expands "z" to four
        // bytes.
        if (n == 4 && v == 0) {
            put('z');
            continue;
        }
        char digits[5];
        // Fills the base-85 digits from the right, so the most significant digit comes first.
        for (int k = 4; k >= 0; --k) {
            digits[k] = char('!' + v % 85);
            v /= 85;
        }
        for (std::size_t k = 0; k < n + 1; ++k) put(digits[k]);
    }
    return out + line + "~>";
}
}  // namespace

// Searches the whole text, so a box line anywhere counts, not only at a line start. "(atend)"
// fails the number extraction, and a zero-width or zero-height box is refused.
std::optional<PageBox> bounding_box(std::string_view text) {
    const auto at = text.find(kBoundingBox);
    if (at == std::string_view::npos) return std::nullopt;
    std::istringstream words(std::string(text.substr(at + std::string_view(kBoundingBox).size())));
    PageBox b;
    if (!(words >> b.x1 >> b.y1 >> b.x2 >> b.y2) || b.x2 <= b.x1 || b.y2 <= b.y1) return std::nullopt;
    return b;
}

namespace {

// The DSC comments of a PostScript file (its first lines up to %%EndComments), one per line,
// carriage returns dropped.
std::vector<std::string> header_comments(const std::filesystem::path& file) {
    // Keeps the first line unconditionally and stops at %%EndComments (which is not kept), at the
    // first later line not starting with "%", or after 200 lines. A file that cannot be opened
    // throws.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + file.string());
    std::vector<std::string> lines;
    std::string line;
    for (int n = 0; n < 200 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("%%EndComments", 0) == 0 || (n > 0 && line.rfind("%", 0) != 0)) break;
        lines.push_back(line);
    }
    return lines;
}

std::optional<PageBox> declared_box(const std::vector<std::string>& header) {
    for (const std::string& line : header)
        if (line.rfind(kBoundingBox, 0) == 0) return bounding_box(line);  // "(atend)" or damaged: none
    return std::nullopt;
}

// Uses default stream formatting (six significant digits), so whole numbers print without
// decimals, e.g. 301.
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

void embeddable_epsi(const std::filesystem::path& part, const std::optional<PageBox>& marks) {
    const std::filesystem::path epsi = part.string() + ".epsi";
    std::optional<PageBox> box = marks;
    // The .epsi header is read only when no marks are given, and this read throws if the .epsi
    // cannot be opened. The header must be read here, before the file is truncated below.
    if (!box) box = declared_box(header_comments(epsi));
    if (!box) return;
    bool turned = false;
    for (const std::string& line : header_comments(part))
        if (line.rfind("%%Orientation:", 0) == 0) turned = line.find("Landscape") != std::string::npos;
    // Whole points outwards, so no mark is clipped.
    const double x1 = std::floor(box->x1), y1 = std::floor(box->y1), x2 = std::ceil(box->x2), y2 = std::ceil(box->y2);
    // Turned back, a sheet's (x, y) reads (y, -x): the box's lower left becomes (y1, -x2).
    const double w = turned ? y2 - y1 : x2 - x1, h = turned ? x2 - x1 : y2 - y1;
    // Example: box 72.3 100.6 300.2 500 gives 72 100 301 500. Unturned, that is 229 x 400 with
    // "-72 -100 translate". Turned, it is 400 x 229 with "-100 301 translate -90 rotate", which
    // maps (x, y) to (y - 100, 301 - x).
    const std::string place = turned ? number(-y1) + " " + number(x2) + " translate -90 rotate"
                                     : number(-x1) + " " + number(-y1) + " translate";
    std::ifstream in(part, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + part.string());
    std::ostringstream body;
    body << in.rdbuf();
    // The copy also splits long lines (a text page's prolog has some): the body travels
    // ASCII85-encoded in short lines, whose decoder ignores every added line break.
    std::ofstream out(epsi, std::ios::binary | std::ios::trunc);
    // The new header declares the box from the origin. The decoded body runs as a procedure read
    // through the filter, and the "~>" mark ends it.
    out << "%!PS-Adobe-3.0 EPSF-3.0\n" << kBoundingBox << " 0 0 " << number(w) << " " << number(h)
        << "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n" << place << "\n"
        << "currentfile /ASCII85Decode filter cvx exec\n" << ascii85(body.str()) << "\n";
    if (!out.flush()) throw std::runtime_error("Cannot write " + epsi.string());
}

// The title and comment are reset on every start, the parts (with their writers) are replaced, and
// the amplification is left as it was.
void start_composite(ChildEntry& entry, const std::string& title, const Parts& parts) {
    entry.title = title;
    entry.comment.clear();
    if (parts.empty()) {
        entry.selection.reset();
        entry.parts.reset();
        return;
    }
    // "Same" means equal size and every offered name already present, so the selection holds
    // exactly the offered names.
    bool same = entry.selection && entry.selection->size() == parts.size();
    if (same)
        for (const auto& [name, writer] : parts) same = same && entry.selection->count(name);
    if (!same) {
        Selection s;
        // Example: offered {graph, scan} after a selection {graph:1, scan:0} keeps it. Offered
        // {graph} alone resets to {graph:1}.
        for (const auto& [name, writer] : parts) s[name] = parts.size() == 1 ? 1 : 0;
        entry.selection = std::move(s);
    }
    entry.parts = parts;
}

std::vector<std::string> selected_parts(const ChildEntry& entry) {
    std::vector<std::string> names;
    if (!entry.selection) return names;
    // Only the value 1 counts. Map order makes the result alphabetical, and an absent selection
    // gives an empty list.
    for (const auto& [name, on] : *entry.selection)
        if (on == 1) names.push_back(name);
    return names;
}

namespace {

bool has_any(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

template <class... A>
std::string format(const char* f, A... a) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a...);
    // snprintf cuts the result at 127 characters.
    return buf;
}

}  // namespace

std::string scan_summary_text(const ScanSummary& s) {
    std::string t;
    if (s.file) {
        t += "File: " + *s.file + "\n";
        // At most the first two header lines are printed.
        for (std::size_t i = 0; i < s.header.size() && i < 2; ++i) t += s.header[i] + "\n";
    } else {
        t += "Spec: " + s.source + "\n";
        t += "Scan: " + s.scan + "\n";
    }
    if (s.h && s.k && s.l) t += "H K L  : " + format("%g %g %g", *s.h, *s.k, *s.l) + "\n";
    // The panel's captions and its "%.4g".
    auto stat = [&](const char* caption, const std::optional<double>& v, const std::optional<double>& at) {
        if (!v) return;
        t += caption + format("%.4g", *v);
        if (at) t += " at : " + format("%.4g", *at);
        t += "\n";
    };
    stat("Peak : ", s.peak, s.peakpos);
    stat("Fwhm : ", s.fwhm, s.cfwhm);
    stat("Com : ", s.com, std::nullopt);
    if (s.fit) {
        const FitSummary& f = *s.fit;
        t += "Fit theory = " + f.theory + " Chisq=" + format("%.2f", f.chisq) + "\n";
        // The size column is headed AREA when the theory name contains "Area" or "AREA", otherwise
        // HEIGHT.
        t += std::string("PEAK   POSITION     ") + (has_any(f.theory, {"Area", "AREA"}) ? "AREA" : "HEIGHT") +
             "         FWHM\n";
        int peak = 0;
        std::string position, size;
        // Parameter names are matched by substring in this branch order, so a name holding both
        // "Position" and "Area" counts as a position. Each FWHM writes a row from the latest
        // position and size seen. Example: Height1 = 10, Position1 = 5, FWHM1 = 0.2 gives row 1. A
        // FWHM seen before any position writes nothing.
        for (const FitParameter& p : f.parameters) {
            if (has_any(p.name, {"Position"})) {
                ++peak;
                position = format("%12.3f ", p.value);
            } else if (has_any(p.name, {"AREA", "Area", "Height", "HEIGHT"})) {
                size = format("%12.5f   ", p.value);
            } else if (has_any(p.name, {"FWHM", "Fwhm", "fwhm"})) {
                const std::string width = format("%8.5f   ", p.value);
                if (peak > 0) t += "   " + std::to_string(peak) + " " + position + " " + size + " " + width + "\n";
            }
        }
    }
    return t;
}

}  // namespace quarvel::print
