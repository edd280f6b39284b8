// The parameter table's rules without a window: group-wide IGNORE and FREE, ADD, limits,
// ties, the rows a fit reads, and the result texts.
#include "fit/FitReport.hpp"
#include "fit/ParameterTable.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "base/Output.hpp"

namespace quarvel::fit {
namespace {

// A background and two peaks: Constant (group 0), Height1..FWHM1 (1), Height2..FWHM2 (2).
struct TwoPeaks {
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"Constant", "Height1", "Position1", "FWHM1", "Height2", "Position2", "FWHM2"});
    // Declared after names, so names is already built when the table is constructed from it; the
    // table keeps the same shared list, which is why ADD grows names itself.
    ParameterTable table{names};
    // Every question the table put to the asker, in order, so a test can check whether and how it
    // was asked.
    std::vector<ParameterQuestion> asked;
    // What the asker returns; an empty optional plays the part of a cancelled dialog.
    std::optional<std::pair<std::string, std::string>> answer;
    // The lambda captures this, so a copy of TwoPeaks would still record into and answer from the
    // original; each test uses its own unmoved instance.
    ParameterAsker ask = [this](const ParameterQuestion& q) {
        asked.push_back(q);
        return answer;
    };
    TwoPeaks() {
        // Estimates run 1 to 7 by position; group (i+2)/3 gives Constant group 0, rows 1 to 3
        // group 1 and rows 4 to 6 group 2, e.g. Height1 gets estimate 2 and group 1.
        for (std::size_t i = 0; i < names->size(); ++i)
            table.configure((*names)[i], {.estimate = double(i + 1), .group = int((i + 2) / 3)});
    }
    // The code of every row in table order, for comparing whole tables at once.
    std::vector<std::string> codes() const {
        std::vector<std::string> c;
        for (const auto& n : table.names()) c.push_back(table.record(n).code);
        return c;
    }
};

TEST(ParameterTable, IgnoreTakesTheWholeGroupAnotherLastingCodeFreesIt) {
    TwoPeaks t;
    // IGNORE on one member spreads to all three rows of group 1; the background and group 2 stay
    // FREE.
    t.table.choose("Position1", "IGNORE", t.ask);
    EXPECT_EQ(t.codes(), (std::vector<std::string>{"FREE", "IGNORE", "IGNORE", "IGNORE", "FREE", "FREE", "FREE"}));
    // A lasting code on one row of the ignored group takes only that row and frees its two group
    // members.
    t.table.choose("FWHM1", "POSITIVE", t.ask);
    EXPECT_EQ(t.codes(), (std::vector<std::string>{"FREE", "FREE", "FREE", "POSITIVE", "FREE", "FREE", "FREE"}));
    t.table.choose("Height2", "IGNORE", t.ask);
    t.table.choose("Height1", "FIXED", t.ask);  // another group's IGNORE stays
    EXPECT_EQ(t.codes(), (std::vector<std::string>{"FREE", "FIXED", "FREE", "POSITIVE", "IGNORE", "IGNORE", "IGNORE"}));
    // None of IGNORE, POSITIVE or FIXED needs an answer, so the asker was never called.
    EXPECT_TRUE(t.asked.empty());
}

TEST(ParameterTable, AddOnBackgroundOnPeakAndOnIgnoredPeak) {
    TwoPeaks t;
    t.table.configure("Constant", {.code = "POSITIVE"});
    // ADD on the background (group 0) returns false, adds no rows and resets the chosen row to
    // FREE, even from POSITIVE.
    EXPECT_FALSE(t.table.choose("Constant", "ADD", t.ask));
    EXPECT_EQ(t.table.record("Constant").code, "FREE");
    EXPECT_EQ(t.table.size(), 7u);

    t.table.choose("Height2", "IGNORE", t.ask);
    // ADD from a row of an ignored peak returns true and leaves that row IGNORE.
    EXPECT_TRUE(t.table.choose("Position2", "ADD", t.ask));
    EXPECT_EQ(t.table.record("Position2").code, "IGNORE");
    ASSERT_EQ(t.names->size(), 10u);  // the shared list grew with the table
    // New rows take the next peak number after the existing groups: 3 here, named Height3,
    // Position3, FWHM3.
    EXPECT_EQ(std::vector<std::string>(t.names->begin() + 7, t.names->end()),
              (std::vector<std::string>{"Height3", "Position3", "FWHM3"}));
    for (const char* n : {"Height3", "Position3", "FWHM3"}) {
        EXPECT_EQ(t.table.record(n).code, "FREE");
        EXPECT_EQ(t.table.record(n).group, 3);
        // Added rows start at 0 rather than at an estimate.
        EXPECT_EQ(t.table.row(n).value, 0.0);
    }
    t.table.choose("FWHM1", "ADD", t.ask);  // a free group: the chosen row is FREE, group 4
    EXPECT_EQ(t.table.record("FWHM1").code, "FREE");
    // The next ADD numbers the new peak 4 and appends its rows at the end of the shared list.
    EXPECT_EQ(t.names->back(), "FWHM4");
}

