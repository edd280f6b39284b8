/*
 * Tests the Ombrix main window on the fixture's Tk root: where its panels sit in the grid, hiding
 * and restoring them, what run sets, where the open-file dialog starts, the close protocol, the
 * startup message and the option database. Each test reads back Tk's own state through grid info,
 * winfo, wm, option and cget, not Ombrix's members. gridInfo turns the flat option and value list
 * of "grid info" into a map keyed by option name.
 */
#include "app/Ombrix.hpp"
#include "app/Startup.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

class OmbrixTest : public tk::testing::TkFixture {
protected:
    // grid info as a map "-row" -> "2" ...
    std::map<std::string, std::string> gridInfo(const tk::Window& w) {
        auto words = interp().call("grid", "info", w).as_strings();
        std::map<std::string, std::string> out;
        // The list is read in pairs, so an odd last word is dropped. Writing i + 1 < size rather
        // than i < size - 1 keeps an empty list from wrapping the unsigned size.
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) out[words[i]] = words[i + 1];
        return out;
    }
    // Tk answers an empty string for a window no geometry manager holds, so the hide tests use ""
    // to mean hidden.
    std::string manager(const tk::Window& w) { return w.winfo("manager").str(); }
};

TEST_F(OmbrixTest, GridPlacesAndConstructionOrder) {
    Ombrix main(root());
    // Updating first lets winfo report the class and manager once pending layout work has run.
    interp().update();
    EXPECT_EQ(main.winfo("class").str(), "Ombrix");
    EXPECT_EQ(manager(main), "pack");

    // Children are listed in creation order.
    std::vector<std::string> expected = {main.scan_info->path(), main.graph->path(),
                                         main.wsrc->path(), main.mbar->path(),
                                         main.toolbar->path()};
    // The expected list is in creation order, so creating the menubar or toolbar earlier would
    // fail this check.
    EXPECT_EQ(main.winfo("children").as_strings(), expected);

    auto si = gridInfo(*main.scan_info);
    EXPECT_EQ(si["-row"], "2");
    EXPECT_EQ(si["-column"], "1");
    EXPECT_EQ(si["-padx"], "20");
    EXPECT_EQ(si["-pady"], "10");
    EXPECT_EQ(si["-sticky"], "nesw");
    EXPECT_EQ(main.scan_info->cget("relief").str(), "groove");

    auto g = gridInfo(*main.graph);
    EXPECT_EQ(g["-row"], "3");
    EXPECT_EQ(g["-column"], "1");
    // The call names tk::Window::cget because the graph's own cget answers with graph state rather
    // than the frame's relief.
    EXPECT_EQ(main.graph->tk::Window::cget("relief").str(), "raised");  // the frame's option, not the graph state

    auto src = gridInfo(*main.wsrc);
    EXPECT_EQ(src["-row"], "2");
    EXPECT_EQ(src["-column"], "0");
    EXPECT_EQ(src["-rowspan"], "2");
    EXPECT_EQ(main.wsrc->cget("background").str(), "#ffffff");

    for (const tk::Window* bar : std::initializer_list<const tk::Window*>{main.mbar.get(), main.toolbar.get()}) {
        auto b = gridInfo(*bar);
        EXPECT_EQ(b["-columnspan"], "2");
        EXPECT_EQ(b["-sticky"], "ew");
    }
    EXPECT_EQ(gridInfo(*main.toolbar)["-row"], "1");

    // Only row 3 and column 1 get weight 1, so extra window space goes to the graph's cell. Row 2
    // and column 0 keep their size.
    EXPECT_EQ(interp().call("grid", "rowconfigure", main, 3, "-weight").as_int(), 1);
    EXPECT_EQ(interp().call("grid", "rowconfigure", main, 2, "-weight").as_int(), 0);
    EXPECT_EQ(interp().call("grid", "columnconfigure", main, 1, "-weight").as_int(), 1);
    EXPECT_EQ(interp().call("grid", "columnconfigure", main, 0, "-weight").as_int(), 0);
}

TEST_F(OmbrixTest, HidingAndShowingPanels) {
    Ombrix main(root());
    main.hide_scaninfo();
    EXPECT_EQ(manager(*main.scan_info), "");
    main.unhide_scaninfo();
    auto si = gridInfo(*main.scan_info);
    EXPECT_EQ(si["-row"], "2");
    EXPECT_EQ(si["-column"], "1");
    // Re-gridding sets no padding, so the padx of 20 and pady of 10 from construction come back as
    // 0.
    EXPECT_EQ(si["-padx"], "0");  // the first layout's padding is gone
    EXPECT_EQ(si["-pady"], "0");

    main.hide_src();
    EXPECT_EQ(manager(*main.wsrc), "");
    main.unhide_src();
    EXPECT_EQ(gridInfo(*main.wsrc)["-rowspan"], "2");
}

TEST_F(OmbrixTest, RunSetsTitleSizeAndHidesTheSourcePanelForAnyNonEmptyValue) {
    {
        Ombrix main(root());
        // The name holds brackets, a dollar sign, a semicolon and a percent sign, yet nothing may
        // be printed. hide_src "0" still hides the panel because only emptiness counts.
        main.run({.inputfile = "scan [12] $HOME; 50%.spec", .hide_src = "0"});
        interp().update();
        EXPECT_EQ(interp().call("wm", "title", root()).str(), "QuarVel");
        EXPECT_EQ(root().winfo("width").as_int(), 800);
        EXPECT_EQ(root().winfo("height").as_int(), 500);
        EXPECT_EQ(manager(*main.wsrc), "");
        EXPECT_TRUE(output_lines().empty());
    }
    Ombrix main(root());
    main.run({.hide_src = ""});
    EXPECT_EQ(manager(*main.wsrc), "grid");
}

