/*
 * Maps option names onto the typed SourcePage queries, checked in a fixed order, and turns each
 * optional answer into a ConfValue in which std::monostate stands for none.
 */
#include "sources/SourcePage.hpp"

#include "base/Output.hpp"

namespace quarvel {

namespace {
// Unwraps an optional answer into the matching ConfValue alternative; an empty optional becomes
// std::monostate.
template <class T>
ConfValue orNone(const std::optional<T>& v) {
    if (v) return *v;
    return std::monostate{};
}
}  // namespace

ConfValue getconf(SourcePage& page, const std::string& option) {
    if (option == "source") return page.source();
    if (option == "scan") return orNone(page.scan());
    if (option == "header") return orNone(page.header());
    if (option == "motorpos") return orNone(page.motorPositions());
    if (option == "motorslabels") return orNone(page.motorNames());
    if (option == "columnname") return orNone(page.columnNames());
    if (option == "data") return orNone(page.columns());
    if (option == "xdata") return orNone(page.xdata());
    if (option == "ydata") return orNone(page.ydata());
    if (option == "xselection") return orNone(page.choice().x);
    // The Y choice is a plain list, so it is never none: no chosen Y answers an empty list.
    if (option == "yselection") return page.choice().y;
    say("This option does not exist");
    return std::monostate{};
}

}  // namespace quarvel
