#pragma once
// The SPEC file browser: the scan list of one file, the current scan, scans added to the view,
// marks and the extraction choice. Its logic is ScanBrowser; this class draws it.
#include <functional>
#include <map>
#include <memory>

#include "sources/ScanBrowser.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class Selector;

// The directory of the browser and tool bar images, the first holding `probe` of: images/
// beside the program, one level higher, and share/quarvel/images of an installation (the
// program in PREFIX/bin); else the one level higher.
std::string imagesDir(const std::string& probe = "arrow1.gif");

class SpecFileWidget : public tk::Frame, private ScanBrowserView {
public:
    // Shared by all browsers of the process.
    static std::string USER_EXTRACT_SCRIPT;

    SpecFileWidget(const tk::Window& master, std::string inputfilename, ScanFile& inputfile, int scanno = 0,
                   std::optional<tk::Window> navmaster = std::nullopt, ScanBrowser::Command command = {},
                   ScanBrowser::RemoveCommand removecommand = {}, std::function<std::string()> getcounters = {},
                   const tk::Options& options = {});
    ~SpecFileWidget() override;

    bool open() { return browser_.open(); }
    void select(int position) { browser_.select(position); }
    void selectno(const std::string& key) { browser_.selectno(key); }
    void prev() { browser_.prev(); }
    void next() { browser_.next(); }
    void last() { browser_.last(); }
    void mark(int position) { browser_.mark(position); }
    void update() { browser_.update(); }
    bool follow() { return browser_.follow(); }
    void extract();

    ScanBrowser& browser() { return browser_; }
    const tk::Window& navframe() const { return *navframe_; }
    const tk::Window& text() const { return *text_; }
    const tk::Window& current_entry() const { return *current_; }
    std::optional<tk::Window> arrow_label(int line) const;
    std::string extract_method() const;
    void set_extract_method(const std::string& choice);  // as the selector's command

    // Runs the "Standard" extraction window (set by whoever provides it).
    std::function<void(const std::string& outname, const std::vector<long>& numbers)> standardExtract;

private:
    // ScanBrowserView
    void showList(const std::string& listText) override;
    void setLines(const ScanListText& lines) override;
    void appendLines(const ScanListText& lines) override;
    void decorate(int line) override;
    void paint(int line, const char* colour) override;
    void arrow(int line, ArrowImage image) override;
    void showCurrent(int line, const std::string& key) override;
    void error(const std::string& text) override;

    void insertLines(const ScanListText& lines, bool replace);
    int lineAt(const tk::Args& a) const;  // line under %x %y of the text
    std::string askScript(const std::string& startdir);

    std::string name_;
    ScanFile& file_;
    ScanBrowser browser_;
    std::function<std::string()> getcounters_;
    std::vector<std::unique_ptr<tk::Widget>> parts_;
    std::unique_ptr<tk::Widget> fileLabel_, scansEntry_, text_, vbar_, hbar_, navframe_, current_, extractButton_;
    std::unique_ptr<Selector> selector_;
    std::string boldFont_;
    std::vector<int> boldLength_;  // per line: the length of its bold key
    std::string images_[3];
    std::map<int, std::unique_ptr<tk::Widget>> arrows_;
    std::map<std::string, int> arrowLines_;
    std::string enterCmd_, leaveCmd_, clickCmd_, controlCmd_, shiftCmd_;
    int hovered_ = 0;       // the line painted as under the pointer, 0 for none
    std::string shownTop_;  // first fraction of the list in view
    // Paints `line` as under the pointer (0: none) and the one before as it was.
    void hover(int line);
};

}  // namespace quarvel
