// Shows the scan graph as the main window holds it, with two scans' curves, a monitor, an
// active curve and a curve on the y2 axis, for screenshots:
//     graph_demo [--shot FILE.png] [--ps FILE.ps] [--wait MS]
// --shot grabs the screen with ImageMagick's `import` and exits; --ps writes the graph's
// PostScript; without --shot the window stays until closed (or --wait ms have passed).

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.hpp"
#include "events/EventHandler.hpp"
#include "graph/SpecGraph.hpp"
#include "tk/Interp.hpp"

namespace {

std::vector<double> range(double from, double to, int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = from + (to - from) * i / (n - 1);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarvel;
    std::string shot, ps;
    int wait = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--shot")) shot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--ps")) ps = argv[i + 1];
        else if (!std::strcmp(argv[i], "--wait")) wait = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: graph_demo [--shot FILE.png] [--ps FILE.ps] [--wait MS]\n");
            return 2;
        }
    }
    try {
        tk::Interp interp;
        interp.call("wm", "title", ".", "Quarvel");
        interp.call("wm", "geometry", ".", "800x500+0+0");
        EventHandler eh;
        graph::SpecGraph sg(tk::Window::root(interp), eh, {{"relief", "raise"}, {"bd", 2}, {"highlightthickness", 0}});
        sg.pack({{"fill", "both"}, {"expand", 1}});
        const auto fire = [&](const char* name, Payload p) { eh.event(eh.create(name), std::move(p)); };

        // Scan 12: a peak on a sloping background, with its monitor.
        const auto x12 = range(10.0, 11.0, 41);
        std::vector<double> det12, mon12, i0_12, x13, det13, mon13, deriv;
        for (double t : x12) {
            const double m = 10000 + 400 * std::sin(t * 9);
            mon12.push_back(m);
            det12.push_back(m * (0.02 + 0.9 * std::exp(-std::pow((t - 10.47) / 0.07, 2) / 2) + 0.01 * (t - 10)));
            i0_12.push_back(m * 0.35);
        }
        fire("ResetEvent", {});
        fire("XLabelDataEvent", {{"xlabel", "Theta"}});
        fire("XNewDataEvent", {{"xname", "Theta 12.1"}, {"xdata", x12}});
        fire("YNewDataEvent", {{"yname", "Detector 12.1"}, {"xname", "Theta 12.1"}, {"ydata", det12}});
        fire("YNewDataEvent", {{"yname", "I0 12.1"}, {"xname", "Theta 12.1"}, {"ydata", i0_12}});
        // Scan 13: the same peak, shifted and broader.
        x13 = range(10.1, 10.9, 33);
        for (double t : x13) {
            const double m = 9800 + 300 * std::cos(t * 7);
            mon13.push_back(m);
            det13.push_back(m * (0.03 + 0.6 * std::exp(-std::pow((t - 10.55) / 0.1, 2) / 2)));
        }
        fire("XAddDataEvent", {{"xname", "Theta 13.1"}, {"xdata", x13}});
        fire("YNewDataEvent", {{"yname", "Detector 13.1"}, {"xname", "Theta 13.1"}, {"ydata", det13}});
        fire("MonNewDataEvent",
             {{"monname", TextList{"Monitor 12.1", "Monitor 13.1"}}, {"mondata", ArrayList{mon12, mon13}}});
        // The derivative of the active curve, on the y2 axis.
        for (std::size_t i = 0; i < x12.size(); ++i) {
            const std::size_t a = i ? i - 1 : 0, b = i + 1 < x12.size() ? i + 1 : i;
            deriv.push_back((det12[b] / mon12[b] - det12[a] / mon12[a]) / (x12[b] - x12[a]));
        }
        fire("YNewDataEvent", {{"yname", "deriv Detector 0.0"}, {"xname", "Theta 12.1"}, {"ydata", deriv}});
        fire("MapY2", {{"yname", "deriv Detector 0.0"}});
        sg.curves().select("Detector 13.1");
        sg.gridon();
        interp.update();
        // A read-out as the pointer would give it.
        const auto at = sg.bgraph().call("transform", 10.55, 0.6).as_doubles();
        sg.motion(int(at.at(0)), int(at.at(1)));
        interp.update();

        if (!ps.empty()) sg.printps(ps);
        if (!shot.empty()) {
            interp.update();
            return testutil::run("import", {"-window", "root", shot}).exited(0) ? 0 : 1;
        }
        if (wait > 0) {
            auto done = interp.after(std::chrono::milliseconds(wait), [&] { interp.call("destroy", "."); });
            interp.mainloop();
        } else {
            interp.mainloop();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "graph_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
