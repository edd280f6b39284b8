#pragma once
// The Y counters a page shows for its current scan: (position, label) entries in the order the
// user chose them. Whoever lists them (the source questions "yselection" and "ydata", and so the
// data viewer) lists them in this order, not in column order.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quarvel {

class YSelection {
public:
    using Entry = std::pair<int, std::string>;  // position in the counter list, label

    // Takes `label` at `position`. A position already held keeps its place in the order;
    // a new one goes to the end.
    void set(int position, std::string label) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == position; });
        if (it != entries_.end()) it->second = std::move(label);
        else entries_.emplace_back(position, std::move(label));
    }
    // Removes every entry for which `pred(entry)` holds; the others keep their order.
    template <class Pred>
    void erase_if(Pred pred) {
        std::erase_if(entries_, pred);
    }
    void erase(const std::string& label) {
        erase_if([&](const Entry& e) { return e.second == label; });
    }
    void clear() { entries_.clear(); }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const Entry& front() const { return entries_.front(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // The labels in order, each once (a label may sit at two positions of a list that repeats it).
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (std::find(out.begin(), out.end(), e.second) == out.end()) out.push_back(e.second);
        return out;
    }
    bool operator==(const YSelection&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace quarvel
