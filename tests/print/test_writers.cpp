// Every file the application writes for the user, each through the action a user takes (the
// print dialog, File > Export, the extraction window, the fit window's Config menu), over the
// same targets: a new file gets the normal mode, an existing one keeps its own; on a full disk
// the old file stays and no partial file is left, a box naming the reason; a target that is no
// regular file (FIFO, directory, device) is refused alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "PrintFixture.hpp"
#include "app/GraphExport.hpp"
#include "app/Ombrix.hpp"
#include "fit/QuarvelDravik.hpp"
#include "fulldisk.hpp"
#include "sources/SpecExtract.hpp"
#include "sources/SpecScanFile.hpp"
#include "specfile/specfile.hpp"
#include "app/WMenubar.hpp"

namespace quarvel::print {
namespace {

namespace fs = std::filesystem;
const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

class WritersTest : public testing::PrintFixture {
public:
    void SetUp() override {
        PrintFixture::SetUp();
        if (IsSkipped()) return;
        oldHome = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        oldMask = ::umask(027);
        main = std::make_unique<Ombrix>(root());
        main->run({.inputfile = demo});
        interp().update();
    }
    void TearDown() override {
        main.reset();
        if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
        ::umask(oldMask);
        PrintFixture::TearDown();
    }

    // "Print Graph" from the File menu, "Write to a file" (and "Print to PDF") ticked.
    void printTo(const fs::path& target, bool pdf) {
        withDialog(
            main->prnconf,
            [&](PrintDlg& d) {
                if (!d.file.get()) d.button("Write to a file").call("invoke");
                if (d.pdf.get() != pdf) d.button("Print to PDF").call("invoke");
                d.fname.set(target.string());
                d.ok();
            },
            [&] { main->mbar->filemenu->call("invoke", "Print Graph"); });
    }
    // File > Export's entry `label`, the file dialog answering `target`.
    void exportTo(const fs::path& target, const std::string& label) {
        main->mbar->exporter->chooseSaveFile = [target](const tk::Options&) { return target.string(); };
        main->mbar->exporter->askSize = [] { return std::optional<std::string>("300x200"); };
        const tk::Window menu(interp(), main->mbar->filemenu->call("entrycget", "Export", "-menu").str());
        menu.call("invoke", label);
    }
    // The extraction window with the target typed in, scan 7 marked, Ok.
    void extractTo(const fs::path& target) {
        SpecScanFile file(demo);
        SpecExtract w(root(), file, target.string());
        w.scans_entry().call("delete", 0, "end");
        w.scans_entry().call("insert", 0, "7");
        w.button("Ok").call("invoke");
    }
    // The fit window's Config menu: "Save Config" to `target`, or "Save As Default".
    void saveConfig(const fs::path& target, bool asDefault) {
        std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, y{1, 2, 4, 9, 20, 9, 4, 2, 1, 1};
        // The window reads the defaults of a home of its own; only the save goes to the target.
        const std::string home = std::getenv("HOME");
        fs::create_directories(dir.path() / "fit home");
        ::setenv("HOME", (dir.path() / "fit home").c_str(), 1);
        Dravik w(root(), DravikData{.xdata = x, .ydata = y});
        interp().update();
        boxes.clear();
        ::setenv("HOME", home.c_str(), 1);
        w.conf().rundialog = [&](scriptoption::SheetDialogOptions o) -> std::optional<scriptoption::Values> {
            const std::string key = o.sheets.at(0).at(0)->all_fields().back()->name();
            return scriptoption::Values{{key, quarvel::Value(target.string())}};
        };
        if (asDefault) w.conf().savedefaults();
        else w.conf()._saveconfig();
    }

protected:
    std::optional<std::string> oldHome;
    mode_t oldMask = 022;
    std::unique_ptr<Ombrix> main;
};

struct Writer {
    const char* what;
    const char* name;  // the target's file name
    bool appends;      // adds to an existing file rather than replacing it
    std::function<void(WritersTest&, const fs::path&)> write;
};

std::ostream& operator<<(std::ostream& os, const Writer& w) { return os << w.what; }

class EveryWriter : public WritersTest, public ::testing::WithParamInterface<Writer> {};

// The situations of a target, for each writer.
TEST_P(EveryWriter, WholeOrNothingAndTheModeOfANormalFile) {
    const Writer& w = GetParam();
    const std::string old = "old\n";
    const auto boxText = [&] {
        std::string all;
        for (const auto& b : boxes) all += b.message + "\n";
        return all;
    };
    const auto run = [&](const fs::path& folder) {
        ::setenv("HOME", folder.c_str(), 1);  // where "Save As Default" writes
        boxes.clear();
        w.write(*this, folder / w.name);
        interp().update();
    };

    {
        SCOPED_TRACE("a new file: 0666 less the umask (027)");
        const fs::path folder = dir.path() / "new";
        fs::create_directory(folder);
        run(folder);
        EXPECT_EQ(boxText(), "");
        EXPECT_EQ(names(folder), std::vector<std::string>{w.name});
        struct stat st {};
        ASSERT_EQ(::stat((folder / w.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_GT(st.st_size, 10);
    }
    {
        SCOPED_TRACE("an existing file keeps its mode");
        const fs::path folder = dir.path() / "existing";
        fs::create_directory(folder);
        dir.write("existing/" + std::string(w.name), old);
        ::chmod((folder / w.name).c_str(), 0604);
        run(folder);
        EXPECT_EQ(boxText(), "");
        EXPECT_EQ(names(folder), std::vector<std::string>{w.name});
        const std::string now = testutil::read_file(folder / w.name);
        EXPECT_EQ(now.rfind(old, 0) == 0, w.appends) << now.substr(0, 40);
        EXPECT_GT(now.size(), old.size() + 10);
        struct stat st {};
        ASSERT_EQ(::stat((folder / w.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "full disk, an existing file" : "full disk, a new file");
        testutil::FullDisk full(dir.path() / (existing ? "full old" : "full new"));
        // A whole page of the file system: appending needs a new one.
        const std::string oldPage(4096, 'o');
        if (existing) dir.write(fs::relative(full.path(), dir.path()) / w.name, oldPage);
        full.fill();
        const auto before = names(full.path());
        {
            auto held = full.hold();
            run(full.path());
        }
        EXPECT_NE(lower(boxText()).find(lower(full.reason())), std::string::npos) << boxText();
        EXPECT_EQ(names(full.path()), before) << "a partial or temporary file is left";
        if (existing) {
            EXPECT_EQ(testutil::read_file(full.path() / w.name), oldPage);
        }
    }
    struct Odd {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        std::function<bool(const struct stat&)> still;
    };
    const std::vector<Odd> odd = {
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        {"a directory", [](const fs::path& p) { return fs::create_directory(p); },
         [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
        // A node like /dev/null's, in the test's own folder (root only).
        {"a device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         [](const struct stat& st) { return S_ISCHR(st.st_mode); }},
    };
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.what);
        const fs::path folder = dir.path() / o.what;
        fs::create_directory(folder);
        if (!o.make(folder / w.name)) continue;
        run(folder);
        // The box names the target and the reason, in the writer's own words around them.
        EXPECT_NE(boxText().find((folder / w.name).string()), std::string::npos) << boxText();
        EXPECT_NE(boxText().find("not a regular file"), std::string::npos) << boxText();
        struct stat st {};
        ASSERT_EQ(::lstat((folder / w.name).c_str(), &st), 0);
        EXPECT_TRUE(o.still(st));
        EXPECT_EQ(names(folder), std::vector<std::string>{w.name});
    }
    EXPECT_TRUE(names(tmp()).empty()) << ::testing::PrintToString(names(tmp()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, EveryWriter,
    ::testing::Values(
        Writer{"PrintWriteToAFile", "page.ps", false, [](WritersTest& t, const fs::path& f) { t.printTo(f, false); }},
        Writer{"PrintToPdf", "page.pdf", false, [](WritersTest& t, const fs::path& f) { t.printTo(f, true); }},
        Writer{"ExportPng", "graph.png", false, [](WritersTest& t, const fs::path& f) { t.exportTo(f, "Graph as PNG..."); }},
        Writer{"ExportPdf", "graph.pdf", false, [](WritersTest& t, const fs::path& f) { t.exportTo(f, "Graph as PDF..."); }},
        Writer{"ExportCsv", "curves.csv", false, [](WritersTest& t, const fs::path& f) { t.exportTo(f, "Curves as CSV..."); }},
        Writer{"Extraction", "out.spec", true, [](WritersTest& t, const fs::path& f) { t.extractTo(f); }},
        Writer{"SaveConfig", "my.cfg", false, [](WritersTest& t, const fs::path& f) { t.saveConfig(f, false); }},
        Writer{"SaveAsDefault", ".dravikdefaults", false, [](WritersTest& t, const fs::path& f) { t.saveConfig(f, true); }}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace quarvel::print
