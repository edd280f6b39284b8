// Theories, backgrounds, estimators, user theories and the fit pipeline of the fit window's
// core, on synthetic curves with known peaks and steps.
#include "fit/DravikCore.hpp"

#include <dravikfuns/dravikfuns.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace quarvel::fit;

std::vector<double> grid(double lo, double hi, std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

// Three Gaussians (the middle one largest) over a line, with a little noise.
struct ThreePeaks {
    std::vector<double> x = grid(0, 299, 300), y;
    ThreePeaks() {
        y = dravikfuns::gauss(std::vector<double>{60, 60, 12, 150, 150, 12, 90, 230, 12}, x);
        std::mt19937 rng(5);
        std::normal_distribution<double> n(0, 1.0);
        for (std::size_t k = 0; k < x.size(); ++k) y[k] += 20 + 0.02 * x[k] + n(rng);
    }
};

struct Recorder {
    std::vector<std::string> boxes;
    DravikCore::ErrorBox box() {
        return [this](const std::string& title, const std::string& text) { boxes.push_back(title + "|" + text); };
    }
};

DravikCore make_core(FitConfig cfg = dravik_defaults()) { return DravikCore(std::make_shared<FitConfig>(cfg)); }

TEST(DravikCore, TablesAndNames) {
    DravikCore core;
    ASSERT_EQ(core.theory_list().size(), 10u);
    EXPECT_EQ(core.theory_list().back(), "Add User Theory");
    EXPECT_EQ(core.selected_th(), "Background & Gaussians");
    EXPECT_EQ(core.current_background().name, "Linear");
    EXPECT_EQ(core.final_theory(), (std::vector<std::string>{"Constant", "Slope", "Height1", "Position1", "Fwhm1"}));
    core.select_theory("Back. & Slit");
    EXPECT_EQ(std::get<long long>(core.fitconfig().at("TheoryIndex")), 8);
    core.set_background(3);
    EXPECT_EQ(core.parameter_names(6), (std::vector<std::string>{"Curvature", "Iterations", "Height1", "Position1",
                                                                 "Fwhm1", "Beam Fwhm1", "Height2", "Position2"}));
    EXPECT_THROW(core.select_theory("Add User Theory"), std::invalid_argument);
    EXPECT_THROW(core.select_theory("Nope"), std::invalid_argument);
    EXPECT_THROW(core.set_background(5), std::invalid_argument);

    FitConfig cfg = dravik_defaults();
    cfg["TheoryIndex"] = 42LL;
    cfg["BackgroundIndex"] = 4LL;
    DravikCore other(std::make_shared<FitConfig>(cfg));
    EXPECT_EQ(other.selected_th(), "Background & Gaussians");
    EXPECT_EQ(std::get<long long>(other.fitconfig().at("TheoryIndex")), 0);
    EXPECT_EQ(other.current_background().name, "No Background");
}

TEST(DravikCore, PretreatSortsClipsAndDividesByTheMonitor) {
    DravikCore core;
    const std::vector<double> x = {3, 1, 2, 5, 4}, y = {30, 10, 20, 50, 40}, mon = {2, 1, 0, 5, 4};
    core.pretreat(x, y, std::vector<double>{}, 1.5, 4.5, mon);
    EXPECT_EQ(core.xdata(), (std::vector<double>{3, 4}));  // 2 has monitor 0
    EXPECT_EQ(core.ydata(), (std::vector<double>{15, 10}));
    EXPECT_TRUE(core.sigmay().empty());
    core.pretreat(x, y, std::vector<double>{1, 2, 3, 4, 5});
    EXPECT_EQ(core.xdata(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(core.sigmay(), (std::vector<double>{2, 3, 1, 5, 4}));  // sorted along, not divided
    EXPECT_EQ(core.xmin(), 1.0);
    EXPECT_THROW(core.pretreat(x, std::vector<double>{1, 2}), std::invalid_argument);
}

TEST(DravikCore, ModelAddsBackgroundAndTheory) {
    DravikCore core;
    const std::vector<double> t = {0.0, 1.0, 2.0};
    const std::vector<double> p = {1.0, 0.5, 2.0, 1.0, 1.0};
    const auto v = core.fit_fun0(p, t);
    const auto g = dravikfuns::gauss(std::vector<double>{2.0, 1.0, 1.0}, t);
    for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(v[k], 1.0 + 0.5 * t[k] + g[k], 1e-15);

    core.set_background(2);  // Factor * exp(Slope * x)
    core.select_theory("Back. & Step Up");
    const auto s = core.fit_fun0(std::vector<double>{3.0, -0.5, 4.0, 1.0, 0.5}, t);
    EXPECT_NEAR(s[1], 3.0 * std::exp(-0.5) + 2.0, 1e-12);  // half of the step's height at its edge
    core.set_background(4);
    EXPECT_NEAR(core.fit_fun0(std::vector<double>{4.0, 1.0, 0.5}, t)[1], 2.0, 1e-12);
}

TEST(DravikCore, EstimatesThreePeaksWithSameFwhmTies) {
    ThreePeaks d;
    DravikCore core = make_core();
    core.pretreat(d.x, d.y);
    const EstimateResult e = core.estimate();
    ASSERT_EQ(e.rows.size(), 2u + 9u);
    EXPECT_EQ(e.names[10], "Fwhm3");
    // Fwhm rows: the largest peak (the second) POSITIVE, the others FACTOR on it.
    EXPECT_EQ(e.rows[7].constraint, "POSITIVE");
    for (const std::size_t r : {4u, 10u}) {
        EXPECT_EQ(e.rows[r].constraint, "FACTOR");
        EXPECT_EQ(e.rows[r].cons1, 7.0);  // 3 * 1 + 2 of the theory, plus the 2 background parameters
        EXPECT_EQ(e.rows[r].cons2, 1.0);
    }
    EXPECT_NEAR(e.rows[3].value, 60, 2);
    EXPECT_NEAR(e.rows[6].value, 150, 2);
    EXPECT_NEAR(e.rows[9].value, 230, 2);
    EXPECT_EQ(e.rows[9].group, 3);
    EXPECT_EQ(e.rows[0].group, 0);

    const FitOutcome f = core.startfit(e.names, e.rows, 0);
    EXPECT_NEAR(f.values[5], 150, 1.5);   // Height2
    EXPECT_NEAR(f.values[7], 12, 0.3);    // Fwhm2
    EXPECT_EQ(f.values[4], f.values[7]);  // tied
    EXPECT_NEAR(f.chisq, 1.0, 0.3);
    EXPECT_EQ(f.curve.size(), d.x.size());
}

TEST(DravikCore, ConstraintFlagsOfThePeakEstimate) {
    ThreePeaks d;
    FitConfig cfg = dravik_defaults();
    cfg["HeightAreaFlag"] = 1LL;
    cfg["PositionFlag"] = 1LL;
    cfg["EtaFlag"] = 1LL;
    cfg["BackgroundIndex"] = 3LL;  // Internal
    DravikCore core = make_core(cfg);
    core.select_theory("Pseudo-Voigt Line");
    core.pretreat(d.x, d.y);
    EstimateResult e = core.estimate();
    ASSERT_EQ(e.rows.size(), 2u + 12u);
    EXPECT_EQ(e.rows[0].constraint, "FIXED");
    EXPECT_EQ(e.rows[0].value, 1.0001);
    EXPECT_EQ(e.rows[1].value, 1000.0);
    EXPECT_EQ(e.rows[2].constraint, "POSITIVE");
    EXPECT_EQ(e.rows[3].constraint, "QUOTED");
    EXPECT_EQ(e.rows[3].cons1, 0.0);
    EXPECT_EQ(e.rows[3].cons2, 299.0);
    EXPECT_EQ(e.rows[4].constraint, "FACTOR");
    EXPECT_EQ(e.rows[4].cons1, 4.0 * 1 + 2 + 2);  // four parameters per peak
    EXPECT_EQ(e.rows[8].constraint, "POSITIVE");
    EXPECT_EQ(e.rows[5].constraint, "QUOTED");  // Eta in [0, 1]
    EXPECT_EQ(e.rows[5].value, 0.5);

    core.fitconfig()["NoConstrainsFlag"] = 1LL;
    e = core.estimate();
    EXPECT_EQ(e.rows[0].constraint, "FIXED");
    EXPECT_EQ(e.rows[1].constraint, "FIXED");
    for (std::size_t r = 2; r < e.rows.size(); ++r) EXPECT_EQ(e.rows[r].constraint, "FREE") << r;
}

TEST(DravikCore, AreaEstimatesConvertHeights) {
    ThreePeaks d;
    DravikCore core = make_core();
    core.pretreat(d.x, d.y);
    const EstimateResult g = core.estimate();
    core.select_theory("Back. Area Gaussians");
    const EstimateResult a = core.estimate();
    const double h = g.rows[5].value, f = g.rows[7].value;
    EXPECT_NEAR(a.rows[5].value, h * f / (2 * std::sqrt(2 * std::log(2.0))) * std::sqrt(2 * M_PI), 1e-9);
    core.select_theory("Back. Area Lorentz");
    EXPECT_NEAR(core.estimate().rows[5].value, h * f * 0.5 * M_PI, 1e-9);
    core.select_theory("Area Pseudo-Voigt");
    const EstimateResult av = core.estimate();
    EXPECT_NEAR(av.rows[6].value,
                0.5 * h * f * 0.5 * M_PI + 0.5 * h * f / (2 * std::sqrt(2 * std::log(2.0))) * std::sqrt(2 * M_PI), 1e-9);
}

TEST(DravikCore, FewPointsFallBackToCurveStatistics) {
    DravikCore core = make_core();
    core.set_background(4);
    const std::vector<double> x = {1, 2, 3, 4}, y = {1, 5, 2, 1};
    core.pretreat(x, y);
    const EstimateResult e = core.estimate();
    ASSERT_EQ(e.rows.size(), 3u);
    EXPECT_EQ(e.rows[1].value, 2.0);              // position of the largest point
    EXPECT_EQ(e.rows[2].value, 5.0 * 3.0 / 4.0);  // 5 |x_last - x_first| / n
    EXPECT_GT(e.rows[0].value, 0.0);
    EXPECT_EQ(std::get<long long>(core.fitconfig().at("FwhmPoints")), 10);

    // Estimation fixes stay in the record.
    core.fitconfig()["FwhmPoints"] = std::string("2");
    core.fitconfig()["Sensitivity"] = 0.5;
    core.fitconfig()["Yscaling"] = 0.0;
    core.estimate();
    EXPECT_EQ(std::get<long long>(core.fitconfig().at("FwhmPoints")), 3);
    EXPECT_EQ(std::get<double>(core.fitconfig().at("Sensitivity")), 1.0);
    EXPECT_EQ(std::get<double>(core.fitconfig().at("Yscaling")), 1.0);
    core.fitconfig()["FwhmPoints"] = std::string("ten");
    EXPECT_THROW(core.estimate(), std::invalid_argument);
}

TEST(DravikCore, BackgroundEstimates) {
    DravikCore core;
    const auto x = grid(0, 49, 50);
    core.pretreat(x, std::vector<double>(50, 7.0));
    auto b = core.estimate_bkg();
    EXPECT_NEAR(b.values[0], 7.0, 1e-12);  // Linear over a flat curve
    EXPECT_NEAR(b.values[1], 0.0, 1e-12);
    core.set_background(0);
    EXPECT_NEAR(core.estimate_bkg().values[0], 7.0, 1e-12);
    core.set_background(4);
    EXPECT_TRUE(core.estimate_bkg().values.empty());

    core.set_background(2);
    std::vector<double> y(50);
    for (std::size_t k = 0; k < 50; ++k) y[k] = 80.0 * std::exp(-0.03 * x[k]);
    core.pretreat(x, y);
    b = core.estimate_bkg();
    EXPECT_NEAR(b.values[0], 80.0, 1e-6);
    EXPECT_NEAR(b.values[1], -0.03, 1e-9);
    // No positive strip: the linear estimate.
    for (double& v : y) v = -v;
    core.pretreat(x, y);
    const auto e = core.estimate_bkg();
    core.set_background(1);
    EXPECT_EQ(e.values, core.estimate_bkg().values);
}

TEST(DravikCore, StepAndSlitEstimatesLeadToTheTrueShape) {
    const auto x = grid(-10, 10, 201);
    struct Case {
        const char* theory;
        std::vector<double> truth;  // Height, Position, Fwhm [, Beam Fwhm]
    } cases[] = {
        {"Back. & Step Down", {50, 1.3, 2.0}},
        {"Back. & Step Up", {50, -2.0, 1.0}},
        {"Back. & Slit", {40, 0.5, 8.0, 1.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theory);
        DravikCore core;
        core.select_theory(c.theory);
        std::vector<double> p = {5.0, 0.1};
        p.insert(p.end(), c.truth.begin(), c.truth.end());
        const auto y = core.fit_fun0(p, x);
        core.pretreat(x, y);
        const EstimateResult e = core.estimate();
        ASSERT_EQ(e.rows.size(), p.size());
        EXPECT_NEAR(e.rows[3].value, c.truth[1], 1.0);  // position
        EXPECT_EQ(e.rows[4].constraint, "POSITIVE");
        const FitOutcome f = core.startfit(e.names, e.rows, 0, 200, 1e-12);
        for (std::size_t i = 0; i < c.truth.size(); ++i) EXPECT_NEAR(f.values[2 + i], c.truth[i], 1e-3 * std::abs(c.truth[i]) + 1e-3);
    }
    DravikCore core;
    core.select_theory("Back. & Step Up");
    core.pretreat(std::vector<double>{1, 2, 3, 4}, std::vector<double>{0, 0, 1, 1});
    EXPECT_THROW(core.estimate(), EstimateError);
}

// Every built-in theory recovers its own parameters from a perturbed start.
TEST(DravikCore, EveryTheoryFitsItsOwnCurve) {
    const auto x = grid(0, 100, 401);
    struct Case {
        const char* theory;
        std::vector<double> truth;
    } cases[] = {
        {"Background & Gaussians", {30, 40, 8, 80, 60, 5}},
        {"Background & Lorentz", {30, 40, 8, 80, 60, 5}},
        {"Back. Area Gaussians", {300, 40, 8, 800, 60, 5}},
        {"Back. Area Lorentz", {300, 40, 8, 800, 60, 5}},
        {"Pseudo-Voigt Line", {30, 40, 8, 0.3, 80, 60, 5, 0.7}},
        {"Area Pseudo-Voigt", {300, 40, 8, 0.3, 800, 60, 5, 0.7}},
        {"Back. & Step Down", {30, 45, 6}},
        {"Back. & Step Up", {30, 45, 6}},
        {"Back. & Slit", {30, 45, 30, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theory);
        DravikCore core;
        core.select_theory(c.theory);
        std::vector<double> p = {10.0, 0.05};
        p.insert(p.end(), c.truth.begin(), c.truth.end());
        core.pretreat(x, core.fit_fun0(p, x));
        std::vector<std::string> names = core.parameter_names(c.truth.size());
        std::vector<ParameterRow> rows;
        for (std::size_t i = 0; i < p.size(); ++i)
            rows.push_back({p[i] * (1.0 + 0.03 * ((i % 3) - 1.0)), 0, "FREE", 0, 0});
        const FitOutcome f = core.startfit(names, rows, 0, 500, 1e-14);
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(f.values[i], p[i], 1e-5 * std::abs(p[i]) + 1e-6) << names[i];
    }
}

TEST(DravikCore, IgnoredGroupsAndSingularMessages) {
    ThreePeaks d;
    DravikCore core;
    core.pretreat(d.x, d.y);
    EstimateResult e = core.estimate();
    for (auto& r : e.rows) r.constraint = r.constraint == "FACTOR" ? "FREE" : r.constraint;
    for (std::size_t r = 8; r < 11; ++r) e.rows[r].constraint = "IGNORE";  // the third peak
    const FitOutcome f = core.startfit(e.names, e.rows, 0);
    EXPECT_EQ(f.values[8], 0.0);
    EXPECT_EQ(f.sigma[8], 0.0);
    EXPECT_NEAR(f.values[6], 150, 2);
    EXPECT_GT(f.curve[230] - f.curve[300 - 1], -5.0);  // no third peak drawn
    EXPECT_LT(f.curve[230], 40);

    // Whole background ignored: the model has none.
    for (std::size_t r = 0; r < 2; ++r) e.rows[r].constraint = "IGNORE";
    EXPECT_NO_THROW(core.startfit(e.names, e.rows, 0));

    // A Height at 0 leaves Position and Fwhm without influence.
    EstimateResult z = core.estimate();
    z.rows[2].value = 0.0;
    z.rows[2].constraint = "FIXED";
    try {
        core.startfit(z.names, z.rows, 0);
        FAIL() << "no failure";
    } catch (const LinAlgError& err) {
        EXPECT_EQ(std::string(err.what()), "Singular matrix: Position1 has no influence on the model");
    }
}

class UserTheoryFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quarvel_theory_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        const auto p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

TEST_F(UserTheoryFiles, LoadsEstimatesAndFitsPerGroup) {
    const std::string path = write("tri.theory",
                                   "# triangle peaks\nTHEORY = Triangle\nPARAMETERS = H P W\n"
                                   "FUNCTION = H * max(0, 1 - abs(x - P) / W)\n"
                                   "ESTIMATE = peak, \\\n   peakpos, fwhm\n");
    Recorder rec;
    DravikCore core(nullptr, rec.box());
    EXPECT_EQ(core.importfun(path), 0);
    EXPECT_TRUE(rec.boxes.empty());
    ASSERT_EQ(core.theory_list().size(), 11u);
    EXPECT_EQ(core.theory_list()[10], "Triangle");  // after "Add User Theory"
    EXPECT_EQ(std::get<long long>(core.fitconfig().at("TheoryIndex")), 10);
    EXPECT_EQ(core.selected_th(), "Background & Gaussians");  // listed, not selected
    core.select_theory("Triangle");
    core.set_background(4);

    // Two complete groups summed; a trailing incomplete group is not evaluated.
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const auto v = core.fit_fun0(std::vector<double>{2, 1, 1, 4, 3, 2, 99}, x);
    EXPECT_EQ(v, (std::vector<double>{0, 2, 2, 4, 2}));

    const auto xs = grid(0, 20, 81);
    std::vector<double> y(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) y[k] = 5 * std::max(0.0, 1 - std::abs(xs[k] - 8.1) / 3.0);
    core.pretreat(xs, y);
    const EstimateResult e = core.estimate();
    EXPECT_EQ(e.names, (std::vector<std::string>{"H1", "P1", "W1"}));
    EXPECT_NEAR(e.rows[0].value, 5.0 * (1 - 0.1 / 3.0), 1e-12);
    const FitOutcome f = core.startfit(e.names, e.rows, 0, 200, 1e-14);
    EXPECT_NEAR(f.values[1], 8.1, 1e-6);
    EXPECT_NEAR(f.values[2], 3.0, 1e-6);
}

TEST_F(UserTheoryFiles, FailuresShowTheirBoxes) {
    struct Case {
        std::string file, text, box;
    } cases[] = {
        {"noparams.theory", "FUNCTION = x\n", "Error|Missing PARAMETERS list"},
        {"nofunction.theory", "PARAMETERS = a b\n", "Error|Missing FUNCTION"},
        {"syntax.theory", "PARAMETERS = a\nFUNCTION = a * (x +\n", "Error|Error importing module "},
        {"unknown.theory", "PARAMETERS = a\nFUNCTION = a * y\n", "Error|Error importing module "},
        {"count.theory", "PARAMETERS = a b\nFUNCTION = a*x+b\nESTIMATE = peak\n", "Error|Error importing module "},
        {"key.theory", "PARAMETERS = a\nFUNCTION = a\nIMPORT = os\n", "Error|Error importing module "},
        {"builtin.theory", "THEORY = Back. & Slit\nPARAMETERS = a\nFUNCTION = a\n", "Error|Problem implementing user theory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder rec;
        DravikCore core(nullptr, rec.box());
        EXPECT_EQ(core.importfun(write(c.file, c.text)), 1);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].rfind(c.box, 0), 0u) << rec.boxes[0];
        EXPECT_EQ(core.theory_list().size(), 10u);
    }
    Recorder rec;
    DravikCore core(nullptr, rec.box());
    EXPECT_EQ(core.importfun((dir / "missing.theory").string()), 1);
    EXPECT_NE(rec.boxes[0].find("missing.theory"), std::string::npos);

    // The message exactly as it stands on the first line, the parser's reason on the second.
    const std::string exact = write("exact.theory", "PARAMETERS = a\nFUNCTION = a * (x +\n");
    Recorder second;
    DravikCore other(nullptr, second.box());
    other.importfun(exact);
    ASSERT_EQ(second.boxes.size(), 1u);
    const auto nl = second.boxes[0].find('\n');
    EXPECT_EQ(second.boxes[0].substr(0, nl), "Error|Error importing module " + exact);
    EXPECT_EQ(second.boxes[0].find('\n', nl + 1), std::string::npos) << "one line of reason";

    // The parser's message comes with the box text.
    try {
        read_theory_file(write("msg.theory", "PARAMETERS = a\nFUNCTION = a * (x +\n"));
    } catch (const TheoryFileError& e) {
        EXPECT_NE(std::string(e.what()).find("\nFUNCTION: "), std::string::npos);
    }
}

TEST_F(UserTheoryFiles, WithoutEstimateTheTableIsOneGroupOfZeros) {
    Recorder rec;
    DravikCore core(nullptr, rec.box());
    ASSERT_EQ(core.importfun(write("plain.theory", "PARAMETERS = a b\nFUNCTION = a + b*x\n")), 0);
    core.select_theory(dir.string() + "/plain.theory");  // no THEORY: named by its path
    core.pretreat(grid(0, 9, 10), grid(1, 10, 10));
    const EstimateResult e = core.estimate();
    EXPECT_EQ(rec.boxes, std::vector<std::string>{"Error|No estimate. Please fill the table"});
    EXPECT_EQ(e.names, (std::vector<std::string>{"Constant", "Slope", "a1", "b1"}));
    EXPECT_EQ(e.rows[2].value, 0.0);
    EXPECT_EQ(e.rows[3].value, 0.0);
    EXPECT_EQ(e.rows[3].constraint, "FREE");
}

}  // namespace
