// Where a printed page goes: spooler, viewers, EPSI and PDF converters, run as fake programs
// that record their argument vectors, and Ghostscript's own converters where installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Render.hpp"
#include "child.hpp"
#include "fake_programs.hpp"
#include "fulldisk.hpp"
#include "print/CompositeLayout.hpp"
#include "print/PrintOutput.hpp"
#include "process/RunProgram.hpp"
#include "tempfiles.hpp"
#include "base/Output.hpp"
#include "base/UserError.hpp"

namespace fs = std::filesystem;
using quarvel::print::PrintTarget;
using Calls = std::vector<std::vector<std::string>>;

namespace {

// Names a shell would mangle: blanks, both quotes, '$', ';', '*'.
const std::string kPrinter = "lab \"north\" $HOME; rm * 'x'";
// The page file name carries blanks, both quotes, '$', ';' and '*', so any pass through a shell
// would split or expand it and the recorded argument would no longer equal the real path.
const std::string kPageName = "page \"1\" $HOME; *'x'.ps";

// A one-page PostScript file with a filled square.
const std::string kPage =
    "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 200 200\n%%Pages: 1\n%%EndComments\n"
    "newpath 20 20 moveto 180 20 lineto 180 180 lineto 20 180 lineto closepath fill\nshowpage\n%%EOF\n";

// The error text thrown by `f`, or none.
template <typename F>
std::optional<std::string> userError(F&& f) {
    // Only quarvel::UserError is turned into text here; any other exception leaves the lambda and
    // fails the test.
    try {
        f();
    } catch (const quarvel::UserError& e) {
        return e.text();
    }
    return std::nullopt;
}

// ps2pdf IN OUT: a PDF whole enough for the result check (a trailer), for a viewer that is a fake too.
const std::string kFakePs2pdf = "for a; do :; done; printf '%%PDF-1.4\\nstartxref\\n0\\n%%%%EOF\\n' > \"$a\"";

// A program put on PATH for one case: its name, the exit status it ends with, and shell text it
// runs first, such as writing a message to stderr.
struct Fake {
    std::string name;
    int status = 0;
    std::string body = {};
};

// The third argument to print_file is true here, so every case also checks that the page file is
// gone afterwards, on success and on failure alike.
TEST(PrintFile, RunsTheSpoolerOrViewerWithTheNamesUnchangedAndRemovesTheFile) {
    struct Case {
        const char* what;
        std::vector<Fake> fakes;  // the only programs on PATH
        bool preview;
        std::string printer, pgtype;
        // In each vector "@" is replaced by the page name as the program must see it, and "@tmp"
        // stands for a file of the program's own under the temporary directory whose name cannot
        // be known in advance.
        std::map<std::string, std::vector<std::string>> calls;  // program -> its one argument vector; "@" = the file
        std::vector<std::string> console;
        std::vector<std::string> error;  // texts the error must hold; empty: no error
        // When set, the page is written under this name and the working folder moves into the
        // case's folder, so print_file gets a relative path; one starting with '-' must reach the
        // spooler as "./-page.ps".
        const char* relative = nullptr;  // the page named relative to the working folder
    };
    // The expected "Please install gv and/or ghostview on tour system" line must match the console
    // output exactly, spelling included, because console lines are compared whole.
    const std::vector<Case> cases = {
        // A spooler takes a word starting with '-' for an option.
        {"a relative name starting with '-' goes as ./-...", {{"lpr"}}, false, "p", "A4", {{"lpr", {"-Pp", "@"}}}, {}, {},
         "-page.ps"},
        {"lpr with a hostile printer name", {{"lpr"}, {"lp"}}, false, kPrinter, "A4",
         {{"lpr", {"-P" + kPrinter, "@"}}}, {}, {}},
        {"no printer name: the default printer, no empty -P", {{"lpr"}}, false, "", "A4", {{"lpr", {"@"}}}, {}, {}},
        {"no lpr: lp", {{"lp"}}, false, kPrinter, "A4", {{"lp", {"-c", "-d" + kPrinter, "@"}}}, {}, {}},
        {"failing lpr", {{"lpr", 1, "echo 'lpr: The printer or class does not exist.' >&2"}}, false, "nope", "A4",
         {{"lpr", {"-Pnope", "@"}}}, {}, {"\"nope\"", "lpr: The printer or class does not exist."}},
        {"lpr failing silently", {{"lpr", 3}}, false, "p", "A4", {{"lpr", {"-Pp", "@"}}}, {}, {"lpr: exit status 3"}},
        {"neither lpr nor lp", {}, false, "p", "A4", {}, {}, {"neither lpr nor lp", "\"Write to a file\""}},
        {"gv shows it", {{"gv"}, {"ghostview"}}, true, kPrinter, "A4", {{"gv", {"-media", "A4", "@"}}}, {}, {}},
        {"gv fails on A3: ghostview -a3", {{"gv", 1}, {"ghostview"}}, true, "", "A3",
         {{"gv", {"-media", "A3", "@"}}, {"ghostview", {"-a3", "@"}}}, {"trying ghostview"}, {}},
        {"gv fails on Letter: ghostview without size", {{"gv", 1}, {"ghostview"}}, true, "", "Letter",
         {{"gv", {"-media", "Letter", "@"}}, {"ghostview", {"@"}}}, {"trying ghostview"}, {}},
        {"no gv: ghostview", {{"ghostview"}}, true, "", "A5", {{"ghostview", {"-a5", "@"}}}, {"trying ghostview"}, {}},
        {"both viewers fail",
         {{"gv", 1, "echo 'gv: Cannot open display' >&2"}, {"ghostview", 2, "echo 'broken' >&2"}}, true, "", "A4",
         {{"gv", {"-media", "A4", "@"}}, {"ghostview", {"-a4", "@"}}},
         {"trying ghostview", "Please install gv and/or ghostview on tour system"},
         {"gv: Cannot open display", "ghostview: broken"}},
        {"no viewer at all", {}, true, "", "A4", {}, {"trying ghostview", "Please install gv and/or ghostview on tour system"},
         {"gv: not found on PATH", "ghostview: not found on PATH", "ps2pdf"}},
        {"neither gv nor ghostview: the desktop's viewer on a PDF of the page",
         {{"ps2pdf", 0, kFakePs2pdf}, {"xdg-open"}}, true, "", "A4",
         {{"ps2pdf", {"@", "@tmp"}}, {"xdg-open", {"@tmp"}}}, {"trying ghostview"}, {}},
        {"the desktop's viewer fails too",
         {{"ps2pdf", 0, kFakePs2pdf}, {"xdg-open", 3, "echo 'xdg-open: no method available for opening' >&2"}}, true,
         "", "A4", {{"ps2pdf", {"@", "@tmp"}}, {"xdg-open", {"@tmp"}}},
         {"trying ghostview", "Please install gv and/or ghostview on tour system"},
         {"gv: not found on PATH", "ghostview: not found on PATH", "xdg-open: no method available for opening"}},
    };
    // Each case gets its own folder and fake programs, so no file or recorded call carries over
    // from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir d;
        // `written` is always the absolute path of the file made, used for the removal check;
        // `page` is what print_file is given, relative or absolute.
        const fs::path written = d.write(c.relative ? c.relative : kPageName, kPage);
        const fs::path page = c.relative ? fs::path(c.relative) : written;
        // With alone=true the added fakes are the only programs on PATH, which is how the "neither
        // lpr nor lp" and "no viewer at all" cases find nothing.
        testutil::FakePrograms fakes(/*alone=*/true);
        // Appended to every fake: `for a; do :; done` leaves the last argument in $a, and the fake
        // exits 9 unless that names an existing file, so a call made after the page was removed,
        // or with a mangled name, shows up as a failure.
        for (const auto& f : c.fakes) fakes.add(f.name, f.status, f.body + "\n[ -f \"$(for a; do :; done; printf %s \"$a\")\" ] || exit 9");
        quarvel::OutputCapture console;
        // The working folder is put back straight after the call, before any assertion can end the
        // iteration, so later cases and tests do not run inside a removed folder.
        const fs::path here = fs::current_path();
        if (c.relative) fs::current_path(d.path());
        const auto error = userError([&] { quarvel::print::print_file(page, {c.printer, c.pgtype}, true, c.preview); });
        fs::current_path(here);
        // Only programs listed in the case's map may run, each exactly once with that vector; a
        // fake not listed must record no call at all.
        for (const auto& f : c.fakes) {
            const auto want = c.calls.find(f.name);
            Calls expected;
            if (want != c.calls.end()) {
                expected.push_back(want->second);
                // For a relative page the expected word is "./" plus the name, whatever `page`
                // holds; otherwise it is the path passed in.
                for (auto& w : expected.back())
                    if (w == "@") w = c.relative ? "./" + std::string(c.relative) : page.string();
            }
            // "@tmp": a file of our own in the temporary directory.
            Calls calls = fakes.calls(f.name);
            // A word is taken for the program's own file when it sits directly in the temporary
            // directory and its file name holds "quarvel-".
            for (auto& call : calls)
                for (auto& w : call)
                    if (fs::path(w).parent_path() == fs::temp_directory_path() &&
                        fs::path(w).filename().string().find("quarvel-") != std::string::npos)
                        w = "@tmp";
            EXPECT_EQ(calls, expected) << f.name;
        }
        // Console lines are compared as a whole list, so a viewer fallback must print "trying
        // ghostview" once and nothing else.
        EXPECT_EQ(console.lines(), c.console);
        if (c.error.empty()) {
            // Google Test builds the streamed message only when the assertion fails, so `*error`
            // is read only when an error text is present.
            EXPECT_FALSE(error) << *error;
        } else {
            ASSERT_TRUE(error);
            // Each listed text need only occur somewhere in the error; their order is not checked.
            for (const auto& text : c.error) EXPECT_NE(error->find(text), std::string::npos) << *error;
        }
        EXPECT_FALSE(fs::exists(written)) << "the file is left behind";
    }
}

