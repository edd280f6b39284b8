#pragma once
// Selection rules of the counter list: which counter is X, which are Y, which is the
// monitor, and the Y wishes that outlive a change of scan. The widget only draws this.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

class CounterSelection {
public:
    struct Counter {
        std::string label;
        int row = -1;        // grid row, -1 while hidden
        bool notused = false;
        bool active = false; // checked as Y
    };
    // name, index (first occurrence in the current list), select (1 chosen, 0 given up)
    using Callback = std::function<void(const std::string& name, int index, int select)>;

    CounterSelection(Callback xcntcom = {}, Callback ycntcom = {}, Callback moncntcom = {});

    void counters(const std::vector<std::string>& list,
                  const std::vector<std::string>& yselection = {});
    void select_X_counter(int xcntidx);
    void select_Y_counter(const std::vector<int>& ysel);

    // User clicks. clickY gets the state of the check button after the click.
    void clickX(const std::string& label);
    void clickY(const std::string& label, bool checked);
    void clickMon(const std::string& label);

    const std::vector<std::string>& cntlabels() const { return cntlabels_; }
    const std::vector<Counter>& cntlist() const { return cntlist_; }
    const std::optional<std::string>& xcounter() const { return xcounter_; }
    const std::optional<std::string>& moncounter() const { return moncounter_; }
    bool cntdefault() const { return cntdefault_; }
    bool yflag(const std::string& label) const;
    // The labels whose Y flag is set, in the order their flags were set (a flag set again keeps
    // its place; one cleared and set again goes to the end): the order of the user's Y wishes.
    const std::vector<std::string>& ywishes() const { return ywishes_; }
    // Labels of the rows in ycntlist, hidden rows included (they lost their check mark, not
    // their place in the list).
    std::vector<std::string> ylabels() const;
    int index(const std::string& label) const; // -1 when absent

    // Called after every change, so a view can redraw.
    std::function<void()> changed;

private:
    Counter* row(const std::string& label);
    void applyRules();
    void checkRow(const std::string& label);
    void checkLast();
    void setYFlag(const std::string& label, bool flag);
    void toggle(std::optional<std::string>& choice, const Callback& cb, const std::string& label);
    void notify();

    Callback xcntcom_, ycntcom_, moncntcom_;
    std::vector<std::string> cntlabels_;
    std::vector<Counter> cntlist_;
    std::map<std::string, bool> fullycntlist_;
    std::vector<std::string> ywishes_;  // the flagged labels of fullycntlist_, oldest wish first
    std::vector<std::string> ycntlist_;
    std::optional<std::string> xcounter_;
    std::optional<std::string> moncounter_;
    bool cntdefault_ = true;
};

}  // namespace quarvel
