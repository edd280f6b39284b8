// File > Export on the demo file's graph: PNG, PDF (rendered back by Ghostscript) and CSV (read
// back to the plotted numbers), into file names with blanks and shell characters.
#include "app/GraphExport.hpp"
#include "app/Ombrix.hpp"
#include "base/Text.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits simple CSV (fields quoted only when they hold a comma or a quote).
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field), field.clear();
        } else if (c == '\n') {
            row.push_back(field), field.clear();
            rows.push_back(row), row.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

class ExportTest : public tk::testing::TkFixture {
protected:
    void SetUp() override {
        TkFixture::SetUp();
        if (IsSkipped()) return;
        dir = fs::temp_directory_path() / ("quarvel export " + std::to_string(getpid()) + " $HOME 'x' %d;");
        fs::create_directories(dir);
        main = std::make_unique<Ombrix>(root());
        main->run({.inputfile = demo});
        interp().update();
        exporter = main->mbar->exporter.get();
        exporter->chooseSaveFile = [this](const tk::Options&) { return answer; };
    }
    void TearDown() override {
        main.reset();
        if (!dir.empty()) fs::remove_all(dir);
        TkFixture::TearDown();
    }
    template <dataevents::DataEvent E>
    void fire(E e) {
        dataevents::fire(main->eh, std::move(e));
    }
    std::pair<int, int> pngSize(const fs::path& p) {
        const std::string img = interp().call("image", "create", "photo", "-file", p.string()).str();
        std::pair<int, int> wh{int(interp().call("image", "width", img).as_int()),
                               int(interp().call("image", "height", img).as_int())};
        interp().call("image", "delete", img);
        return wh;
    }

    // Of a picture of the graph: the right- and bottom-most pixels that differ from the colour
    // of its top-left corner (the graph's background), and the bottom-most pixel of the
    // legend's colour; sampled every 4 pixels.
    struct Extent {
        int right = -1, bottom = -1, legendBottom = -1;
    };
    Extent drawnExtent(const fs::path& p) {
        const std::string img = interp().call("image", "create", "photo", "-file", p.string()).str();
        const int w = int(interp().call("image", "width", img).as_int());
        const int h = int(interp().call("image", "height", img).as_int());
        const std::string background = interp().call(img, "get", 0, 0).str();
        Extent e;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4) {
                const std::string rgb = interp().call(img, "get", x, y).str();
                if (rgb == background) continue;
                e.right = std::max(e.right, x);
                e.bottom = std::max(e.bottom, y);
                if (rgb == "238 238 204") e.legendBottom = std::max(e.legendBottom, y);
            }
        interp().call("image", "delete", img);
        return e;
    }

    fs::path dir;
    std::string answer;
    std::unique_ptr<Ombrix> main;
    GraphExport* exporter = nullptr;
};

TEST_F(ExportTest, CsvHoldsEveryXVectorAndTheCurvesAsShown) {
    const auto* det = main->graph->curves().find("Detector 7.1");
    ASSERT_NE(det, nullptr);
    const std::vector<double> raw = det->getydata();
    fire(dataevents::MonNewDataEvent{{"Mon 7.1"}, {std::vector<double>(raw.size(), 4.0)}});
    fire(dataevents::XAddDataEvent{"Energy, keV 0.0", std::vector<double>{1, 2}});
    fire(dataevents::YNewDataEvent{"Det \"a\" 0.0", "Energy, keV 0.0", std::vector<double>{0.1, 1e-300}});

    answer = (dir / "curves \"1\".csv").string();
    const tk::Window exportMenu(interp(), main->mbar->filemenu->call("entrycget", 4, "-menu").str());
    EXPECT_EQ(exportMenu.call("entrycget", 3, "-label").str(), "Curves as CSV...");
    exportMenu.call("invoke", 3);
    EXPECT_TRUE(boxes.empty());
    const auto rows = readCsv(slurp(answer));
    ASSERT_EQ(rows.size(), raw.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Theta 7.1", "Detector 7.1", "Energy, keV 0.0", "Det \"a\" 0.0"}));
    const auto x = det->getxdata();
    for (std::size_t r = 0; r < raw.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(std::stod(rows[r + 1][0]), x[r]);
        EXPECT_EQ(std::stod(rows[r + 1][1]), raw[r] / 4.0);  // divided by its monitor, as plotted
    }
    EXPECT_EQ(rows[2][3], "1e-300");
    EXPECT_EQ(rows[3][2], "");  // the shorter columns end early
}