// The fake lpr sleeps 0.1 s so the callback passed as the fifth argument has time to be called
// while print_file waits; at least one call is required.
TEST(PrintFile, KeepsTheFileWhenToldAndKeepsTheWindowDrawnMeanwhile) {
    testutil::TempDir d;
    const fs::path page = d.write("page.ps", kPage);
    testutil::FakePrograms fakes;
    fakes.add("lpr", 0, "sleep 0.1");
    int idles = 0;
    // False as the third argument keeps the page file after a successful print.
    quarvel::print::print_file(page, {"p", "A4"}, false, false, [&] { ++idles; });
    EXPECT_EQ(fakes.calls("lpr"), (Calls{{"-Pp", page.string()}}));
    EXPECT_TRUE(fs::exists(page));
    EXPECT_GT(idles, 0);
    // A failure removes it all the same when asked to.
    fakes.add("lpr", 1);
    EXPECT_TRUE(userError([&] { quarvel::print::print_file(page, {"p", "A4"}); }));
    EXPECT_FALSE(fs::exists(page));
}

// TMPDIR is saved before the test changes it and put back before the first ASSERT that could end
// the test early.
TEST(TmpFilename, MakesANewPrivateFileEachTimeAndNamesABadDirectory) {
    testutil::TempDir d;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", d.path().c_str(), 1);
    // Two calls in a row must give different names, each an existing empty file directly in
    // TMPDIR.
    const fs::path a = quarvel::print::get_tmp_filename(), b = quarvel::print::get_tmp_filename();
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(p.parent_path(), d.path());
        EXPECT_EQ(fs::file_size(p), 0u);
        // Masking with perms::all compares only the permission bits: owner read and write, nothing
        // for group or others.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string missing = (d.path() / "no such dir").string();
    ::setenv("TMPDIR", missing.c_str(), 1);
    // With TMPDIR naming a folder that does not exist, the call must throw a UserError whose text
    // names that folder.
    const auto error = userError([] { quarvel::print::get_tmp_filename(); });
    if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(missing), std::string::npos) << *error;
}