TEST_F(OmbrixTest, OpenFileDialogStartsInTheLastDirectory) {
    Ombrix main(root());
    // The variable starts as the process's working directory.
    const std::string start = interp().getvar(initialDirVariable).str();
    std::error_code ec;
    EXPECT_EQ(start, std::filesystem::current_path(ec).string());

    std::vector<tk::Options> asked;
    std::string answer;
    main.chooseFile = [&](const tk::Options& o) {
        asked.push_back(o);
        return answer;
    };
    // An empty answer stands for a cancelled dialog and must leave the directory as it was.
    main.openfile();  // cancelled
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0][0].name, "initialdir");
    EXPECT_EQ(asked[0][0].value.str(), start);
    // The filetypes option arrives as a Tcl list of {label pattern} pairs.
    EXPECT_EQ(asked[0][1].value.str(), "{all *} {.spec *.spec} {.dat *.dat}");
    EXPECT_EQ(interp().getvar(initialDirVariable).str(), start);

    answer = "/data/beam time/scan [12].spec";
    main.openfile();
    // Only the parent directory is kept, and its spaces come through literally.
    EXPECT_EQ(interp().getvar(initialDirVariable).str(), "/data/beam time");
    main.openfile();
    EXPECT_EQ(asked.back()[0].value.str(), "/data/beam time");

    // A second main window keeps the directory of the process.
    Ombrix other(root());
    // Building a second window does not reset the shared variable.
    EXPECT_EQ(interp().getvar(initialDirVariable).str(), "/data/beam time");
}

TEST_F(OmbrixTest, ClosingTheWindowAsksToExit) {
    Ombrix main(root());
    int exits = 0;
    main.onExit = [&] { ++exits; };
    // The handler script is fetched and then evaluated, as the window manager would do on a close
    // request.
    std::string cmd = interp().call("wm", "protocol", root(), "WM_DELETE_WINDOW").str();
    interp().call(cmd);
    EXPECT_TRUE(main.exitRequested());
    EXPECT_EQ(exits, 1);
    // Operations whose panels are still missing do nothing.
    main.fit();
    main.next();
    // The graph's operations reach the scan graph.
    main.logX();
    // logX sets the graph's logx option to 1, while grid stays 0 until gridon runs.
    EXPECT_EQ(main.zorvagraph_cget("logx"), "1");
    EXPECT_EQ(main.zorvagraph_cget("grid"), "0");
    main.gridon();
    EXPECT_EQ(main.zorvagraph_cget("grid"), "1");
    // An option the graph does not know gives nullopt.
    EXPECT_EQ(main.zorvagraph_cget("colour"), std::nullopt);
}

TEST_F(OmbrixTest, StartupMessageIsCentred) {
    tk::Window msg = showStartupMessage(interp());
    std::string text = msg.cget("text").str();
    EXPECT_NE(text.find("Quarvel"), std::string::npos);
    EXPECT_NE(text.find("(2.7)"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(26, '_') + "\n\nLoading...\n"), std::string::npos);
    EXPECT_EQ(msg.cget("background").str(), "#eeeecc");
    auto sw = root().winfo("screenwidth").as_int(), sh = root().winfo("screenheight").as_int();
    EXPECT_EQ(interp().call("wm", "geometry", root()).str(),
              "300x180+" + std::to_string((sw - 300) / 2) + "+" + std::to_string((sh - 180) / 2));
}

TEST_F(OmbrixTest, OptionDatabaseIsReadOnlyWithZorvaadm) {
    namespace fs = std::filesystem;
    // Adding the pid to the directory name keeps concurrent test runs apart.
    fs::path dir = fs::temp_directory_path() / ("quarvel-optdb-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "quarvelDBlocal") << "*quarvelProbe: local\n";
    std::ofstream(dir / "quarvelDB") << "*quarvelProbe: plain\n";
    fs::path before = fs::current_path();
    fs::current_path(dir);
    auto probe = [&] { return interp().call("option", "get", root(), "quarvelProbe", "QuarvelProbe").str(); };

    unsetenv("ZORVAADM");
    readOptionDatabase(interp());
    // With ZORVAADM unset neither file is read, so the probe finds nothing.
    EXPECT_EQ(probe(), "");

    setenv("ZORVAADM", "", 1);
    readOptionDatabase(interp());
    // When ZORVAADM is set, even to an empty value, the value from quarvelDBlocal is the one read
    // back.
    EXPECT_EQ(probe(), "local");

    // A broken file is ignored silently.
    fs::remove(dir / "quarvelDBlocal");
    // A directory in the file's place makes reading fail, and that failure must not escape as an
    // exception.
    fs::create_directory(dir / "quarvelDBlocal");
    EXPECT_NO_THROW(readOptionDatabase(interp()));
    unsetenv("ZORVAADM");

    // The working directory is restored before the temporary directory it points into is removed.
    fs::current_path(before);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel
