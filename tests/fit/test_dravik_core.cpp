// Theories, backgrounds, estimators, user theories and the fit pipeline of the fit window's
// core, on synthetic curves with known peaks and steps.
#include "fit/DravikCore.hpp"
#include "base/Output.hpp"

#include <dravikfuns/dravikfuns.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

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
    ASSERT_EQ(core.theory_list().size(), 14u);
    EXPECT_EQ(core.theory_list()[8], "Back. & Slit");
    EXPECT_EQ(core.theory_list()[12], "Split Pseudo-Voigt");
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
        {"Voigt Line", {30, 40, 5, 4, 80, 60, 3, 2}},
        {"Area Voigt", {300, 40, 5, 4, 800, 60, 3, 2}},
        {"Pearson VII", {30, 40, 8, 1.8, 80, 60, 5, 4}},
        {"Split Pseudo-Voigt", {30, 40, 6, 10, 0.3, 80, 60, 5, 3, 0.7}},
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
        // A width enters squared: its sign is the fit's choice.
        for (std::size_t i = 0; i < p.size(); ++i) {
            const double v = names[i].find("Fwhm") != std::string::npos ? std::abs(f.values[i]) : f.values[i];
            EXPECT_NEAR(v, p[i], 1e-5 * std::abs(p[i]) + 1e-6) << names[i];
        }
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
    ASSERT_EQ(core.theory_list().size(), 15u);
    EXPECT_EQ(core.theory_list()[14], "Triangle");  // after "Add User Theory"
    EXPECT_EQ(std::get<long long>(core.fitconfig().at("TheoryIndex")), 14);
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

