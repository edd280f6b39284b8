// The page set-up and print dialogs and the print task, driven as a user would: paper types,
// the border check, settings carried from one task to the next, and where the page goes
// (printer, previewer, named file, PDF), checked with fake programs on PATH.
#include <gtest/gtest.h>

#include "PrintFixture.hpp"
#include "fake_programs.hpp"
#include "print/PrintDlg.hpp"

namespace quarvel::print {
namespace {

using namespace std::chrono_literals;

class PrintDialogTest : public testing::PrintFixture {};

TEST_F(PrintDialogTest, PageSetupFillsPaperSizesAndRefusesBordersTooBig) {
    PrintConfig c;
    PrintDlg d(root(), c);
    d.build();
    PageSetupDlg ps(d);
    ps.build();
    interp().update();
    EXPECT_EQ(interp().call("wm", "title", ps).str(), "Page setup");
    EXPECT_EQ(ps.pgtype.get(), "A4");
    EXPECT_EQ(ps.width.str.get(), "210.0");
    EXPECT_EQ(ps.up.str.get(), "25.4");
    EXPECT_EQ(ps.radio("Gray").cget("value").as_int(), ps.colormode.get());

    ps.radio("Letter").call("invoke");
    EXPECT_EQ(ps.width.str.get(), "215.9");
    EXPECT_EQ(ps.height.str.get(), "279.4");
    ps.radio("Personal").call("invoke");  // keeps the size
    EXPECT_EQ(ps.width.str.get(), "215.9");
    ps.radio("A3").call("invoke");
    ps.width.str.set("200");
    ps.width.validate();  // as Return or leaving the field does
    EXPECT_EQ(ps.pgtype.get(), "Personal");
    EXPECT_EQ(ps.width.get(), 200);

    ps.height.str.set("297");
    ps.height.validate();
    ps.up.str.set("150");
    ps.down.str.set("150");
    ps.ok();
    EXPECT_TRUE(ps.exists());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Page Setup");
    EXPECT_EQ(boxes[0].message, "Printing borders are too big");
    EXPECT_EQ(c.pgborders[0], 25.4);  // nothing applied

    ps.down.str.set("20");
    ps.radio("Landscape").call("invoke");
    ps.radio("Color").call("invoke");
    ps.ok();
    EXPECT_FALSE(ps.exists());
    EXPECT_EQ(c.pgtype, "Personal");
    EXPECT_EQ(c.pgsize, (std::array<double, 2>{200, 297}));
    EXPECT_EQ(c.pgborders, (std::array<double, 4>{150, 20, 25.4, 25.4}));
    EXPECT_TRUE(c.pglandscape);
    EXPECT_EQ(c.colormode, "color");
}

TEST_F(PrintDialogTest, PrintDialogSwitchesBetweenPrinterAndFileName) {
    PrintConfig c;
    c.pname = "lab";
    PrintDlg d(root(), c);
    d.build();
    EXPECT_EQ(interp().call("wm", "title", d).str(), "Print");
    EXPECT_EQ(d.label().cget("text").str(), "Printer");
    EXPECT_EQ(interp().call("set", d.entry().cget("textvariable")).str(), "lab");
    d.button("Write to a file").call("invoke");
    EXPECT_EQ(d.label().cget("text").str(), "File name");
    d.fname.set("out.ps");
    d.pname.set("other");
    d.button("Print to PDF").call("invoke");
    d.button("Write to a file").call("invoke");  // unticking the file unticks PDF too
    EXPECT_FALSE(d.pdf.get());
    d.button("Print to PDF").call("invoke");     // PDF ticks the file
    EXPECT_TRUE(d.file.get());
    d.ok();
    EXPECT_TRUE(c.file);
    EXPECT_TRUE(c.pdf);
    EXPECT_EQ(c.fname, "out.ps");
    EXPECT_EQ(c.pname, "lab");  // only what the entry edited at the end is stored
}

// Where the page goes, for each way out of the dialog. The writer records what it was given.
TEST_F(PrintDialogTest, PrintTaskSendsThePageWhereTheDialogSaid) {
    struct Row {
        const char* name;
        bool file, pdf;
        int action;  // 0 dismiss, 1 print, 2 preview
        bool writes;
        bool named;  // the named file is written
        std::vector<std::string> program;  // the run expected, "" for the page; empty: none
    };
    const std::string printer = "lab 3 \"a'b\" $HOME;*";
    const std::vector<Row> rows = {
        {"dismissed", false, false, 0, false, false, {}},
        {"print", false, false, 1, true, false, {"lpr", "-P" + printer, ""}},
        {"preview", false, false, 2, true, false, {"gv", "-media", "A4", ""}},
        {"preview with Write to a file", true, false, 2, true, false, {"gv", "-media", "A4", ""}},
        {"print with Write to a file", true, false, 1, true, true, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testutil::FakePrograms fakes;
        for (const char* p : {"lpr", "lp", "gv", "ghostview", "ps2pdf"}) fakes.add(p);
        const auto named = dir.path() / "page $1 ;*.ps";
        std::filesystem::remove(named);
        PrintConfig c;
        c.pname = printer;
        c.file = r.file;
        c.fname = named.string();
        std::vector<std::filesystem::path> written;
        int result = -1;
        withDialog(
            c,
            [&](PrintDlg& d) {
                if (r.action == 0) d.cancel();
                else if (r.action == 1) d.ok();
                else d.button("Preview").call("invoke");
            },
            [&] {
                result = do_print_task(root(), c, [&](PrintConfig&, const std::filesystem::path& f) {
                    written.push_back(f);
                    std::ofstream(f) << "%!PS\n";
                    return true;
                });
            });
        EXPECT_EQ(result, r.action);
        EXPECT_EQ(c.prndlgact, r.action);
        ASSERT_EQ(written.size(), r.writes ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(named), r.named);
        if (r.writes) {
            EXPECT_FALSE(std::filesystem::exists(written[0])) << "the temporary page is left";
            EXPECT_NE(written[0], named);
        }
        for (const auto& e : std::filesystem::directory_iterator(tmp()))
            EXPECT_EQ(e.path(), fakes.dir()) << "temporary file left";
        std::vector<std::vector<std::string>> got;  // program name first
        for (const char* p : {"lpr", "lp", "gv", "ghostview", "ps2pdf"})
            for (auto call : fakes.calls(p)) {
                call.insert(call.begin(), p);
                got.push_back(call);
            }
        if (r.program.empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            std::vector<std::string> want = r.program;
            want.back() = written.at(0).string();
            EXPECT_EQ(got[0], want);
        }
    }
}

// A page set-up applied from a dialog that is then dismissed stays; the next dialog starts
// from the settings of the last task.
TEST_F(PrintDialogTest, SettingsCarryOverFromOneTaskToTheNext) {
    PrintConfig c;
    withDialog(
        c,
        [&](PrintDlg& d) {
            tk::Timer t = interp().after(50ms, [&] {
                auto* ps = dynamic_cast<PageSetupDlg*>(MyDialog::forWindow(tk::Window(
                    interp(), interp().call("winfo", "children", d).as_strings().back())));
                ASSERT_TRUE(ps);
                ps->radio("Letter").call("invoke");
                ps->ok();
            });
            d.pagesetup();
            d.file.set(true);
            d.cancel();
        },
        [&] { EXPECT_EQ(do_print_task(root(), c, [](PrintConfig&, const std::filesystem::path&) { return true; }), 0); });
    EXPECT_EQ(c.pgtype, "Letter");
    EXPECT_EQ(c.pgsize[0], 215.9);
    EXPECT_FALSE(c.file);  // the print dialog itself was dismissed

    withDialog(
        c,
        [&](PrintDlg& d) {
            PageSetupDlg ps(d);
            ps.build();
            EXPECT_EQ(ps.pgtype.get(), "Letter");
            EXPECT_EQ(ps.height.str.get(), "279.4");
            ps.cancel();
            d.cancel();
        },
        [&] { do_prndlg_modal(root(), c); });
}

}  // namespace
}  // namespace quarvel::print
