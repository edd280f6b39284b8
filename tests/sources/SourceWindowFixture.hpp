#pragma once
// The main window's three parts on one bus under Xvfb: the statistics panel on top, the scan
// graph on the right and the source manager on the left, as the pages' tests need them.

#include <memory>
#include <string>

#include "analysis/ScanInfoWidget.hpp"
#include "events/EventHandler.hpp"
#include "graph/SpecGraph.hpp"
#include "sources/WSource.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel::testing {

class SourceWindowFixture : public tk::testing::TkFixture {
protected:
    EventHandler eh;
    std::unique_ptr<ScanInfoWidget> info;
    std::unique_ptr<graph::SpecGraph> graph;
    std::unique_ptr<WSource> wsrc;

    // Builds the three parts in a root window of the given size; false when the fixture skipped
    // (no display).
    bool build(const std::string& geometry) {
        TkFixture::SetUp();
        if (IsSkipped()) return false;
        interp().call("wm", "geometry", ".", geometry);
        info = std::make_unique<ScanInfoWidget>(root());
        info->pack({{"side", "top"}, {"fill", "x"}});
        graph = std::make_unique<graph::SpecGraph>(root(), eh);
        graph->pack({{"side", "right"}, {"fill", "both"}, {"expand", 1}});
        wsrc = std::make_unique<WSource>(root(), eh, [this](const ScanInfoValues& v) { info->configure(v); });
        wsrc->pack({{"side", "left"}, {"fill", "both"}});
        return true;
    }
    void TearDown() override {
        wsrc.reset();
        graph.reset();
        info.reset();
        TkFixture::TearDown();
    }
};

}  // namespace quarvel::testing