// Each row: a file that loads (box empty) or the box it shows; `detail` must be found in the
// box, or in the one line on standard output a loaded file may write.
TEST_F(UserTheoryFiles, LoadOrShowTheirBoxes) {
    const std::string ab = "PARAMETERS = a b\nFUNCTION = a + b*x\nESTIMATE = 1, 2\n";  // lines 1 to 3
    const std::string refused = "Error|Error importing module ";
    struct Case {
        std::string file, text, box, detail;
    } cases[] = {
        {"noparams.theory", "FUNCTION = x\n", "Error|Missing PARAMETERS list", ""},
        {"nofunction.theory", "PARAMETERS = a b\n", "Error|Missing FUNCTION", ""},
        {"syntax.theory", "PARAMETERS = a\nFUNCTION = a * (x +\n", refused, "\nline 2: FUNCTION: "},
        {"continued.theory", "PARAMETERS = a\nFUNCTION = a * \\\n (x +\n", refused,
         "\nline 2: FUNCTION: "},
        {"unknown.theory", "PARAMETERS = a\nFUNCTION = a * y\n", refused, "\nline 2: FUNCTION: "},
        {"count.theory", "PARAMETERS = a b\nFUNCTION = a*x+b\nESTIMATE = peak\n", refused,
         "\nline 3: ESTIMATE gives 1 values for 2 parameters"},
        {"peakname.theory", "PARAMETERS = a\nFUNCTION = a\nESTIMATE = peak_area\n", refused,
         "\nline 3: ESTIMATE: "},
        {"key.theory", "PARAMETERS = a\nFUNCTION = a\nIMPORT = os\n", refused,
         "\nline 3: unknown key 'IMPORT'"},
        {"builtin.theory", "THEORY = Back. & Slit\nPARAMETERS = a\nFUNCTION = a\n", "Error|Problem implementing user theory", ""},
        // INIT: a file written for another loader still loads.
        {"init.theory", "PARAMETERS = a\nFUNCTION = a\nINIT = setup()\n", "",
         "line 3: INIT has no effect (a theory file runs no code) and is ignored"},
        {"init2.theory", "INIT =\nINIT = 1\nPARAMETERS = a\nFUNCTION = a\n", refused,
         "\nline 2: INIT given twice"},
        // Constraint lines.
        {"ties.theory", ab + "CONSTRAINT a = FACTOR b1 2\nCONSTRAINT b = DELTA b1, 0.5 * peak_fwhm\nCONSTRAINT b1 = POSITIVE\n",
         "", ""},
        {"parens.theory", ab + "CONSTRAINT a = QUOTED min(0, xmin) max(1, xmax)\nCONSTRAINT b = FACTOR a (1 + 2)\n", "", ""},
        {"code.theory", ab + "CONSTRAINT a = BOUNDED 0 1\n", refused,
         "\nline 4: CONSTRAINT a: unknown constraint 'BOUNDED'"},
        {"add.theory", ab + "CONSTRAINT a = ADD\n", refused, "unknown constraint 'ADD'"},
        {"lower.theory", ab + "CONSTRAINT a = fixed\n", refused, "unknown constraint 'fixed'"},
        {"name.theory", ab + "CONSTRAINT c = FIXED\n", refused,
         "\nline 4: CONSTRAINT: 'c' is no parameter"},
        {"twoways.theory", "PARAMETERS = W W1\nFUNCTION = W + W1\nESTIMATE = 1, 2\nCONSTRAINT W11 = FIXED\n", refused,
         "\nline 4: CONSTRAINT: 'W11' may name two parameters"},
        {"group0.theory", ab + "CONSTRAINT a0 = FIXED\n", refused, "'a0' is no parameter"},
        {"words.theory", ab + "CONSTRAINT a b = FIXED\n", refused,
         "\nline 4: expected CONSTRAINT parameter = constraint"},
        {"twice.theory", ab + "CONSTRAINT a = FIXED\nCONSTRAINT a = FREE\n", refused,
         "\nline 5: CONSTRAINT a given twice (line 4)"},
        {"quoted1.theory", ab + "CONSTRAINT a = QUOTED 0\n", refused,
         "\nline 4: CONSTRAINT a: QUOTED takes two bounds, not 1"},
        {"quoted4.theory", ab + "CONSTRAINT a = QUOTED xmin - 1 xmax\n", refused,
         "QUOTED takes two bounds, not 4 (separate them with commas"},
        {"empty.theory", ab + "CONSTRAINT a = QUOTED 0,\n", refused, "an empty value"},
        {"fixed1.theory", ab + "CONSTRAINT a = FIXED 3\n", refused, "FIXED takes no value, not 1"},
        {"bound.theory", ab + "CONSTRAINT a = QUOTED 0, (1\n", refused, "\nline 4: CONSTRAINT a: "},
        {"var.theory", ab + "CONSTRAINT a = FACTOR b height\n", refused, "\nline 4: CONSTRAINT a: "},
        {"ref.theory", ab + "CONSTRAINT a = FACTOR c 1\n", refused, "'c' is no parameter"},
        {"self.theory", ab + "CONSTRAINT a = FACTOR a 1\n", refused,
         "CONSTRAINT a: FACTOR refers to its own parameter"},
        {"self2.theory", ab + "CONSTRAINT a2 = SUM a2 1\n", refused,
         "CONSTRAINT a2: SUM refers to its own parameter"},
        {"chain.theory", ab + "CONSTRAINT a = FACTOR b 1\nCONSTRAINT b = DELTA b1 0\n", refused,
         "\nline 4: CONSTRAINT a: its reference b is tied itself (line 5)"},
        {"chain2.theory", ab + "CONSTRAINT a = FACTOR b1 1\nCONSTRAINT b1 = DELTA a2 0\n", refused,
         "its reference b1 is tied itself (line 5)"},
        {"ignored.theory", ab + "CONSTRAINT a = SUM b 1\nCONSTRAINT b3 = IGNORE\n", refused,
         "its reference b is ignored (line 5)"},
        {"noestimate.theory", "PARAMETERS = a\nFUNCTION = a\nCONSTRAINT a = FIXED\n", refused,
         "\nline 3: CONSTRAINT lines need an ESTIMATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder rec;
        DravikCore core(nullptr, rec.box());
        quarvel::OutputCapture out;
        const std::string path = write(c.file, c.text);
        EXPECT_EQ(core.importfun(path), c.box.empty() ? 0 : 1);
        if (c.box.empty()) {
            EXPECT_TRUE(rec.boxes.empty()) << rec.boxes[0];
            EXPECT_EQ(core.theory_list().size(), 15u);
            const std::vector<std::string> said = out.lines();
            EXPECT_EQ(said, c.detail.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Warning: theory file " + path + ", " + c.detail});
            continue;
        }
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].rfind(c.box, 0), 0u) << rec.boxes[0];
        EXPECT_NE(rec.boxes[0].find(c.detail), std::string::npos) << rec.boxes[0];
        if (c.box.find("importing") != std::string::npos) {
            EXPECT_NE(rec.boxes[0].find(path), std::string::npos);
        }
        EXPECT_EQ(core.theory_list().size(), 14u);
        EXPECT_TRUE(out.lines().empty());
    }
    Recorder rec;
    DravikCore core(nullptr, rec.box());
    EXPECT_EQ(core.importfun((dir / "missing.theory").string()), 1);
    EXPECT_NE(rec.boxes[0].find("missing.theory"), std::string::npos);
}

// Every theory file shipped with the sources loads, the older ones unchanged.
TEST(UserTheoryShipped, EveryFileLoads) {
    const std::filesystem::path root(QUARVEL_SOURCE_DIR);
    std::size_t seen = 0;
    for (const char* folder : {"bench/fit/theories", "tests/fuzz/seeds/theory", "examples/theories"}) {
        for (const auto& f : std::filesystem::directory_iterator(root / folder)) {
            if (f.path().filename().string().rfind("broken", 0) == 0) continue;
            SCOPED_TRACE(f.path().string());
            Recorder rec;
            DravikCore core(nullptr, rec.box());
            quarvel::OutputCapture out;
            EXPECT_EQ(core.importfun(f.path().string()), 0) << (rec.boxes.empty() ? "" : rec.boxes[0]);
            ++seen;
        }
    }
    EXPECT_GT(seen, 30u);
}