TEST(ParameterTable, LimitsAreOrderedAndCancelKeepsThem) {
    TwoPeaks t;
    // Limits given high first, to show they are stored ordered.
    t.answer = {{"10", "9"}};
    t.table.choose("Position1", "QUOTED", t.ask);
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(t.asked[0].title, "Position1");
    EXPECT_EQ(t.asked[0].label1, "1st limit");
    EXPECT_EQ(t.asked[0].label2, "2nd limit");
    // A limits question offers no list of rows, unlike a tie.
    EXPECT_TRUE(t.asked[0].options.empty());
    const auto& r = t.table.record("Position1");
    EXPECT_EQ(r.code, "QUOTED");
    // The answers 10 and 9 become cons1 9 and cons2 10, and the bounds vmin and vmax follow them.
    EXPECT_EQ(std::make_pair(r.cons1, r.cons2), std::make_pair(9.0, 10.0));
    EXPECT_EQ(std::make_pair(r.vmin, r.vmax), std::make_pair(9.0, 10.0));
    t.answer.reset();
    // A cancelled limits question keeps both the old limits and the code QUOTED.
    t.table.choose("Position1", "QUOTED", t.ask);
    EXPECT_EQ(std::make_pair(r.cons1, r.cons2), std::make_pair(9.0, 10.0));
    EXPECT_EQ(r.code, "QUOTED");
}

TEST(ParameterTable, TiesOfferFreeBoundedOrFixedRowsAndCancelFrees) {
    TwoPeaks t;
    // A row already tied by FACTOR is not offered as a partner.
    t.table.configure("Height1", {.code = "FACTOR"});
    t.table.choose("Height2", "IGNORE", t.ask);  // group 2 ignored: not a candidate
    t.table.configure("Height2", {.code = "FREE"});
    t.table.configure("Position2", {.code = "FREE"});
    // A tie answer is the partner row's name and the delta.
    t.answer = {{"FWHM1", "2.5"}};
    t.table.choose("FWHM2", "DELTA", t.ask);
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(t.asked[0].label2, "Delta");
    // Candidates come in table order and leave out the tied Height1 and FWHM2 itself.
    EXPECT_EQ(t.asked[0].options,
              (std::vector<std::string>{"Constant", "Position1", "FWHM1", "Height2", "Position2"}));
    const auto& r = t.table.record("FWHM2");
    // cons1 holds the partner's position in the names list: FWHM1 is index 3 (Constant 0, Height1
    // 1, Position1 2).
    EXPECT_EQ(r.cons1, 3.0);
    EXPECT_EQ(r.cons2, 2.5);
    EXPECT_EQ(r.relatedto, "FWHM1");
    // cget turns the code text into the engine's numeric CDELTA.
    EXPECT_EQ(t.table.cget("FWHM2").second.code, CDELTA);

    OutputCapture out;
    t.answer.reset();
    // Cancelling a tie, unlike cancelling limits, sets the row to FREE and prints a warning.
    t.table.choose("Position2", "SUM", t.ask);
    EXPECT_EQ(t.asked.back().label2, "Sum");
    EXPECT_EQ(t.table.record("Position2").code, "FREE");
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"WARNING parameter Position2 set to FREE"}));
}

TEST(ParameterTable, FactorWithASingleParameterAsksNothing) {
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Constant"});
    ParameterTable table(names);
    // Preset constraint values that must survive the choice.
    table.configure("Constant", {.cons1 = 4.0, .cons2 = 5.0});
    bool asked = false;
    table.choose("Constant", "FACTOR", [&](const ParameterQuestion&) {
        asked = true;
        return std::nullopt;
    });
    // With no other row to tie to, FACTOR is taken without putting a question, and cons1 and cons2
    // keep their old values.
    EXPECT_FALSE(asked);
    EXPECT_EQ(table.record("Constant").code, "FACTOR");
    EXPECT_EQ(table.record("Constant").cons1, 4.0);
    EXPECT_EQ(table.record("Constant").cons2, 5.0);
}

