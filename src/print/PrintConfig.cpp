/*
 * Holds the paper table and the arithmetic that turns a PrintConfig into page sizes, printed areas
 * and the options of a canvas postscript command, all in millimetres. page_size turns the paper
 * for landscape, printable subtracts the borders from that turned size, and text_page_options
 * hands both to Tk through mm.
 */
#include "print/PrintConfig.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quarvel::print {

const std::vector<Paper>& pagedim() {
    // Built once, on the first call.
    static const std::vector<Paper> table = {
        {"A3", 297, 420},       {"A4", 210, 297},     {"A5", 148.5, 210},
        {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {std::string(personal), 0, 0},
    };
    return table;
}

std::optional<Paper> paper(std::string_view name) {
    for (const Paper& p : pagedim())
        if (p.name == name) return p;
    return std::nullopt;
}

std::string PrintConfig::default_printer() {
    const char* p = std::getenv("PRINTER");
    // An unset variable gives "".
    return p ? std::string(p) : std::string();
}

std::pair<double, double> printable(const std::array<double, 2>& size, const std::array<double, 4>& borders) {
    // Example: 210 x 297 with every border 25.4 leaves 159.2 x 246.2.
    return {size[0] - borders[2] - borders[3], size[1] - borders[0] - borders[1]};
}

std::pair<double, double> page_size(const PrintConfig& c) {
    const double w = c.pgsize[0], h = c.pgsize[1];
    if (!c.pglandscape) return {w, h};
    // The long side goes across however pgsize stores it: {210, 297} and {297, 210} both give
    // {297, 210}.
    return {std::max(w, h), std::min(w, h)};
}

std::pair<double, double> printable(const PrintConfig& c) {
    auto [w, h] = page_size(c);
    return printable({w, h}, c.pgborders);
}

bool borders_fit(const std::array<double, 2>& size, const std::array<double, 4>& borders) {
    auto [w, h] = printable(size, borders);
    // A printed area of exactly zero also fails.
    return w > 0 && h > 0;
}

std::string mm(double millimetres) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6fm", millimetres);
    return buf;
}

std::vector<std::pair<std::string, std::string>> text_page_options(const PrintConfig& c,
                                                                   const std::filesystem::path& file,
                                                                   double amplification) {
    const auto [width, height] = page_size(c);
    const double up = c.pgborders[0], left = c.pgborders[2];
    // Turned for landscape, the sheet's left edge is the top of the page and its foot the
    // left side: the canvas's top-left corner lies at the up and left borders either way.
    return {
        {"width", mm(width)},
        {"height", mm(height)},
        {"pagex", mm(c.pglandscape ? up : left)},
        {"pagey", mm(c.pglandscape ? left : height - up)},
        {"pageanchor", "nw"},
        {"pagewidth", mm(width * amplification)},
        {"rotate", c.pglandscape ? "1" : "0"},
        {"colormode", c.colormode},
        {"file", file.string()},
    };
}

}  // namespace quarvel::print