// Whatever ps2epsi does, the .epsi beside the part is overwritten: a stale one is put there first.
TEST(MakeEpsi, RewritesThePreviewCommentOrCopiesThePartWithTheBanner) {
    // Traced: in each line the first "%%BeginPreview" becomes "%%EndComments\n%BeginPreview", so
    // "x %%BeginPreview %%BeginPreview" gains one "%%EndComments" line and keeps its second
    // "%%BeginPreview" as it was.
    const std::string converted =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n%%BeginPreview: 8 8 1 8\n% ff\n%%EndPreview\n"
        "x %%BeginPreview %%BeginPreview\nshowpage";
    const std::string rewritten =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n%%EndComments\n%BeginPreview: 8 8 1 8\n% ff\n"
        "%%EndPreview\nx %%EndComments\n%BeginPreview %%BeginPreview\nshowpage";
    // Printed when ps2epsi is missing or fails; the part is then copied unchanged into the .epsi.
    const std::vector<std::string> banner = {
        "*********************************************", "* Please make sure ghostscript is installed *",
        "*        because ps2epsi is needed          *", "*********************************************"};
    struct Case {
        const char* what;
        std::optional<Fake> ps2epsi;  // none: not installed
        std::string epsi;
        std::vector<std::string> console;
    };
    // The fake writes its output to its second argument; in the failing case that half-written
    // file must not become the .epsi.
    const std::vector<Case> cases = {
        {"converted", Fake{"ps2epsi", 0, "printf '%s' " + testutil::shellQuote(converted) + " > \"$2\""}, rewritten, {}},
        {"ps2epsi fails halfway", Fake{"ps2epsi", 1, "echo half > \"$2\""}, kPage, banner},
        {"no ps2epsi", std::nullopt, kPage, banner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir d;
        const fs::path part = d.write(kPageName + ".Graph", kPage);
        d.write(kPageName + ".Graph.epsi", "stale");
        testutil::FakePrograms fakes(/*alone=*/true);
        if (c.ps2epsi) fakes.add(c.ps2epsi->name, c.ps2epsi->status, c.ps2epsi->body);
        quarvel::OutputCapture console;
        quarvel::print::make_epsi(part);
        EXPECT_EQ(testutil::read_file(part.string() + ".epsi"), c.epsi);
        // ps2epsi writes into part + ".tmp", which must be gone afterwards whether the conversion
        // succeeded or not.
        EXPECT_FALSE(fs::exists(part.string() + ".tmp"));
        EXPECT_EQ(console.lines(), c.console);
        if (c.ps2epsi) {
            EXPECT_EQ(fakes.calls("ps2epsi"), (Calls{{part.string(), part.string() + ".tmp"}}));
        }
    }
}

// Skipped where Ghostscript's ps2epsi is absent; the fake-based test above covers the logic.
TEST(MakeEpsi, GhostscriptsConverterGivesAnEncapsulatedFile) {
    if (!quarvel::findProgram("ps2epsi")) GTEST_SKIP() << "Ghostscript's ps2epsi is not installed";
    testutil::TempDir d;
    const fs::path part = d.write(kPageName, kPage);
    quarvel::OutputCapture console;
    quarvel::print::make_epsi(part);
    EXPECT_TRUE(console.lines().empty());
    const std::string epsi = testutil::read_file(part.string() + ".epsi");
    // rfind with position 0 checks a prefix: the file must begin with the EPSF header line.
    EXPECT_EQ(epsi.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u) << epsi.substr(0, 200);
    EXPECT_NE(epsi.find("%%BoundingBox: "), std::string::npos);
    EXPECT_FALSE(fs::exists(part.string() + ".tmp"));
}

// A part that is a whole page declaring the whole page as its box, with marks in an L (a long
// foot, a short post at its left end) away from the corner, as a text page has its text at the
// borders; in landscape turned onto the sheet as a canvas page turns.
std::string lPage(bool landscape) {
    // Portrait marks span x 100 to 300 and y 500 to 600. In landscape a point (x, y) lands at (372
    // - y, x + 172), so the foot (0..200, 0..20) covers x 352 to 372, y 172 to 372, and the post
    // (0..20, 0..100) covers x 272 to 372, y 172 to 192.
    return std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%Orientation: ") +
           (landscape ? "Landscape\n%%EndComments\n72 72 translate 90 rotate 100 -300 translate\n"
                      : "Portrait\n%%EndComments\n100 500 translate\n") +
           "0 0 200 20 rectfill 0 0 20 100 rectfill\nshowpage\n";
}

TEST(EmbeddableEpsi, MovesThePartsMarksToTheOriginUprightElseUsesTheDeclaredBox) {
    if (!quarvel::findProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    using quarvel::print::PageBox;
    // Ghostscript measures to whole points, a point wider where an edge falls on one.
    auto expectNear = [](const PageBox& b, std::array<double, 4> want) {
        EXPECT_NEAR(b.x1, want[0], 1);
        EXPECT_NEAR(b.y1, want[1], 1);
        EXPECT_NEAR(b.x2, want[2], 1);
        EXPECT_NEAR(b.y2, want[3], 1);
    };
    struct Case {
        const char* what;
        bool landscape;
        // Traced for portrait: the ink box 100 500 300 600 gives a written box of 200 by 100 from
        // the origin.
        std::optional<std::array<double, 4>> ink;  // the marks on the part's sheet; none: not measured
        // Without an ink box the declared 612 by 792 is written, swapped to 792 by 612 for
        // landscape.
        std::array<double, 2> size;                 // of the box written, from the origin
    };
    const std::vector<Case> cases = {
        {"portrait", false, std::array<double, 4>{100, 500, 300, 600}, {200, 100}},
        {"landscape, turned back", true, std::array<double, 4>{272, 172, 372, 372}, {200, 100}},
        {"portrait, the declared box", false, std::nullopt, {612, 792}},
        {"landscape, the declared box turned", true, std::nullopt, {792, 612}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir d;
        const fs::path part = d.write(kPageName, lPage(c.landscape));
        const fs::path epsi = part.string() + ".epsi";
        // embeddable_epsi works on the .epsi beside the part, so one must exist before the call.
        fs::copy_file(part, epsi);  // as make_epsi leaves it without Ghostscript's converter
        std::optional<PageBox> ink;
        if (c.ink) {
            ink = quarvel::print::ink_box(part);
            ASSERT_TRUE(ink);
            expectNear(*ink, *c.ink);
        }
        quarvel::print::embeddable_epsi(part, ink);
        std::istringstream header(testutil::read_file(epsi));
        std::string line;
        // Lines are skipped until the first that starts with "%%BoundingBox:"; substr(14) drops
        // exactly those 14 characters.
        while (std::getline(header, line) && line.rfind("%%BoundingBox:", 0) != 0) {
        }
        // Starting at -1 makes a missing box line fail the origin checks instead of passing by
        // chance.
        double x1 = -1, y1 = -1, w = 0, h = 0;
        std::istringstream(line.substr(14)) >> x1 >> y1 >> w >> h;
        EXPECT_EQ(x1, 0);
        EXPECT_EQ(y1, 0);
        EXPECT_NEAR(w, c.size[0], 2);
        EXPECT_NEAR(h, c.size[1], 2);
        if (!c.ink) continue;
        // Drawn alone, the marks fill the box from the origin, upright: the foot at the bottom.
        const auto moved = quarvel::print::ink_box(epsi);
        ASSERT_TRUE(moved);
        // Half a point inward on each side, since the bbox device may report an edge a point
        // wider.
        expectNear(*moved, {0.5, 0.5, w - 0.5, h - 0.5});
        // Rendering at 72 pixels per inch makes one pixel one point, so the probes below use point
        // coordinates.
        const auto page = quarvel::print::testing::Page::render(epsi, "a4", 72);
        ASSERT_FALSE(page.empty());
        // Image rows count from the top, so y is flipped to count up from the foot as PostScript
        // does.
        auto black = [&](int x, int y) { return page.black(x, page.height() - 1 - y); };  // points from the foot
        EXPECT_TRUE(black(150, 10));   // the foot
        EXPECT_TRUE(black(10, 60));    // the post, at its left
        EXPECT_FALSE(black(150, 60));  // nothing over the foot's right
    }
    // No box at all: left as it is.
    testutil::TempDir d;
    // A file with no bounding box at all: the existing .epsi must be left byte for byte as it was.
    const fs::path part = d.write("bare.ps", "%!PS\nshowpage\n");
    d.write("bare.ps.epsi", "as converted");
    quarvel::print::embeddable_epsi(part, std::nullopt);
    EXPECT_EQ(testutil::read_file(part.string() + ".epsi"), "as converted");
}

// One reader for a file's declared box and for the box Ghostscript's bbox device measures.
TEST(BoundingBox, TheFirstCommentsFourNumbersOrNone) {
    using quarvel::print::PageBox;
    struct Case {
        const char* text;
        std::optional<std::array<double, 4>> box;
    };
    // Only the first BoundingBox comment counts, and HiResBoundingBox is ignored; trailing text
    // after four numbers is allowed, while fewer numbers, "(atend)", or x2 not above x1 or y2 not
    // above y1 give none.
    const std::vector<Case> cases = {
        {"%%BoundingBox: 0 0 612 792", std::array<double, 4>{0, 0, 612, 792}},
        {"GPL Ghostscript\n%%BoundingBox: 99 499 301 601\n%%HiResBoundingBox: 99.9 499.9 300.1 600.1\n",
         std::array<double, 4>{99, 499, 301, 601}},
        {"%%BoundingBox: 1.5 2 3.25 4 extra", std::array<double, 4>{1.5, 2, 3.25, 4}},
        {"%%BoundingBox: (atend)", std::nullopt},
        {"%%BoundingBox: 0 0 612", std::nullopt},
        {"%%BoundingBox: 10 10 10 20", std::nullopt},  // encloses nothing
        {"%%BoundingBox: 20 10 10 30", std::nullopt},
        {"%%BoundingBox: 10 10 20 10", std::nullopt},  // no height
        {"%%BoundingBox: 10 30 20 10", std::nullopt},  // y reversed
        {"%%Pages: 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<PageBox> b = quarvel::print::bounding_box(c.text);
        ASSERT_EQ(b.has_value(), c.box.has_value());
        if (!b) continue;
        EXPECT_EQ((std::array<double, 4>{b->x1, b->y1, b->x2, b->y2}), *c.box);
    }
}

// The blank page is checked only where Ghostscript exists; then, with no gs on PATH and with a gs
// that fails, a marked page must also give no box.
TEST(InkBox, NoneForABlankPageOrWithoutGhostscript) {
    testutil::TempDir d;
    const fs::path blank = d.write("blank.ps", "%!PS\nshowpage\n");
    const fs::path marked = d.write("marked.ps", kPage);
    if (quarvel::findProgram("gs")) {
        EXPECT_FALSE(quarvel::print::ink_box(blank));
    }
    testutil::FakePrograms fakes(/*alone=*/true);
    EXPECT_FALSE(quarvel::print::ink_box(marked));
    fakes.add("gs", 1, "echo 'Error: /undefined in showpage' >&2");
    EXPECT_FALSE(quarvel::print::ink_box(marked));
}

// After every case only the PDF itself, or nothing, may remain in the output folder, and on
// failure an earlier PDF keeps its old content.
TEST(PsToPdf, WritesThePdfWholeOrNotAtAll) {
    struct Case {
        const char* what;
        std::optional<Fake> ps2pdf;  // none: not installed; "real": Ghostscript's own
        bool real;
        std::optional<std::string> before;  // what the PDF held before
        std::string error;                  // empty: success
        std::string absent = {};            // a text the error must not hold
        rlim_t limit = 0;                   // a file-size limit for ps2pdf (0: none)
    };
    // A stack dump as Ghostscript writes it after an error.
    const std::string dump =
        "echo 'Error: /undefined in foo' >&2; printf 'Operand stack:\\n\\nExecution stack:\\n"
        "   %%interp_exit   .runexec2\\nDictionary stack:\\n   --dict:770/1123(ro)(G)--\\n"
        "Current allocation mode is local\\nGPL Ghostscript 10.00.0: Unrecoverable error, exit code 1\\n' >&2";
    const std::vector<Case> cases = {
        {"Ghostscript's ps2pdf", std::nullopt, true, std::string("old pdf"), ""},
        // Ghostscript's converters get '%' doubled in the output name.
        {"ps2pdf fails halfway",
         Fake{"ps2pdf", 1,
              "echo '%PDF-half' > \"$(printf %s \"$2\" | /bin/sed 's/%%/%/g')\"; echo 'Unrecoverable error' >&2"},
         false,
         std::string("old pdf"), "ps2pdf: Unrecoverable error"},
        {"ps2pdf writes nothing", Fake{"ps2pdf", 0}, false, std::nullopt, "empty"},
        {"no ps2pdf", std::nullopt, false, std::nullopt, "ps2pdf: not found on PATH"},
        // A full disk met when closing the output: a cut file, status 0.
        {"ps2pdf cuts the PDF and ends with status 0", Fake{"ps2pdf", 0, "printf '%%PDF-1.4\\n1 0 obj <<' > \"$2\""},
         false, std::string("old pdf"), "ps2pdf wrote a cut PDF"},
        {"ps2pdf reports an error on closing and ends with status 0",
         Fake{"ps2pdf", 0,
              "printf '%%PDF-1.4\\nstartxref\\n9\\n%%%%EOF\\n' > \"$2\"; "
              "echo 'GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device.' >&2"},
         false, std::string("old pdf"), "ps2pdf: GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device."},
        {"the box holds the error line, not the stack dump", Fake{"ps2pdf", 1, dump}, false, std::string("old pdf"),
         "ps2pdf: Error: /undefined in foo", "stack"},
        {"Ghostscript's ps2pdf on a nearly full disk", std::nullopt, true, std::string("old pdf"), "ps2pdf", {}, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case needing the real ps2pdf counts as a failure, not a skip, when it is absent.
        if (c.real && !quarvel::findProgram("ps2pdf")) {
            ADD_FAILURE() << "Ghostscript's ps2pdf is not installed";
            continue;
        }
        testutil::TempDir d;
        const fs::path ps = d.write(kPageName, kPage);
        // '%' in the folder: Ghostscript would take it for a page number format.
        fs::create_directory(d.path() / "run 50%d");
        const fs::path pdf = d.path() / "run 50%d" / "out $x; 'y'.pdf";
        if (c.before) d.write("run 50%d/out $x; 'y'.pdf", *c.before);
        std::optional<testutil::FakePrograms> fakes;
        // Fakes replace PATH only for the fake cases, so the real cases find Ghostscript's ps2pdf
        // on the normal PATH; every case with a Fake is a non-real one, so `fakes` is set when
        // used.
        if (!c.real) fakes.emplace(/*alone=*/true);
        if (c.ps2pdf) fakes->add(c.ps2pdf->name, c.ps2pdf->status, c.ps2pdf->body);
        // Enough text that the PDF outgrows the limit.
        if (c.limit) {
            std::string pages = "%!PS\n/Helvetica findfont 10 scalefont setfont\n";
            for (int i = 0; i < 400; ++i)
                pages += std::to_string(i % 500) + " " + std::to_string(i * 7 % 700) + " moveto (line " + std::to_string(i) + ") show\n";
            d.write(kPageName, pages + "showpage\n");
        }
        std::optional<testutil::FullDisk::Held> limit;
        // The limit is held only around the conversion and dropped before the checks read any
        // file.
        if (c.limit) limit.emplace(true, c.limit);
        const auto error = userError([&] { quarvel::print::ps_to_pdf(ps, pdf); });
        limit.reset();
        if (!c.absent.empty() && error) {
            EXPECT_EQ(error->find(c.absent), std::string::npos) << *error;
        }
        if (c.error.empty()) {
            EXPECT_FALSE(error) << *error;
            // On success the PDF must start with "%PDF-" and be readable by its owner.
            EXPECT_EQ(testutil::read_file(pdf).rfind("%PDF-", 0), 0u);
            EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::owner_read, fs::perms::owner_read);
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
            if (c.before) EXPECT_EQ(testutil::read_file(pdf), *c.before);
            else EXPECT_FALSE(fs::exists(pdf));
        }
        if (c.ps2pdf) {
            EXPECT_EQ(fakes->calls("ps2pdf").size(), 1u);
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(pdf.parent_path())) left.push_back(e.path().filename().string());
        // Any file beyond the PDF, such as a leftover temporary output, makes this count fail; the
        // list is printed to show which.
        EXPECT_EQ(left.size(), fs::exists(pdf) ? 1u : 0u) << testing::PrintToString(left);
    }
}

// Relative names that Ghostscript would read as a pipe ('|'), a device or a page number ('%')
// or an option ('-'), each in a folder of its own: only the PDF appears, no command runs.
TEST(PsToPdf, HostileNamesThroughGhostscriptMakeOnlyThePdf) {
    // Skipped without Ghostscript, since these names must pass through the real converter.
    if (!quarvel::findProgram("ps2pdf")) GTEST_SKIP() << "Ghostscript's ps2pdf is not installed";
    const std::vector<std::string> names = {
        "|touch X #/x.pdf", "%pipe%touch X #/x.pdf", "-x.pdf", "-sOutputFile=|touch X #.pdf", "%stdout", "50%d.pdf",
        "%%d.pdf", "sub/-dNOSAFER.pdf",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testutil::TempDir d;
        const fs::path ps = d.write("page.ps", kPage);
        const fs::path work = d.path() / "work";
        // Names with a '/' need their folder under `work` made first, so the name is valid as a
        // relative path.
        fs::create_directories((work / name).parent_path());
        const fs::path here = fs::current_path();
        // The conversion runs inside `work` so each name reaches ps_to_pdf as a relative path.
        fs::current_path(work);
        const auto error = userError([&] { quarvel::print::ps_to_pdf(ps, name); });
        fs::current_path(here);
        EXPECT_FALSE(error) << *error;
        EXPECT_EQ(testutil::read_file(work / name).rfind("%PDF-", 0), 0u);
        std::vector<std::string> made;
        // Every file under the case folder is listed; a file made by an injected command, such as
        // X from "touch X", would make the list differ from the two expected.
        for (const auto& e : fs::recursive_directory_iterator(d.path()))
            if (!e.is_directory()) made.push_back(fs::relative(e.path(), d.path()).string());
        std::sort(made.begin(), made.end());
        std::vector<std::string> want = {"page.ps", "work/" + name};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(made, want);
    }
}

}  // namespace