TEST(ParameterTable, NumbersThatAreNotNumbers) {
    TwoPeaks t;
    t.answer = {{"1", "ten"}};
    try {
        t.table.choose("Position1", "QUOTED", t.ask);
        FAIL();
    } catch (const FitInputError& e) {
        // The message names the field by its dialog label.
        EXPECT_STREQ(e.what(), "2nd limit must be a number");
    }
    // configure accepts any estimation text; the bad number surfaces only when rows() parses it.
    t.table.configure("FWHM1", {.estimation = "1.5x"});
    try {
        t.table.rows();
        FAIL();
    } catch (const FitInputError& e) {
        EXPECT_STREQ(e.what(), "start value of FWHM1 is not a number");
    }
    // Spaces around a number are accepted, trailing letters are not.
    t.table.configure("FWHM1", {.estimation = " 1.5 "});
    EXPECT_EQ(t.table.row("FWHM1").value, 1.5);
}

TEST(ParameterTable, CgetCodesForTheEngine) {
    TwoPeaks t;
    struct Case {
        std::string code;
        int number;
        double start, cons1;
    };
    // Start is Height1's estimate 2.0 except for IGNORE, which sends 0; cons1 passes the stored
    // 1.7 only for QUOTED and IGNORE, is 0 for FREE, POSITIVE and FIXED and 1.0 for the three
    // ties.
    for (const Case& c : std::vector<Case>{{"FREE", CFREE, 2.0, 0.0},
                                           {"POSITIVE", CPOSITIVE, 2.0, 0.0},
                                           {"QUOTED", CQUOTED, 2.0, 1.7},
                                           {"FIXED", CFIXED, 2.0, 0.0},
                                           {"FACTOR", CFACTOR, 2.0, 1.0},
                                           {"DELTA", CDELTA, 2.0, 1.0},
                                           {"SUM", CSUM, 2.0, 1.0},
                                           {"IGNORE", CIGNORED, 0.0, 1.7}}) {
        SCOPED_TRACE(c.code);
        // configure sets the code directly, so no group spreading or question happens between
        // cases.
        t.table.configure("Height1", {.code = c.code, .cons1 = 1.7, .cons2 = 3.0});
        const auto [start, cons] = t.table.cget("Height1");
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(cons.code, c.number);
        EXPECT_EQ(cons.cons1, c.cons1);
    }
}

TEST(ParameterTable, ProgramStartValuesReadBackExactly) {
    TwoPeaks t;
    // Fractions without an exact decimal form, many digits and extreme exponents must all read
    // back to the identical double.
    for (double v : {0.1, 1.0 / 3.0, 14.221312345678901, -2.5e-300, 6.02214076e23}) {
        t.table.configure("Height1", {.estimate = v});
        EXPECT_EQ(t.table.row("Height1").value, v);
    }
}

TEST(FitReport, ResultsPageLinesParseBackToTheTable) {
    TwoPeaks t;
    // A bounded row with limits 9 and 20, to check the constraint columns.
    t.table.configure("Position1", {.fitresult = 14.22131, .sigma = 0.000412, .code = "QUOTED", .cons1 = 9, .cons2 = 20});
    t.table.configure("FWHM2", {.fitresult = -3.5e-7, .sigma = 1e-9});
    const std::string text = fit_results_text("Gaussians", 1.23456, t.table);
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    // The chi-square 1.23456 is printed rounded to two decimals.
    EXPECT_EQ(line, "FIT Theory = Gaussians CHISQ =   1.23");
    std::getline(in, line);
    EXPECT_EQ(line, "Parameter   Estimation  Fit result    Sigma     Code    Min/Par  Max/Del/Fac");
    for (const auto& n : t.table.names()) {
        ASSERT_TRUE(std::getline(in, line));
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(0, 10), n + std::string(10 - n.size(), ' '));  // longest name 9, plus one
        std::istringstream words(line);
        std::string name, code;
        double start, fit, sigma, c1, c2;
        // Each row parses as seven whitespace-separated fields: name, start, fit, sigma, code and
        // two constraint values.
        words >> name >> start >> fit >> sigma >> code >> c1 >> c2;
        ASSERT_FALSE(words.fail());
        const auto& r = t.table.record(n);
        EXPECT_EQ(name, n);
        // The tolerance is relative, so a value of 0 must be printed as exactly 0; sigma is
        // allowed ten times the error.
        EXPECT_NEAR(start, t.table.row(n).value, 1e-4 * std::abs(t.table.row(n).value));
        EXPECT_NEAR(fit, r.fitresult, 1e-4 * std::abs(r.fitresult));
        EXPECT_NEAR(sigma, r.sigma, 1e-3 * std::abs(r.sigma));
        EXPECT_EQ(code, r.code);
        // Constraint values are compared exactly.
        EXPECT_EQ(c1, r.cons1);
        EXPECT_EQ(c2, r.cons2);
    }
    ASSERT_TRUE(std::getline(in, line));
    // One closing line explains the sigma column, and nothing follows it.
    EXPECT_EQ(line, "Sigma = sigma: the points weighted by their own errors");
    EXPECT_FALSE(std::getline(in, line));
    // Without a chi-square the header keeps the same first 32 characters.
    EXPECT_EQ(fit_results_text("Gaussians", std::nullopt, t.table).substr(0, 32), "FIT Theory = Gaussians CHISQ =  ");
}