// A Gaussian written in a theory file, estimated from the peak search alone, against the
// built-in Gaussians with the same constraints: the same table, the same fit.
TEST_F(UserTheoryFiles, TwoPeaksEstimatedFromTheFileFitAsTheBuiltInGaussians) {
    const std::vector<double> x = grid(0, 199, 200);
    std::vector<double> y = dravikfuns::gauss(std::vector<double>{80, 60, 10, 50, 140, 16}, x);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.8);
    for (std::size_t k = 0; k < x.size(); ++k) y[k] += 20 + 0.05 * x[k] + noise(rng);
    const std::string head = "THEORY = Gaussian by hand\nPARAMETERS = H P W\n"
                             "FUNCTION = H * exp(-4 * ln(2) * ((x - P) / W)^2)\n"
                             "ESTIMATE = peak_height, peak_position, peak_fwhm\n";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, long long>> flags;
        std::string lines;
    } cases[] = {
        {"free widths, bounded positions",
         {{"SameFwhmFlag", 0}, {"HeightAreaFlag", 1}, {"PositionFlag", 1}},
         "CONSTRAINT H = POSITIVE\nCONSTRAINT P = QUOTED xmin xmax\nCONSTRAINT W = POSITIVE\n"},
        // The first peak is the larger: the built-in ties the other width to it.
        {"one width", {}, "CONSTRAINT W = FACTOR W1 1.0\nCONSTRAINT W1 = POSITIVE\n"},
        {"no constraints", {{"NoConstrainsFlag", 1}, {"PositionFlag", 1}}, "CONSTRAINT P = QUOTED xmin, xmax\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FitConfig cfg = dravik_defaults();
        for (const auto& [key, v] : c.flags) cfg[key] = v;
        DravikCore builtin = make_core(cfg);
        builtin.pretreat(x, y);
        const EstimateResult be = builtin.estimate();
        ASSERT_EQ(be.rows.size(), 8u);  // two peaks found

        DravikCore user = make_core(cfg);
        ASSERT_EQ(user.importfun(write("gaussians.theory", head + c.lines)), 0);
        user.select_theory("Gaussian by hand");
        user.pretreat(x, y);
        const EstimateResult ue = user.estimate();
        EXPECT_EQ(ue.names, (std::vector<std::string>{"Constant", "Slope", "H1", "P1", "W1", "H2", "P2", "W2"}));
        ASSERT_EQ(ue.rows.size(), be.rows.size());
        for (std::size_t r = 0; r < be.rows.size(); ++r) {
            SCOPED_TRACE(be.names[r]);
            EXPECT_EQ(ue.rows[r].value, be.rows[r].value);
            EXPECT_EQ(ue.rows[r].group, be.rows[r].group);
            EXPECT_EQ(ue.rows[r].constraint, be.rows[r].constraint);
            EXPECT_EQ(ue.rows[r].cons1, be.rows[r].cons1);
            EXPECT_EQ(ue.rows[r].cons2, be.rows[r].cons2);
        }
        const FitOutcome bf = builtin.startfit(be.names, be.rows, 0);
        const FitOutcome uf = user.startfit(ue.names, ue.rows, 0);
        EXPECT_NEAR(uf.chisq, bf.chisq, 1e-6 * bf.chisq);
        for (std::size_t r = 0; r < bf.values.size(); ++r)
            EXPECT_NEAR(uf.values[r], bf.values[r], 1e-5 * (1 + std::abs(bf.values[r]))) << be.names[r];
        EXPECT_NEAR(uf.values[3], 60, 0.2);
        EXPECT_NEAR(uf.values[6], 140, 0.5);
    }
}