TEST_F(ExportTest, PngAtWindowSizeAndAtAChosenSize) {
    answer = (dir / "graph.png").string();
    exporter->png();
    const tk::Window g = main->graph->bgraph();
    EXPECT_EQ(pngSize(answer), std::make_pair(int(g.winfo("width").as_int()), int(g.winfo("height").as_int())));

    // The picture is the graph laid out at the chosen size, larger or smaller than the window:
    // the plot reaches its right and bottom parts, and the legend sits at its bottom.
    const std::pair<int, int> windowSize{int(g.winfo("width").as_int()), int(g.winfo("height").as_int())};
    for (const auto& [size, wh] : {std::pair{"1200x900", std::pair{1200, 900}}, {"640x480", {640, 480}},
                                   {"400x300", {400, 300}}}) {
        SCOPED_TRACE(size);
        exporter->askSize = [size = std::string(size)] { return std::optional<std::string>(size); };
        answer = (dir / "big graph.png").string();
        exporter->pngSized();
        ASSERT_TRUE(boxes.empty()) << boxes[0].message;
        EXPECT_EQ(pngSize(answer), wh);
        const Extent e = drawnExtent(answer);
        EXPECT_GT(e.right, wh.first * 9 / 10);
        EXPECT_GT(e.bottom, wh.second * 9 / 10);
        EXPECT_GT(e.legendBottom, wh.second * 9 / 10);
    }
    EXPECT_EQ(std::make_pair(int(g.winfo("width").as_int()), int(g.winfo("height").as_int())), windowSize)
        << "the window keeps its size";

    exporter->askSize = [] { return std::optional<std::string>("640 by 480"); };
    answer = (dir / "never.png").string();
    exporter->pngSized();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Size '640 by 480' is not WIDTHxHEIGHT in pixels (16 to 10000)");
    EXPECT_FALSE(fs::exists(answer));

    // Cancelled: nothing is written.
    answer = "";
    exporter->png();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ExportTest, PdfIsVectorAndRendersBack) {
    answer = (dir / "graph 100%.pdf").string();
    exporter->pdf();
    ASSERT_TRUE(boxes.empty()) << boxes[0].message;
    EXPECT_EQ(slurp(answer).substr(0, 5), "%PDF-");
    // Ghostscript reads '%' in an output name as a page number: render outside that directory.
    const fs::path png = fs::temp_directory_path() / ("quarvel-back-" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(testutil::ghostscript({"-sDEVICE=png16m", "-r72", "-sOutputFile=" + png.string(), answer}).status, 0);
    const auto [w, h] = pngSize(png);
    EXPECT_GT(w, 100);
    EXPECT_GT(h, 100);
    // The page is the graph's, not a sheet of paper (612 x 792 points at 72 dpi).
    EXPECT_LT(w, 600);
    EXPECT_LT(h, 600);
    fs::remove(png);

    // Without Ghostscript: a box names the problem and nothing is written.
    const std::string path = std::getenv("PATH");
    setenv("PATH", dir.c_str(), 1);
    answer = (dir / "no gs.pdf").string();
    exporter->pdf();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].message.find(answer), std::string::npos) << boxes[0].message;
    EXPECT_NE(boxes[0].message.find("ps2pdf"), std::string::npos) << boxes[0].message;
    EXPECT_FALSE(fs::exists(answer));
}

TEST(ExportCore, SizesAndFields) {
    EXPECT_EQ(parseSize("1600x1000"), std::make_pair(1600, 1000));
    EXPECT_EQ(parseSize("16X16"), std::make_pair(16, 16));
    for (const char* bad : {"", "x", "15x100", "100x10001", "-100x100", "100x100 ", "1e3x100"})
        EXPECT_EQ(parseSize(bad), std::nullopt) << bad;
    EXPECT_EQ(csv_field("Det 1.1"), "Det 1.1");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    // A curve named after a label a spreadsheet would run as a formula.
    EXPECT_EQ(csv_field("=cmd|' /C calc'!A0 1.1"), "\"'=cmd|' /C calc'!A0 1.1\"");
    EXPECT_EQ(csv_field("-label 2.1"), "\"'-label 2.1\"");
    EXPECT_EQ(csv_field("-2.5"), "-2.5");
}

}  // namespace
}  // namespace quarvel
