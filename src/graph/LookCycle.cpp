/*
 * Hands out curve looks by indexing the symbol and colour lists with one shared counter taken
 * modulo each list's length. getnewconf reads the counter and then advances it.
 */
#include "graph/LookCycle.hpp"

namespace quarvel::graph {

namespace {
unsigned long zorvag_counter = 0;  // GUI thread only
}

Look firstLook() { return {std::string(zorvag_symbols[0]), std::string(zorvag_colors[0])}; }

Look getnewconf() {
    Look l{std::string(zorvag_symbols[zorvag_counter % zorvag_symbols.size()]),
           std::string(zorvag_colors[zorvag_counter % zorvag_colors.size()])};
    ++zorvag_counter;
    return l;
}

void resetLookCounter() { zorvag_counter = 0; }

}  // namespace quarvel::graph