// What a per-peak estimate sees and the rows its constraint lines give, on three peaks over a
// line (the middle one largest).
TEST_F(UserTheoryFiles, PerPeakNamesAndConstraintRows) {
    const std::string path = write("probe.theory",
                                   "THEORY = Probe\nPARAMETERS = A B C D\nFUNCTION = A + B + C + D + x\n"
                                   "ESTIMATE = peak_number, npeaks * 10 + yscaling, peak_bkg, bkg_mean\n"
                                   "CONSTRAINT A = FIXED\n"
                                   "CONSTRAINT B = QUOTED peak_position + 1, peak_position - 1\n"
                                   "CONSTRAINT C = DELTA A, peak_height\n"
                                   "CONSTRAINT D = FACTOR D3 2\n"
                                   "CONSTRAINT D2 = SUM A1 1\n");
    const ThreePeaks t;
    FitConfig cfg = dravik_defaults();
    cfg["Yscaling"] = 2.0;
    DravikCore core = make_core(cfg);
    ASSERT_EQ(core.importfun(path), 0);
    core.select_theory("Probe");
    core.pretreat(t.x, t.y);
    const EstimateResult e = core.estimate();
    ASSERT_EQ(e.rows.size(), 2u + 12u);
    const std::vector<double>& strip = core.strip();
    const double mean = std::accumulate(strip.begin(), strip.end(), 0.0) / static_cast<double>(strip.size());
    const Estimate peaks = core.estimate_gauss(core.xdata(), core.ydata(), strip, 2.0);
    ASSERT_EQ(peaks.values.size(), 9u);
    for (std::size_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        const ParameterRow* r = &e.rows[2 + 4 * g];
        const double pos = peaks.values[3 * g + 1];
        EXPECT_EQ(r[0].value, static_cast<double>(g + 1));
        EXPECT_EQ(r[1].value, 32.0);
        EXPECT_EQ(r[2].value, strip[static_cast<std::size_t>(std::lround(pos))]);  // x is 0, 1, 2, ...
        EXPECT_EQ(r[3].value, mean);
        EXPECT_EQ(r[0].constraint, "FIXED");
        EXPECT_EQ(r[1].constraint, "QUOTED");
        EXPECT_EQ(r[1].cons1, pos - 1);  // ordered
        EXPECT_EQ(r[1].cons2, pos + 1);
        EXPECT_EQ(r[2].constraint, "DELTA");
        EXPECT_EQ(r[2].cons1, 2.0 + 4 * g);  // A of the same group, after 2 background rows
        EXPECT_EQ(r[2].cons2, peaks.values[3 * g]);
    }
    const ParameterRow* d = &e.rows[2 + 3];
    EXPECT_EQ(d[0].constraint, "FACTOR");  // D1 tied to D3
    EXPECT_EQ(d[0].cons1, 2.0 + 11);
    EXPECT_EQ(d[0].cons2, 2.0);
    EXPECT_EQ(d[4].constraint, "SUM");  // D2: its own line
    EXPECT_EQ(d[4].cons1, 2.0);
    EXPECT_EQ(d[8].constraint, "FREE");  // D3 anchors the ties
    EXPECT_EQ(d[8].cons1, 0.0);

    // Two peaks in the fit range: D3 is missing, so no D is tied to it.
    core.pretreat(t.x, t.y, {}, 0.0, 190.0);
    const EstimateResult two = core.estimate();
    ASSERT_EQ(two.rows.size(), 2u + 8u);
    EXPECT_EQ(two.rows[2 + 3].constraint, "FREE");
    EXPECT_EQ(two.rows[2 + 7].constraint, "SUM");

    // Without constraints every theory row is FREE; the background's stay as they are.
    core.fitconfig()["NoConstrainsFlag"] = 1LL;
    core.set_background(3);
    const EstimateResult free = core.estimate();
    EXPECT_EQ(free.rows[0].constraint, "FIXED");
    for (std::size_t r = 2; r < free.rows.size(); ++r) EXPECT_EQ(free.rows[r].constraint, "FREE") << free.names[r];

    // No peak found on four points: one group from the curve statistics.
    core.pretreat(std::vector<double>{0, 1, 2, 3}, std::vector<double>{1, 5, 2, 1});
    EXPECT_EQ(core.estimate().rows.size(), 2u + 4u);
}

