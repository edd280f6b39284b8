/*
 * Builds the f(y) dialog: a frame packed to fill the toplevel, holding a formula label, three
 * label/entry rows prefilled with the given values, and a button that runs the supplied action.
 * Every widget is owned by parts_, while entries_ and button_ keep non-owning pointers that the
 * getters and accessors read.
 */
#include "analysis/ManipDialog.hpp"

#include "events/Payload.hpp"

namespace quarvel {

ManipDialog::ManipDialog(const tk::Window& master, double factor, double offset, double constant,
                         std::function<void()> doit)
    : tk::Toplevel(master) {
    interp().call("wm", "title", *this, "f(y)");
    auto frame = std::make_unique<tk::Frame>(window());
    frame->pack({{"fill", "both"}, {"expand", 1}});
    // Creates a widget inside the frame, grids it at place, hands ownership to parts_ and returns
    // the raw pointer, which stays valid when parts_ grows because only the unique_ptr moves.
    auto add = [&](const char* type, tk::Options options, tk::Options place) {
        parts_.push_back(std::make_unique<tk::Widget>(*frame, type, options));
        parts_.back()->grid(place);
        return parts_.back().get();
    };
    add("label", {{"text", "Factor * (y - Offset) + Constant"}}, {{"row", 0}, {"column", 0}, {"columnspan", 2}});
    const char* labels[3] = {"Factor  ", "Offset  ", "Constant"};
    const double values[3] = {factor, offset, constant};
    for (int i = 0; i < 3; ++i) {
        add("label", {{"text", labels[i]}}, {{"row", i + 1}, {"column", 0}, {"sticky", "w"}});
        tk::Widget* e = add("entry", {{"background", "#eec"}, {"width", 15}, {"justify", "right"}},
                            {{"row", i + 1}, {"column", 1}, {"sticky", "e"}});
        e->call("insert", 0, realText(values[i]));
        entries_.push_back(e);
    }
    button_ = add("button", {{"text", "Do it!"}, {"command", callback(std::move(doit))}},
                  {{"row", 4}, {"column", 0}, {"columnspan", 2}});
    // The lambda reaches the frame through this local unique_ptr, so the move has to come after
    // the last add call.
    parts_.insert(parts_.begin(), std::move(frame));
}

ManipDialog::~ManipDialog() = default;

// Entries are read by construction index: 0 factor, 1 offset, 2 constant.
std::string ManipDialog::factor() const { return entries_[0]->call("get").str(); }
std::string ManipDialog::offset() const { return entries_[1]->call("get").str(); }
std::string ManipDialog::constant() const { return entries_[2]->call("get").str(); }

void ManipDialog::raise() const { interp().call("raise", *this); }

}  // namespace quarvel
