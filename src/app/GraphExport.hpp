#pragma once
// Export of the graph for reports and papers: a PNG picture (as drawn, at the window's size or
// a chosen one), a vector PDF (the graph's PostScript converted by Ghostscript's ps2pdf, the
// page cropped to the graph, as the print task's "Print to PDF" converts), and the curves as a
// CSV table. The user picks the file; its name reaches the file unchanged (blanks, quotes, '%',
// '$' ...): programs run with argument vectors.
//
// Errors: every failure (a size that is no WIDTHxHEIGHT, Ghostscript missing or failing, a file
// that cannot be written, a target that is no regular file) throws std::runtime_error naming the
// file and the problem. Every file goes through base/FileWrite.hpp: the destination ends whole
// or as it was (absent, or the old file untouched). The actions of the menu show that text in
// an error box.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graph/CurveSet.hpp"
#include "graph/MyZorvagraph.hpp"
#include "tk/Window.hpp"

namespace quarvel {

// The curves as CSV: for each X vector (in the order the curves first use it) a column of X
// named after the vector, followed by the curves drawn against it with their values as shown
// (divided by their monitor), named after the curves. Shorter columns end in empty cells.
// Names are written by csv_field (base/Text.hpp): a label is never read as a formula.
std::string curvesCsv(const graph::CurveSet& curves);
// "WIDTHxHEIGHT" with both between 16 and 10000 pixels; none otherwise.
std::optional<std::pair<int, int>> parseSize(const std::string& text);

// Writes the graph as drawn into a PNG file; width and height 0: the window's size.
void exportPng(graph::Zorvagraph& graph, const std::string& file, int width = 0, int height = 0);
// Writes the graph's PostScript converted to a PDF the size of the graph by ps2pdf.
void exportPdf(graph::Zorvagraph& graph, const std::string& file);
void exportCsv(const graph::CurveSet& curves, const std::string& file);

// The File menu's Export entries: ask for the file (and the size), export, show failures.
class GraphExport {
public:
    GraphExport(const tk::Window& parent, graph::Zorvagraph& graph);

    void png();
    void pngSized();
    void pdf();
    void csv();

    // Asks where to save: options of tk_getSaveFile; "" when cancelled. Tests replace it.
    std::function<std::string(const tk::Options&)> chooseSaveFile;
    // Asks for the picture's size; none when cancelled. Tests replace it.
    std::function<std::optional<std::string>()> askSize;

private:
    std::string ask(const char* title, const char* extension, const char* typeName);
    void guarded(const std::function<void()>& f);

    tk::Window parent_;
    graph::Zorvagraph& graph_;
};

}  // namespace quarvel