// A start value or bound that is no number stops the estimate with the file and the line.
TEST_F(UserTheoryFiles, EstimateErrorsNameTheFileAndLine) {
    const ThreePeaks t;
    struct Case {
        std::string lines, message;
    } cases[] = {
        {"ESTIMATE = peak_height, 1 / (peak_number - 2)\n", ", line 3: ESTIMATE gives inf for b at peak 2"},
        {"ESTIMATE = peak_height, 1\nCONSTRAINT b = QUOTED 0, sqrt(-peak_number)\n",
         ", line 4: CONSTRAINT b second bound gives nan at peak 1"},
        {"ESTIMATE = peak, 0 / 0\n", ", line 3: ESTIMATE gives nan for b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string path = write("bad.theory", "PARAMETERS = a b\nFUNCTION = a + b*x\n" + c.lines);
        DravikCore core;
        ASSERT_EQ(core.importfun(path), 0);
        core.select_theory(path);
        core.pretreat(t.x, t.y);
        try {
            core.estimate();
            ADD_FAILURE() << "no error";
        } catch (const EstimateError& e) {
            EXPECT_EQ(std::string(e.what()), path + c.message);
        }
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

// The exact derivatives handed to the engine give the curvature matrix and gradient of the
// difference quotients, for every built-in theory over every background that has
// parameters to fit, with a tied width and with ignored entries.
TEST(DravikCore, ExactDerivativesGiveTheCurvatureOfDifferenceQuotients) {
    const auto x = grid(-10, 30, 81);
    struct Theory {
        const char* name;
        std::vector<double> groups;  // two groups
    } theories[] = {
        {"Background & Gaussians", {30, 4, 8, 80, 16, 5}},
        {"Background & Lorentz", {30, 4, 8, 80, 16, 5}},
        {"Back. Area Gaussians", {300, 4, 8, 800, 16, 5}},
        {"Back. Area Lorentz", {300, 4, 8, 800, 16, 5}},
        {"Pseudo-Voigt Line", {30, 4, 8, 0.3, 80, 16, 5, 0.7}},
        {"Area Pseudo-Voigt", {300, 4, 8, 0.3, 800, 16, 5, 0.7}},
        {"Back. & Step Down", {30, 4, 6, 10, 20, 3}},
        {"Back. & Step Up", {30, 4, 6, 10, 20, 3}},
        {"Back. & Slit", {30, 4, 12, 2, 10, 20, 6, 1.5}},
    };
    struct Bkg {
        int index;
        std::vector<double> values;
    } bkgs[] = {{0, {10}}, {1, {10, 0.5}}, {2, {10, -0.03}}, {4, {}}};
    // Constraint tables on top of all-free: the second group's width tied to the first's,
    // and the second group's height ignored.
    enum Variant { AllFree, TiedWidth, IgnoredHeight };
    for (const auto& th : theories) {
        for (const auto& b : bkgs) {
            for (const Variant v : {AllFree, TiedWidth, IgnoredHeight}) {
                SCOPED_TRACE(std::string(th.name) + ", background " + std::to_string(b.index) + ", variant " +
                             std::to_string(v));
                DravikCore core;
                core.select_theory(th.name);
                core.set_background(b.index);
                std::vector<double> p = b.values;
                p.insert(p.end(), th.groups.begin(), th.groups.end());
                const std::size_t nb = b.values.size(), nu = th.groups.size() / 2;
                Constraints cons(p.size());
                if (v == TiedWidth) cons[nb + nu + 2] = Constraint{CFACTOR, static_cast<double>(nb + 2), 0.7};
                if (v == IgnoredHeight) cons[nb + nu] = Constraint{CIGNORED};
                std::vector<bool> ignored(p.size(), false);
                for (std::size_t i = 0; i < p.size(); ++i) ignored[i] = cons[i].code == CIGNORED;
                core.pretreat(x, std::vector<double>(x.size(), 1.0));
                const Model m = core.model(ignored);
                const ModelDeriv d = core.model_deriv(ignored, cons);
                ASSERT_TRUE(d);
                std::vector<double> y(x.size());
                m(p, x, y);  // data near the model, so that beta is not dominated by the offset
                for (std::size_t k = 0; k < y.size(); ++k) y[k] += (k % 3 == 0 ? 0.5 : -0.25);
                const std::vector<double> w(x.size(), 1.0);
                const AlphaBeta num = ChisqAlphaBeta(m, p, x, y, w, cons);
                const AlphaBeta exact = ChisqAlphaBeta(m, p, x, y, w, cons, d);
                ASSERT_EQ(num.nfree, exact.nfree);
                EXPECT_TRUE(exact.alpha.isApprox(num.alpha, 1e-6)) << exact.alpha << "\nvs\n" << num.alpha;
                EXPECT_TRUE(exact.beta.isApprox(num.beta, 1e-5)) << exact.beta << "\nvs\n" << num.beta;
            }
        }
    }
}

// Exact derivatives are used where every fitted parameter has one: not for a theory file,
// not for an Internal background whose parameters are set free.
TEST(DravikCore, WhereExactDerivativesAreUsed) {
    ThreePeaks d;
    DravikCore core;
    core.pretreat(d.x, d.y);
    const EstimateResult e = core.estimate();
    EXPECT_TRUE(core.startfit(e.names, e.rows, 0).exact_derivatives);
    core.set_background(3);
    const EstimateResult internal = core.estimate();
    ASSERT_EQ(internal.rows[0].constraint, "FIXED");
    EXPECT_TRUE(core.startfit(internal.names, internal.rows, 0).exact_derivatives);
    std::vector<bool> none(internal.rows.size(), false);
    EXPECT_FALSE(core.model_deriv(none, Constraints(internal.rows.size())));

    const auto dir = std::filesystem::temp_directory_path() / ("quarvel_deriv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "peak.theory";
    std::ofstream(file) << "THEORY = My Peak\nPARAMETERS = h p f\nFUNCTION = h * exp(-(x - p)^2 / f^2)\n";
    ASSERT_EQ(core.importfun(file.string()), 0);
    core.select_theory("My Peak");
    core.set_background(1);
    EXPECT_FALSE(core.model_deriv(std::vector<bool>(5, false), Constraints(5)));
    std::filesystem::remove_all(dir);
}

// With ConvergeFlag the fit runs until no step lowers chi-square, and says so.
TEST(DravikCore, ConvergeFlagFitsToTheMinimum) {
    ThreePeaks d;
    DravikCore core;
    core.pretreat(d.x, d.y);
    const EstimateResult e = core.estimate();
    const FitOutcome dflt = core.startfit(e.names, e.rows, 0);
    core.fitconfig()["ConvergeFlag"] = 1LL;
    const FitOutcome conv = core.startfit(e.names, e.rows, 0);
    EXPECT_NE(conv.convergence.reason, StopReason::Budget);
    EXPECT_TRUE(conv.convergence.all_points);
    EXPECT_EQ(conv.convergence.points, d.x.size());
    // The default rule met on the even points goes on over every point.
    EXPECT_TRUE(dflt.convergence.all_points);
    EXPECT_LT(conv.convergence.evaluations, 200);
    // Nothing is left to gain: a second run from the result moves chi-square by rounding only.
    std::vector<ParameterRow> again = e.rows;
    for (std::size_t i = 0; i < again.size(); ++i) again[i].value = conv.values[i];
    const FitOutcome more = core.startfit(e.names, again, 0);
    EXPECT_NEAR(more.chisq, conv.chisq, 1e-10 * conv.chisq);
    // The scaled column is sigma * sqrt(reduced chi-square), for tied parameters too.
    for (std::size_t i = 0; i < conv.sigma.size(); ++i) {
        EXPECT_NEAR(conv.sigma_scaled[i], conv.sigma[i] * std::sqrt(conv.chisq), 1e-12 * conv.sigma[i]);
    }
}

// The import box keeps its message exactly on the first line and gives the reason on one more.
TEST_F(UserTheoryFiles, ImportBoxKeepsItsTextAndGivesTheReasonOnASecondLine) {
    const std::string exact = write("exact.theory", "PARAMETERS = a\nFUNCTION = a * (x +\n");
    Recorder second;
    DravikCore other(nullptr, second.box());
    other.importfun(exact);
    ASSERT_EQ(second.boxes.size(), 1u);
    const auto nl = second.boxes[0].find('\n');
    EXPECT_EQ(second.boxes[0].substr(0, nl), "Error|Error importing module " + exact);
    EXPECT_EQ(second.boxes[0].find('\n', nl + 1), std::string::npos) << "one line of reason";
}

namespace {

// The first and last columns of scan `number` of a SPEC file (x and y as a file page first
// shows them), empty when the file is absent.
std::pair<std::vector<double>, std::vector<double>> spec_scan(const std::filesystem::path& file, int number) {
    std::ifstream in(file);
    std::vector<double> x, y;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#S ", 0) == 0) {
            if (inside) break;
            inside = std::stoi(line.substr(3)) == number;
            continue;
        }
        if (!inside || line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<double> v;
        for (std::string w; words >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
        if (v.size() < 2) continue;
        x.push_back(v.front());
        y.push_back(v.back());
    }
    return {x, y};
}

// Fits that must end within their budget, each of them once a fit that never ended: scans of
// an elapsed-time counter (a ramp without a peak) fitted with a Gaussian over a line. The
// peak withers step after step, lambda fell below the smallest double after some 325
// accepted steps, and a refused trial then multiplied 0 by 10 for ever. The first rows run
// on the fixture (one such scan); scan 167 of the corpus's file is another.
TEST(DravikCore, FitsOfARampWithoutAPeakEndWithinTheirBudget) {
    const char* env = std::getenv("QUARVEL_CORPUS_DIR");  // a corpus elsewhere than beside the tree
    const auto file = std::filesystem::path(env ? env : QUARVEL_CORPUS_DIR) / "spec/spec2nexus/spec_from_spock.spc";
    // A clock read as a counter: elapsed time growing by 6.85 s a point, give or take the
    // 0.15 s a real count's dead time varies, and no peak. Made here so the row needs no file.
    const auto fixture = [] {
        std::mt19937 gen(159);
        std::vector<double> x, y;
        double t = 5.0;
        for (int i = 0; i <= 70; ++i) {
            x.push_back(i);
            y.push_back(t);
            t += 6.85 + 0.15 * (double(gen()) / double(std::mt19937::max()) - 0.5);
        }
        return std::pair{x, y};
    };
    struct Case {
        int scan;  // 0: the fixture
        bool converge;
        int maxiter;
        double deltachi;
    } cases[] = {
        {0, true, 100, 0.01}, {0, false, 700, 0.0}, {0, false, 600, 0.0}, {0, false, 100, 0.01}, {167, true, 100, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.scan ? "scan " + std::to_string(c.scan) : std::string("the fixture")) +
                     (c.converge ? ", to convergence" : "") + ", maxiter " + std::to_string(c.maxiter));
        if (c.scan && !std::filesystem::exists(file)) continue;  // no SPEC corpus
        const auto [x, y] = c.scan ? spec_scan(file, c.scan) : fixture();
        ASSERT_EQ(x.size(), 71u);
        DravikCore core;
        core.pretreat(x, y);
        if (c.converge) core.fitconfig()["ConvergeFlag"] = 1LL;
        const EstimateResult e = core.estimate();
        const FitOutcome f = core.startfit(e.names, e.rows, 0, c.maxiter, c.deltachi);
        EXPECT_LE(f.convergence.evaluations, c.converge ? kConvergeMaxiter : c.maxiter);
        for (double v : f.values) EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(f.chisq));
    }
}

// The budget of a fit to convergence is what a slow but sound descent needs: NIST MGH10's
// model over its x grid, y made from its certified values, from NIST's first start (a
// curved valley some 6000 evaluations long). The default budget ends it far away.
TEST_F(UserTheoryFiles, FitToConvergenceHasTheBudgetOfASlowDescent) {
    const std::string path = write("mgh10.theory", "THEORY = MGH10\nPARAMETERS = b1 b2 b3\n"
                                                   "FUNCTION = b1 * exp(b2 / (x + b3))\n");
    const std::vector<double> truth = {5.6096364710e-03, 6.1813463463e+03, 3.4522363462e+02};
    std::vector<double> x, y;
    for (int k = 0; k < 16; ++k) {
        x.push_back(50.0 + 5.0 * k);
        y.push_back(truth[0] * std::exp(truth[1] / (x.back() + truth[2])));
    }
    DravikCore core;
    ASSERT_EQ(core.importfun(path), 0);
    core.select_theory("MGH10");
    core.set_background(4);
    core.pretreat(x, y);
    std::vector<ParameterRow> rows;
    for (double v : {2.0, 400000.0, 25000.0}) rows.push_back({v, 1, "FREE", 0, 0});
    const std::vector<std::string> names = {"b11", "b21", "b31"};
    const FitOutcome dflt = core.startfit(names, rows, 0);
    EXPECT_NE(dflt.convergence.reason, StopReason::Settled);
    core.fitconfig()["ConvergeFlag"] = 1LL;
    const FitOutcome conv = core.startfit(names, rows, 0);
    EXPECT_NE(conv.convergence.reason, StopReason::Budget) << conv.convergence.evaluations;
    EXPECT_GT(conv.convergence.evaluations, 1000);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(conv.values[i], truth[i], 1e-3 * truth[i]) << names[i];
    EXPECT_FALSE(conv.convergence.short_of_minimum);
}

// Curves that cannot be fitted fail with what is wrong with the data, at the estimate and at
// the fit, rather than with a singular matrix or a model that is not finite.
TEST(DravikCore, CurvesThatCannotBeFittedSayWhatIsWrongWithTheData) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        std::string estimate;  // message of the estimate
        std::string fit;       // message of a fit from 5 free start values
    } cases[] = {
        {"constant X", {2, 2, 2, 2, 2, 2, 2}, {1, 5, 9, 4, 1, 2, 3}, "X does not vary", "X does not vary"},
        {"one point", {1}, {5}, "1 point for 5 free parameters", "1 point for 5 free parameters"},
        {"three points", {1, 2, 3}, {1, 5, 1}, "3 points for 5 free parameters", "3 points for 5 free parameters"},
        {"all zero", grid(0, 10, 20), std::vector<double>(20, 0.0), "Y is zero everywhere: no peak to fit",
         "Y is zero everywhere: no peak to fit"},
        {"flat", grid(0, 10, 20), std::vector<double>(20, 7.5), "Y is flat: no peak to fit",
         "Y is flat: no peak to fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DravikCore core;
        core.pretreat(c.x, c.y);
        try {
            core.estimate();
            ADD_FAILURE() << "the estimate did not fail";
        } catch (const EstimateError& e) {
            EXPECT_EQ(std::string(e.what()), c.estimate);
        }
        std::vector<ParameterRow> rows;
        for (double v : {0.0, 0.0, 1.0, 1.0, 1.0}) rows.push_back({v, 0, "FREE", 0, 0});
        try {
            core.startfit(core.final_theory(), rows, 0);
            ADD_FAILURE() << "the fit did not fail";
        } catch (const FitError& e) {
            EXPECT_EQ(std::string(e.what()), c.fit);
        }
    }
}

}  // namespace

namespace {

// The new peak shapes from the menu: estimated from their own curve over a line and fitted
// to convergence with their exact derivatives, they come back to the curve's parameters.
TEST(DravikCore, VoigtPearsonAndSplitPseudoVoigtEstimateAndFitTheirOwnCurve) {
    const auto x = grid(0, 100, 301);
    struct Case {
        const char* theory;
        std::vector<double> truth;
    } cases[] = {
        {"Voigt Line", {400, 45, 4, 3}},
        {"Area Voigt", {4000, 45, 4, 3}},
        {"Pearson VII", {400, 45, 6, 2.2}},
        {"Split Pseudo-Voigt", {400, 45, 4, 9, 0.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theory);
        DravikCore core;
        core.select_theory(c.theory);
        std::vector<double> p = {10.0, 0.05};
        p.insert(p.end(), c.truth.begin(), c.truth.end());
        std::vector<double> y = core.fit_fun0(p, x);
        for (std::size_t k = 0; k < y.size(); ++k) y[k] += 0.5 * std::sin(3.1 * static_cast<double>(k));
        core.pretreat(x, y);
        core.fitconfig()["ConvergeFlag"] = 1LL;
        const EstimateResult e = core.estimate();
        ASSERT_EQ(e.rows.size(), p.size());
        EXPECT_EQ(e.names, core.final_theory());
        const FitOutcome f = core.startfit(e.names, e.rows, 0);
        EXPECT_TRUE(f.exact_derivatives);
        EXPECT_FALSE(f.convergence.short_of_minimum);
        for (std::size_t i = 2; i < p.size(); ++i) EXPECT_NEAR(f.values[i], p[i], 0.02 * std::abs(p[i])) << e.names[i];
    }
}

// A theory file may call the built-in shapes: voigt(x, ...) gives the built-in Voigt's curve.
TEST_F(UserTheoryFiles, TheoryFilesCallTheBuiltInShapes) {
    const std::string path = write("shapes.theory",
                                   "THEORY = Shapes\nPARAMETERS = H P G L M E\n"
                                   "FUNCTION = voigt(x, H, P, G, L) + avoigt(x, H, P, G, L) + pearson7(x, H, P, G, M)"
                                   " + spvoigt(x, H, P, G, L, E)\n");
    DravikCore core;
    ASSERT_EQ(core.importfun(path), 0);
    core.select_theory("Shapes");
    core.set_background(4);
    const auto x = grid(-5, 5, 41);
    const std::vector<double> p = {3.0, 0.5, 1.2, 0.7, 2.5, 0.3};
    const std::vector<double> got = core.fit_fun0(p, x);
    const std::vector<double> v = dravikfuns::voigt(std::vector<double>{3.0, 0.5, 1.2, 0.7}, x),
                              a = dravikfuns::avoigt(std::vector<double>{3.0, 0.5, 1.2, 0.7}, x),
                              m = dravikfuns::pearson7(std::vector<double>{3.0, 0.5, 1.2, 2.5}, x),
                              s = dravikfuns::spvoigt(std::vector<double>{3.0, 0.5, 1.2, 0.7, 0.3}, x);
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(got[k], v[k] + a[k] + m[k] + s[k], 1e-12) << x[k];
}

}  // namespace

namespace {

// The peak estimate leaves a glitch of one point out: a found peak must be wider than one
// point at half its height. Poisson-like scatter over a flat background of 50.
TEST(DravikCore, TheEstimateLeavesOnePointGlitchesOut) {
    struct Case {
        const char* name;
        std::vector<double> peaks;  // height, position, fwhm per peak
        std::vector<std::pair<std::size_t, double>> glitches;  // point, added counts
    };
    const Case cases[] = {
        {"one-point glitch beside a peak", {1000, 60, 10}, {{150, 400}}},
        {"glitches beside two peaks", {1000, 60, 10, 500, 140, 10}, {{20, 300}, {100, 500}}},
        {"two peaks apart", {1000, 60, 10, 500, 140, 10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> x = grid(0, 200, 201);
        std::vector<double> y = dravikfuns::gauss(c.peaks, x);
        std::mt19937 rng(7);
        for (double& v : y) v = std::round(v + 50 + std::normal_distribution<double>(0.0, std::sqrt(v + 50))(rng));
        for (const auto& [k, add] : c.glitches) y[k] += add;
        DravikCore core = make_core();
        core.set_background(0);
        core.pretreat(x, y);
        const EstimateResult e = core.estimate();
        const std::size_t found = (e.rows.size() - 1) / 3;
        EXPECT_EQ(found, c.peaks.size() / 3);
        if (found != c.peaks.size() / 3) continue;
        // Each true peak has an estimated one near it, in order of position.
        std::vector<std::pair<double, double>> est, truth;
        for (std::size_t p = 0; p < found; ++p) est.push_back({e.rows[1 + 3 * p + 1].value, e.rows[1 + 3 * p].value});
        for (std::size_t p = 0; p < found; ++p) truth.push_back({c.peaks[3 * p + 1], c.peaks[3 * p]});
        std::sort(est.begin(), est.end());
        std::sort(truth.begin(), truth.end());
        for (std::size_t p = 0; p < found; ++p) {
            EXPECT_NEAR(est[p].first, truth[p].first, 0.25 * c.peaks[2]) << "peak " << p;
            EXPECT_NEAR(est[p].second, truth[p].second, 0.3 * truth[p].second) << "peak " << p;
        }
    }
}

}  // namespace
