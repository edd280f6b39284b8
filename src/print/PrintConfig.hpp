#pragma once
// The print configuration record: paper, borders, orientation, colour mode and destination,
// kept by its owner for the life of the application so that one print task starts with the
// settings of the last. Toolkit-free: the dialogs that edit it live in PrintDlg.hpp.
//
// Units: every length is in millimetres. Tk receives them as decimal texts with the unit
// suffix "m" (`mm()`), never as pixels, so a page prints the same on any screen.
//
// Threads: a record belongs to the Tk event-loop thread, like the dialogs that edit it.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::print {

class PrintDlg;

inline constexpr double mm_in = 25.4;  // millimetres per inch: the default border

struct Paper {
    std::string name;
    double width, height;  // 0 x 0: a size of the user's own (Personal)
};
// The paper table, in the order the page set-up shows it.
const std::vector<Paper>& pagedim();
// The paper of that name; none for a name the table does not have.
std::optional<Paper> paper(std::string_view name);
inline constexpr std::string_view personal = "Personal";

// In radio-button order: the position is the button's value.
inline constexpr std::array<std::string_view, 3> colormodes = {"mono", "gray", "color"};

// A part writer: writes one complete PostScript file under the given name; a failure throws.
using PartWriter = std::function<void(const std::filesystem::path&)>;
// Parts by name; std::map keeps them in the alphabetical order they are printed in.
using Parts = std::map<std::string, PartWriter>;
using Selection = std::map<std::string, int>;  // part name -> 1 print, 0 leave out

// One client's own settings, carried by the record from one print to the next.
struct ChildEntry {
    std::string title;
    std::string comment;
    std::optional<Selection> selection;
    std::optional<Parts> parts;  // only while a print is in progress
    double amplification = 1.0;
};

struct PrintConfig {
    bool file = false;     // true: write to `fname` instead of printing
    std::string fname;
    bool pdf = false;      // with `file`: the named file is PDF, converted from the page
    std::string pname = default_printer();
    std::string pgtype = "A4";
    std::array<double, 2> pgsize{210, 297};                 // width, height
    bool pglandscape = false;
    std::array<double, 4> pgborders{mm_in, mm_in, mm_in, mm_in};  // up, down, left, right
    std::string colormode = "gray";
    std::map<std::string, ChildEntry> childstc;
    PrintDlg* prndlg = nullptr;  // the print dialog while one is open
    int prndlgact = 0;           // last dialog result: 0 dismissed, 1 print, 2 preview

    // The environment's PRINTER, or "" when it is unset or empty.
    static std::string default_printer();
};

// The page as the user reads it: the paper's width and height, or in landscape the long side
// across and the short side down.
std::pair<double, double> page_size(const PrintConfig& prnconf);
// The printed area: paper minus borders, width and height.
std::pair<double, double> printable(const std::array<double, 2>& size, const std::array<double, 4>& borders);
// The printed area of the page as the user reads it (landscape turned).
std::pair<double, double> printable(const PrintConfig& prnconf);
// False when up + down reaches the height or left + right the width.
bool borders_fit(const std::array<double, 2>& size, const std::array<double, 4>& borders);
inline constexpr std::string_view bordersTooBig = "Printing borders are too big";

// A length as Tk's millimetre distance with six decimals, e.g. "210.000000m".
std::string mm(double millimetres);

// The options of a canvas's `postscript` command for a page of this record: the page's area,
// its top-left corner at the up and left borders of the page as the user reads it (landscape is
// rotated onto the sheet), scaled to the page width times `amplification`. Name/value pairs
// without dashes, the file last.
std::vector<std::pair<std::string, std::string>> text_page_options(const PrintConfig& prnconf,
                                                                   const std::filesystem::path& file,
                                                                   double amplification = 1.0);

}  // namespace quarvel::print
