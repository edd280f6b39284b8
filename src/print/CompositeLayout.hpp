#pragma once
// The geometry and texts of the composite page, without a window: the grid of cells the parts
// are placed in, the size each part is printed at, the start of a composite print's selection,
// and the scan summary text. The canvas that draws them is AppPrint (AppPrint.hpp).
//
// Units: canvas pixels for the grid (the canvas converts the page's millimetres).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/PrintConfig.hpp"

namespace quarvel::print {

// The cells of a page of `n` parts on a printed area of W x H pixels: with several parts, two
// columns of ceil(n/2) rows in landscape and two rows of ceil(n/2) columns in portrait; the
// cell height is shortened to 0.9 of its share times the amplification (room for the part's
// 12-pixel drop and the comment). One part or none: no grid, every part at its own size.
struct CellGrid {
    int columns = 0, rows = 0;
    double dx = 0, dy = 0;
};
CellGrid cell_grid(int n, double W, double H, bool landscape, double amplification);

struct Cell {
    double x = 0, y = 0;
};
// The corner of the k-th part (0-based): cells fill a row left to right, then the next row,
// and start again at the top when the grid is full.
Cell cell_of(const CellGrid& grid, int k);
// The size to print a part whose own size is `w` x `h` at, in a cell of `dx` x `dy` whose top
// `drop` pixels stay free: scaled, up or down, to fill the rest of the cell with its aspect kept,
// so a graph or a table is as large as its cell allows. Without a grid (one part): its own size.
struct Extent {
    double w = 0, h = 0;
};
Extent fitted_extent(double w, double h, const CellGrid& grid, double drop);
// Where each part is printed and at what size, for parts of own sizes `own` in printing order.
// In landscape: in the cells of cell_of, each filling its cell (fitted_extent). In portrait the
// grid's columns are half the sheet wide, too narrow for a graph or a table to print at a
// readable size, while the sheet is tall: the parts stand in one column instead, each as wide
// as the printed area, one under the other from the top, their heights shrunk alike when they
// do not all fit in the grid's height; each cell is the part's width and its height plus the
// drop. Without a grid (one part): at (0, 0) at its own size.
struct Placement {
    double x = 0, y = 0;    // the cell's top-left corner
    double dx = 0, dy = 0;  // the cell's size
    Extent size;            // the part's printed size
};
std::vector<Placement> place_parts(const CellGrid& grid, const std::vector<Extent>& own, bool landscape, double drop);
inline constexpr double partDrop = 12;     // a part sits this far below its cell's top
inline constexpr double commentDrop = 15;  // the comment, below the part's own bottom (from its cell's top)
// How far below its cell's top a part is printed under a title `title_height` pixels high,
// written from 1 pixel down (0: no title): partDrop, or below a taller title, so the top row
// of parts never runs into it.
double part_drop(double title_height);
// Where the comment line starts: under the lowest printed part, whose printed bottom edge is
// at `bottom`; commentDrop below the bottom of a part at its own size under partDrop.
double comment_top(double bottom);

// A box on a PostScript page, in points of its default user space: lower left, upper right.
struct PageBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

inline constexpr const char* kBoundingBox = "%%BoundingBox:";
// The box of the first "%%BoundingBox:" comment in `text` (a header line, or what Ghostscript's
// bbox device prints); none when there is no such comment or its four numbers are missing
// ("(atend)"), damaged or enclose nothing.
std::optional<PageBox> bounding_box(std::string_view text);

// Makes the part's P.epsi safe to embed in a canvas page, with the part's marks from the
// origin to its bounding box's far corner:
// - BLT's eps item copies the file line by line, doubling line ends and splitting long lines,
//   which breaks the binary streams of Ghostscript's encapsulated output and long PostScript
//   lines alike: the part's own PostScript is embedded instead, ASCII85-encoded in short lines.
// - A part is often a whole page (a text page lies at the page's borders and declares the whole
//   page as its box): the box used is `marks`, the box around what the page draws, when known,
//   else the %%BoundingBox of P.epsi. BLT clips an item to a box that is right only when it
//   starts at the origin, so the part is moved there.
// - A part whose header says "%%Orientation: Landscape" was turned onto its sheet; it is turned
//   back, since the composite page turns as a whole.
// With neither box P.epsi is left as it is. Failures to read or write throw std::runtime_error
// naming the file. Side effects: P.epsi rewritten.
void embeddable_epsi(const std::filesystem::path& part, const std::optional<PageBox>& marks = std::nullopt);

// Starts a composite print on `entry` (the client's entry in the record): sets the title,
// clears the comment, and with parts offered, keeps the selection when it names exactly these
// parts and otherwise ticks the one part alone, or none of several. No parts: selection and
// parts become absent. Side effects: the entry.
void start_composite(ChildEntry& entry, const std::string& title, const Parts& parts);
// The names of the parts to print, in printing order.
std::vector<std::string> selected_parts(const ChildEntry& entry);

// What the scan summary page says.
struct FitParameter {
    std::string name;
    double value = 0;
};
struct FitSummary {
    std::string theory{};
    double chisq = 0;
    std::vector<FitParameter> parameters{};  // the fitted values, in the table's order
};
struct ScanSummary {
    // A file on disk: its path and the scan's header lines; else a SPEC version and a scan.
    std::optional<std::string> file{};
    std::vector<std::string> header{};
    std::string source{}, scan{};
    std::optional<double> h{}, k{}, l{};  // printed when all three are there
    // The active curve's statistics as the statistics panel shows them; each line printed when
    // its first value is there.
    std::optional<double> peak{}, peakpos{}, fwhm{}, cfwhm{}, com{};
    std::optional<FitSummary> fit{};      // only for a finished fit
};
std::string scan_summary_text(const ScanSummary& s);

}  // namespace quarvel::print