TEST(FitReport, ResultBoxShowsTheTableNumbersOfParametersInUse) {
    TwoPeaks t;
    t.table.configure("Position1", {.fitresult = 14.2213, .sigma = 0.0004});
    t.table.choose("Height2", "IGNORE", t.ask);
    const std::string box = result_box_text("Gaussians", 1.5, t.table);
    // The box opens with the theory name and the reduced chi-square.
    EXPECT_NE(box.find("Gaussians\nReduced chi-square = 1.5\n"), std::string::npos);
    // A value and its sigma are joined by a plus-minus sign.
    EXPECT_NE(box.find("Position1 = 14.2213 \u00b1 0.0004"), std::string::npos);
    // Rows of an ignored group are left out of the box entirely.
    EXPECT_EQ(box.find("Height2"), std::string::npos);
}

TEST(FitReport, ConvergenceWarningNamesEveryReasonToDoubtTheMinimum) {
    struct Case {
        const char* what;
        StopReason reason;
        bool all_points;
        bool converge;
        std::optional<std::string> warning;
        bool short_of_minimum = false;
    };
    // Each case gives the stop reason, whether all points were used, whether the fit ran to
    // convergence, the warning expected (none when empty) and whether it stopped short of its
    // minimum.
    const Case cases[] = {
        {"short of the minimum", StopReason::DeltaChi, true, false, "Warning: the fit stopped before its minimum", true},
        {"short of the minimum after a fit to convergence", StopReason::Budget, true, true,
         "Warning: iteration budget used\nWarning: the fit stopped before its minimum", true},
        {"left the finite range", StopReason::NotFinite, true, true, "Warning: parameters left the finite range"},
        {"converged on deltachi", StopReason::DeltaChi, true, false, std::nullopt},
        {"settled", StopReason::Settled, true, true, std::nullopt},
        {"budget", StopReason::Budget, true, false, "Warning: iteration budget used"},
        {"budget, run to convergence", StopReason::Budget, true, true, "Warning: iteration budget used"},
        {"lambda", StopReason::Lambda, true, false, "Warning: lambda above 1000"},
        {"lambda is the end of a fit to convergence", StopReason::Lambda, true, true, std::nullopt},
        {"half the points", StopReason::DeltaChi, false, false, "Warning: chi-square over 15 of 30 points"},
        {"budget and half the points", StopReason::Budget, false, false,
         "Warning: iteration budget used\nWarning: chi-square over 15 of 30 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With 30 points in all, a fit over only 15 yields the warning "15 of 30 points".
        const Convergence conv{.evaluations = 3, .reason = c.reason, .all_points = c.all_points,
                               .points = c.all_points ? 30u : 15u, .short_of_minimum = c.short_of_minimum};
        EXPECT_EQ(convergence_warning(conv, 30, c.converge), c.warning);
    }
    TwoPeaks t;
    const std::string box = result_box_text("Gaussians", 1.5, t.table, "Warning: lambda above 1000");
    // A given warning comes right after the chi-square line, and the box starts with the theory
    // name.
    EXPECT_EQ(box.find("Gaussians\nReduced chi-square = 1.5\nWarning: lambda above 1000\n"), 0u);
}

}  // namespace
}  // namespace quarvel::fit
