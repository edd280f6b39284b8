// The main window with the source manager and the statistics panel: the initial file of the
// command line, the open-file dialog and the source operations under the main window's names.
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
        SourcePage* page = m.wsrc->sourcePage();
        return page ? page->scan().value_or("(none)") : "(none)";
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
    EXPECT_EQ(fit->ydata, main.wsrc->sourcePage()->ydata().value());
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

// File > Open of a file whose name holds a byte that is not UTF-8 (an older Latin-1 name): the
// dialog hands over Tcl's reading of the directory, and that file opens as it does from the
// command line.
TEST_F(OmbrixSourcesTest, ChosenFileWhoseNameHoldsALatin1ByteOpens) {
    const auto dir = std::filesystem::temp_directory_path() / ("quarvel-latin1-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "caf\xe9.spec").string();
    std::filesystem::copy_file(demo, file, std::filesystem::copy_options::overwrite_existing);
    Ombrix main(root());
    main.chooseFile = [&](const tk::Options&) {
        return interp().call("glob", "-directory", dir.string(), "*.spec").as_strings().at(0);
    };
    main.openfile();
    EXPECT_TRUE(boxes.empty()) << boxes.front().message;
    EXPECT_EQ(main.wsrc->sources(), std::vector<std::string>{file});
    EXPECT_EQ(scan(main), "7.1");
    std::filesystem::remove_all(dir);
}

// The source panel shows the source the graph shows, and within a file's page the tab the user
// chose, across scan changes and opened files.
TEST_F(OmbrixSourcesTest, SourcePanelShowsTheGraphsSourceAndKeepsTheChosenTab) {
    const auto dir = std::filesystem::temp_directory_path() / ("quarvel-second-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string second = (dir / "second.spec").string();
    std::filesystem::copy_file(demo, second, std::filesystem::copy_options::overwrite_existing);
    Ombrix main(root());
    main.run({.inputfile = demo});
    interp().update();
    auto shownSource = [&] {
        const auto i = main.wsrc->tabset()->index("select");
        return i ? main.wsrc->sourceAt(int(*i)).value_or("(none)") : "(none)";
    };
    auto innerTab = [&](const std::string& source) {
        return main.wsrc->page(source)->current()->tabset().get(tk::Obj("select"));
    };
    EXPECT_EQ(shownSource(), demo);
    main.chooseFile = [&](const tk::Options&) { return second; };
    main.openfile();
    interp().update();
    EXPECT_EQ(main.wsrc->selected_src(), second);
    EXPECT_EQ(shownSource(), second) << "the panel shows the file the graph shows";
    EXPECT_TRUE(main.wsrc->page(second)->winfo("ismapped").as_bool());

    // The Counters tab chosen stays through scan changes.
    auto& tabs = main.wsrc->page(second)->current()->tabset();
    tabs.call("select", 1);
    tabs.invoke(tk::Obj(1));
    interp().update();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        main.prev();
        interp().update();
        EXPECT_EQ(innerTab(second), "Counters");
    }
    std::filesystem::remove_all(dir);
}

// A start whose file cannot be opened says why and leaves a window from which another file
// can be opened with Control-o.
TEST_F(OmbrixSourcesTest, BadStartLeavesAWindowThatCanOpenFiles) {
    const auto dir = std::filesystem::temp_directory_path() / ("quarvel-badstart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "adir");
    const auto png = (dir / "image.png").string(), empty = (dir / "empty.spec").string();
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::ofstream{empty};
    const std::string missing = (dir / "missing.spec").string(), adir = (dir / "adir").string();
    struct Case {
        std::string file, first;
    } cases[] = {
        {missing, "Error : file doesn't exist"},
        {adir, "Spec file " + adir + " is not correct"},
        {png, "Spec file " + png + " is not correct"},
        {empty, "Spec file " + empty + " is not correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.clear();
        Ombrix main(root());
        main.run({.inputfile = c.file});
        ASSERT_EQ(boxes.size(), 1u);
        // The message as it stands, then on a second line what is wrong (or which file).
        const auto& text = boxes[0].message;
        const auto nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, nl), c.first);
        EXPECT_GT(text.size(), nl + 1) << "a reason follows";
        if (c.file == missing) {
            EXPECT_EQ(text.substr(nl + 1), missing);
        }
        EXPECT_TRUE(main.wsrc->sources().empty());

        int asked = 0;
        main.chooseFile = [&](const tk::Options&) {
            ++asked;
            return demo;
        };
        interp().update();
        interp().call("focus", "-force", root());
        interp().update();
        interp().call("event", "generate", root(), "<Control-o>", "-when", "now");
        interp().update();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(main.wsrc->sources(), std::vector<std::string>{demo});
        EXPECT_EQ(scan(main), "7.1");
        main.close();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// At the usual 800 x 500 the source panel keeps the width it has on the demo file whatever the
// file's name and its scans' commands, so the statistics panel beside it shows every value
// whole (a value with no room is greyed out) on files of long names and long commands.
TEST_F(OmbrixSourcesTest, SourcePanelKeepsItsWidthAndStatisticsStayReadableAt800x500) {
    const auto dir = std::filesystem::temp_directory_path() / ("quarvel-widths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto longName = (dir / "beamtime_2026_sample_B_temperature_series_run_0042.spec").string();
    {
        std::ofstream out(longName);
        out << "#F x\n#E 1\n#D Wed Jun 07 17:26:38 2017\n\n";
        out << "#S 1  ascan  tth 48.42 49.42  40 0.5 with a command line as long as a user may type it\n"
            << "#N 3\n#L Two Theta  Monitor  Detector\n";
        for (int i = 0; i < 41; ++i)
            out << 48.42 + i * 0.025 << " " << 100000 + i << " " << 83000 + 40 * (i - 20) * (i - 20) << "\n";
    }
    const std::string corpus = std::string(QUARVEL_CORPUS_DIR) + "/spec/spec2nexus/issue109_data.txt";
    std::vector<std::string> files{demo, longName};
    if (std::filesystem::exists(corpus)) files.push_back(corpus);
    long demoWidth = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Ombrix main(root());
        interp().call("wm", "geometry", ".", "800x500");
        main.run({.inputfile = file});
        ASSERT_TRUE(boxes.empty()) << boxes.front().message;
        interp().update();
        interp().update();
        const long width = interp().call("winfo", "width", *main.wsrc).as_int();
        if (file == demo) demoWidth = width;
        EXPECT_EQ(width, demoWidth) << "the source panel's width";
        for (int f = 1; f < scanInfoFieldCount; ++f)
            EXPECT_FALSE(main.scan_info->hidden(ScanInfoField(f))) << "field " << f << " greyed out";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarvel
