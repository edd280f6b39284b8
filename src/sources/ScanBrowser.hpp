#pragma once
// The file browser without its widgets: the list text, the current scan, the scans added
// to the view, marks for extraction and the lazy line decoration. The view draws.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sources/ScanFile.hpp"

namespace quarvel {

// Lines " %d.%d " (bold) + command, for the scans at positions [from, to], written in one pass.
struct ScanListText {
    std::string text;
    // per line: the length in bytes of its bold part, the key with its blanks
    std::vector<int> boldLength;
};
ScanListText makeScanListText(ScanFile& file, int from, int to);

// Lines within two scans of the visible part (fractions of the text), both included.
std::pair<int, int> decorationRange(double top, double bottom, int n);

// The Current entry's text as a reader key "number.order"; none when it is not one.
std::optional<std::string> parseScanEntry(const std::string& text);
// The key a user's scan text stands for, by the same rule ("7" is 7.1); text that is no key is
// returned as it is, for the reader to refuse with its own message.
inline std::string scanKey(const std::string& text) { return parseScanEntry(text).value_or(text); }

enum class ArrowImage { unmarked, marked, pending };

inline constexpr const char* lineCurrent = "#fcc";
inline constexpr const char* lineHover = "#ccf";
inline constexpr const char* linePlain = "#ffffff";

class ScanBrowserView {
public:
    virtual ~ScanBrowserView() = default;
    virtual void showList(const std::string& listText) = 0;       // the "Scans :" field
    virtual void setLines(const ScanListText& lines) = 0;         // all lines at once
    virtual void appendLines(const ScanListText& lines) = 0;
    virtual void decorate(int line) = 0;                          // arrow and bindings
    virtual void paint(int line, const char* colour) = 0;
    virtual void arrow(int line, ArrowImage image) = 0;
    virtual void showCurrent(int line, const std::string& key) = 0;  // see line, Current entry
    virtual void error(const std::string& text) = 0;              // box titled "Error"
};

class ScanBrowser {
public:
    using Command = std::function<void(int position, int reset)>;
    using RemoveCommand = std::function<void(int position)>;

    ScanBrowser(ScanFile& file, ScanBrowserView& view, int scanno = 0);

    Command command;
    RemoveCommand removecommand;
    // Takes every scan of this file off the view (the file holds none any more).
    std::function<void()> clearcommand;

    bool open();
    void select(int position);
    void selectno(const std::string& key);
    void manualSelect(const std::string& text);
    void prev();
    void next();
    void last();
    void update();
    // Auto-follow tick: re-read; when the reader saw a change and the user is on the last
    // scan with nothing else in view, show the (new) last scan again; when the file was read
    // again from the start, show the current scan again wherever the user is (or clear the
    // view when no scan is left). Returns false when the reader failed: its box, naming the
    // file and the reason, was shown once, and the caller stops following.
    bool follow();
    void mark(int position);

    // Extraction: numbers of the marked scans in marking order; the proposed output name;
    // the argument vector of a user script (without the script itself).
    std::vector<long> markedNumbers();
    std::string proposedOutName() const;
    std::vector<std::string> scriptArguments(const std::string& counters, bool withCounters);

    // Clicks on lines and arrows
    void controlClick(int position);
    void shiftClick(int position);
    void shiftMarkClick(int position);
    void shiftMarkExtend(int position);
    void pointerEnter(int position);
    void pointerLeave(int position);

    // The text's vertical scroll report, already passed to the scroll bar.
    void scrolled(double top, double bottom);

    int no_scans() const { return no_scans_; }
    int currentidx() const { return currentidx_; }
    const std::string& scanlist() const { return scanlist_; }
    const std::vector<int>& multiple_selection() const { return multiple_selection_; }
    const std::vector<int>& marked() const { return marked_; }
    const std::vector<int>& tmplist() const { return tmplist_; }
    bool clic_for_mark() const { return clic_for_mark_; }
    bool decorated(int line) const { return decorated_.count(line) != 0; }
    bool inView(int position) const;

private:
    void refresh(int position);
    bool appendNew(int from, int to);
    enum class Change { none, grew, restarted, failed };
    // Reads the file's changes into the list. A reader failure shows one box naming the file
    // and the reason, `more` (when given) as its last line.
    Change reread(const std::string& more = "");
    // After a restart: the current scan drawn again from the new file, or the view cleared.
    void showCurrentAgain(bool onLast);
    // The file was read again from the start (emptied, rewritten, replaced): its positions
    // may name other scans, so the list is written anew and the marks, the pending marks and
    // the multiple selection, which named old positions, are dropped.
    void restart(const std::string& list, int n);

    ScanFile& file_;
    ScanBrowserView& view_;
    std::string scanlist_;
    int no_scans_ = 0;
    int currentidx_ = 0;
    std::vector<int> multiple_selection_;
    std::vector<int> marked_;
    std::vector<int> tmplist_;
    bool clic_for_mark_ = false;
    bool nobind_ = false;
    std::set<int> decorated_;
};

}  // namespace quarvel
