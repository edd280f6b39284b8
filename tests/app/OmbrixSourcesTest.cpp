// The main window with the source manager and the statistics panel: the initial file of the
// command line, the open-file dialog and the source operations under the main window's names.
#include <filesystem>

// Before the Tk headers: the fit core brings Eigen, which X11 macros would break.
#include "fit/QuarvelDravik.hpp"

#include "app/Ombrix.hpp"
#include "sources/SpecFileWidget.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

class OmbrixSourcesTest : public tk::testing::TkFixture {
protected:
    std::string scan(Ombrix& m) {
        auto v = m.wsrc->getconf("scan");
        return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "(none)";
    }
};

TEST_F(OmbrixSourcesTest, CommandLineFileOpensAtItsScanIndex) {
    Ombrix main(root());
    main.run({.inputfile = demo, .scanno = 3});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(main.wsrc->selected_src(), demo);
    EXPECT_EQ(scan(main), "4.1");
    EXPECT_EQ(main.scan_info->field(ScanInfoField::scan).cget("text").str(), "4.1");
    EXPECT_EQ(main.scan_info->field(ScanInfoField::kind).cget("text").str(), "File : ");

    // The source operations under the main window's names.
    main.next();
    EXPECT_EQ(scan(main), "5.1");
    main.prev();
    main.prev();
    EXPECT_EQ(scan(main), "3.1");
    main.last();
    EXPECT_EQ(scan(main), "7.1");
    main.mark();
    EXPECT_EQ(main.wsrc->page(demo)->current()->file_widget().browser().marked(), std::vector<int>{7});
    main.reset();
    EXPECT_EQ(scan(main), "7.1");

    // The fit hand-over gathers the active curve and where it comes from.
    auto fit = main.fitrequest();
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->source, "demo.spec");
    EXPECT_EQ(fit->scan, "7.1");
    EXPECT_EQ(fit->yname, "Detector 7.1");
    EXPECT_EQ(fit->xname, "Theta 7.1");
    EXPECT_EQ(fit->moncounter, "none");
    EXPECT_TRUE(fit->mondata.empty());
    EXPECT_EQ(fit->ydata, std::get<std::vector<double>>(main.wsrc->getconf("ydata")));
    EXPECT_EQ(fit->xdata.size(), fit->ydata.size());
    EXPECT_LT(fit->xmin, fit->xmax);
    main.fit();
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
    // The fit window reads the user's fit defaults; without that file it says so.
    for (const auto& b : boxes) EXPECT_EQ(b.message.rfind("Error reading file ", 0), 0u) << b.message;
    boxes.clear();

    main.close();
    EXPECT_FALSE(main.fitrequest()) << "no active curve";
    EXPECT_EQ(main.wsrc->tabset(), nullptr);
    EXPECT_EQ(main.scan_info->field(ScanInfoField::scan).cget("text").str(), "");
    main.next();  // nothing open: nothing happens
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OmbrixSourcesTest, SpecVersionWinsOverFileAndChosenFileOpens) {
    Ombrix main(root());
    main.run({.inputfile = demo, .spec = std::string("nosuchspec")});
    EXPECT_TRUE(main.wsrc->sources().empty()) << "a file is not opened when a SPEC version is given";

    main.chooseFile = [](const tk::Options&) { return demo; };
    main.openfile();
    EXPECT_EQ(main.wsrc->sources(), std::vector<std::string>{demo});
    EXPECT_EQ(interp().getvar(initialDirVariable).str(), std::filesystem::path(demo).parent_path().string());
    EXPECT_EQ(scan(main), "7.1");
}

}  // namespace
}  // namespace quarvel
