#include "fit/Gefit.hpp"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quarvel::fit {

namespace {

const char* const kNames[] = {"FREE", "POSITIVE", "QUOTED", "FIXED", "FACTOR", "DELTA", "SUM", "IGNORE"};

bool is_tied(int code) { return code == CFACTOR || code == CDELTA || code == CSUM; }

struct Bounds {
    double a, b, A, B;
};
Bounds bounds_of(const Constraint& c) {
    const double a = std::min(c.cons1, c.cons2), b = std::max(c.cons1, c.cons2);
    return {a, b, 0.5 * (a + b), 0.5 * (b - a)};
}
// A bounded parameter takes part in the fit only strictly inside non-empty bounds.
bool bounded_free(const Constraint& c, double p) {
    const Bounds bd = bounds_of(c);
    return bd.b - bd.a > 0.0 && bd.a < p && p < bd.b;
}

// Checks the table against the parameters; tied references must exist.
void check_table(std::size_t npar, const Constraints& cons) {
    if (cons.size() != npar)
        throw FitError("the constraint table has " + std::to_string(cons.size()) + " rows for " +
                       std::to_string(npar) + " parameters");
    for (std::size_t i = 0; i < npar; ++i) {
        const int code = cons[i].code;
        if (code < CFREE || code > CIGNORED)
            throw FitError("parameter " + std::to_string(i) + ": unknown constraint code " + std::to_string(code));
        if (is_tied(code)) {
            const double r = cons[i].cons1;
            if (!(r >= 0.0 && r < static_cast<double>(npar)) || r != std::trunc(r))
                throw FitError("parameter " + std::to_string(i) + ": " + kNames[code] + " refers to parameter " +
                               std::to_string(r) + ", which does not exist");
        }
    }
}

// Reusable buffers for the model evaluations of one fit.
struct Evaluator {
    const Model& model;
    const Constraints& cons;
    std::vector<double> packed;

    // Resolves `working`, drops the ignored entries and evaluates the model into out.
    void operator()(std::span<const double> working, std::span<const double> x, std::span<double> out) {
        const std::vector<double> full = getparameters(working, cons);
        packed.clear();
        for (std::size_t i = 0; i < full.size(); ++i)
            if (cons[i].code != CIGNORED) packed.push_back(full[i]);
        model(packed, x, out);
    }
};

double weighted_chisq(std::span<const double> y, std::span<const double> f, std::span<const double> w) {
    double s = 0.0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double r = y[k] - f[k];
        s += w[k] * r * r;
    }
    return s;
}

LinAlgError no_influence(std::size_t p) {
    return LinAlgError("Singular matrix: parameter " + std::to_string(p) + " has no influence on the model", p);
}

// Solves alpha * delta = beta for a symmetric alpha, scaling it to unit diagonal first so that
// parameters of very different magnitudes do not look singular. `free_index` names the
// parameters in messages.
Eigen::MatrixXd scaled_inverse(const Eigen::MatrixXd& alpha, const std::vector<std::size_t>& free_index) {
    const Eigen::Index n = alpha.rows();
    Eigen::VectorXd s(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double d = alpha(i, i);
        if (!(d > 0.0) || !std::isfinite(d)) {
            throw no_influence(free_index[static_cast<std::size_t>(i)]);
        }
        s(i) = 1.0 / std::sqrt(d);
    }
    const Eigen::MatrixXd c = s.asDiagonal() * alpha * s.asDiagonal();
    if (!c.allFinite()) throw LinAlgError("Singular matrix: the curvature matrix is not finite");
    Eigen::FullPivLU<Eigen::MatrixXd> lu(c);
    if (!lu.isInvertible()) throw LinAlgError("Singular matrix: the free parameters are not independent");
    return s.asDiagonal() * lu.inverse() * s.asDiagonal();
}

std::vector<double> make_weights(const FitData& d, int weightflag) {
    std::vector<double> w(d.y.size(), 1.0);
    if (weightflag != 1) return w;
    for (std::size_t k = 0; k < w.size(); ++k) {
        double s = d.has_sigma() ? std::abs(d.sigma[k]) : std::abs(d.y[k]);
        if (s == 0.0) s = 1.0;
        w[k] = d.has_sigma() ? 1.0 / (s * s) : 1.0 / s;
    }
    return w;
}

}  // namespace

void LambdaSchedule::accepted() {
    taken_ = lambda_;
    lambda_ = std::max(lambda_ / 10.0, kFloor);
}

bool LambdaSchedule::refused() {
    lambda_ *= 10.0;
    return lambda_ <= kCeiling;
}

bool LambdaSchedule::accepted_trial_refused() {
    lambda_ = taken_ * 10.0;
    return lambda_ <= kCeiling;
}

const char* stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::DeltaChi: return "chi-square decrease below deltachi";
        case StopReason::Lambda: return "lambda above 1000";
        case StopReason::Settled: return "parameters settled";
        case StopReason::NotFinite: return "parameters left the finite range";
        case StopReason::Budget: break;
    }
    return "iteration budget used";
}

Constraint::Constraint(std::string_view name, double c1, double c2)
    : code(constraint_code(name)), cons1(c1), cons2(c2) {
    if (is_tied(code)) cons1 = std::trunc(cons1);
}

int constraint_code(std::string_view name) {
    for (int c = CFREE; c <= CIGNORED; ++c)
        if (name == kNames[c]) return c;
    if (name == "IGNORED") return CIGNORED;
    return CFREE;
}

std::string constraint_name(int code) {
    return code >= CFREE && code <= CIGNORED ? kNames[code] : "FREE";
}

Model model_from(std::function<std::vector<double>(std::span<const double>, std::span<const double>)> f) {
    return [f = std::move(f)](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        const std::vector<double> v = f(p, x);
        if (v.size() != out.size())
            throw FitError("the model gave " + std::to_string(v.size()) + " values for " +
                           std::to_string(out.size()) + " points");
        std::copy(v.begin(), v.end(), out.begin());
    };
}

std::size_t free_count(std::span<const double> p, const Constraints& cons) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < p.size() && i < cons.size(); ++i)
        n += cons[i].code == CFREE || cons[i].code == CPOSITIVE || (cons[i].code == CQUOTED && bounded_free(cons[i], p[i]));
    return n;
}

std::string too_few_points(std::size_t points, std::size_t nfree) {
    return std::to_string(points) + (points == 1 ? " point for " : " points for ") + std::to_string(nfree) +
           (nfree == 1 ? " free parameter" : " free parameters");
}

std::vector<double> getparameters(std::span<const double> parameters, const Constraints& cons) {
    std::vector<double> out(parameters.begin(), parameters.end());
    for (std::size_t i = 0; i < out.size() && i < cons.size(); ++i) {
        const Constraint& c = cons[i];
        const auto ref = [&] { return parameters[static_cast<std::size_t>(c.cons1)]; };
        switch (c.code) {
            case CPOSITIVE: out[i] = std::abs(parameters[i]); break;
            case CFACTOR: out[i] = c.cons2 * ref(); break;
            case CDELTA: out[i] = c.cons2 + ref(); break;
            case CSUM: out[i] = c.cons2 - ref(); break;
            case CIGNORED: out[i] = 0.0; break;
            default: break;
        }
    }
    return out;
}

std::vector<double> getsigmaparameters(std::span<const double> parameters, std::span<const double> sigma0,
                                       const Constraints& cons) {
    std::vector<double> out(parameters.size(), 0.0);
    std::size_t next = 0;
    const auto take = [&]() -> double {
        if (next >= sigma0.size()) throw std::invalid_argument("getsigmaparameters: too few free uncertainties");
        return sigma0[next++];
    };
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Constraint& c = cons[i];
        const double p = parameters[i];
        switch (c.code) {
            case CFREE:
            case CPOSITIVE: out[i] = take(); break;
            case CQUOTED:
                if (bounded_free(c, p)) {
                    const Bounds bd = bounds_of(c);
                    out[i] = bd.B * std::cos(std::asin((p - bd.A) / bd.B)) * take();
                } else {
                    out[i] = p;
                }
                break;
            case CFIXED: out[i] = p; break;
            default: break;
        }
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Constraint& c = cons[i];
        if (!is_tied(c.code)) continue;
        const double ref = out[static_cast<std::size_t>(c.cons1)];
        out[i] = c.code == CFACTOR ? std::abs(c.cons2) * ref : ref;
    }
    return out;
}

namespace {

// The model, its derivatives or chi-square overflowed at the point of an evaluation.
struct NotFiniteError : FitError {
    using FitError::FitError;
};


// The diagonal that lambda scales in alpha' = alpha + lambda D. Marquardt's D is alpha's own
// diagonal, which vanishes with a parameter's influence, and the damping of its step with
// it: a parameter moved where it is barely felt (a decay that has died out over the data)
// then takes steps of any size at any lambda, and the fit ends on lambda. So D_jj is at
// least |beta_j / q_j|, which keeps the damped step below |q_j| / lambda, and at least the
// largest weight a relative change of the parameter had earlier in the fit (`influence`),
// over q_j^2. Near a minimum beta vanishes and a parameter that keeps its influence keeps
// alpha_jj, so a fit ends as with Marquardt's diagonal.
Eigen::VectorXd damping_diagonal(const AlphaBeta& ab, const std::vector<double>& influence) {
    Eigen::VectorXd d = ab.alpha.diagonal();
    for (Eigen::Index j = 0; j < d.size(); ++j) {
        const double q = ab.stepped[static_cast<std::size_t>(j)];
        if (q == 0.0) continue;
        d(j) = std::max({d(j), std::abs(ab.beta(j) / q), influence[ab.free_index[static_cast<std::size_t>(j)]] / (q * q)});
    }
    return d;
}

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// The trial point: `best` moved by `step` in the free parameters of ab, then resolved.
// Built from the start vector instead, a bounded parameter held at the bound it reached
// would jump back to its start value in every trial (chi-square measured at one point, the
// step taken from another), and a parameter tied to a tied one would stay at the value its
// reference had in the table before the fit.
std::vector<double> trial_point(const std::vector<double>& best, const AlphaBeta& ab, const Eigen::VectorXd& step,
                                const Constraints& cons) {
    std::vector<double> trial = best;
    for (Eigen::Index j = 0; j < step.size(); ++j) {
        const std::size_t i = ab.free_index[static_cast<std::size_t>(j)];
        const double q = ab.fitparam[static_cast<std::size_t>(j)];
        if (cons[i].code == CQUOTED) {
            const Bounds bd = bounds_of(cons[i]);
            trial[i] = bd.A + bd.B * std::sin(std::asin((q - bd.A) / bd.B) + step(j));
        } else {
            trial[i] = q + step(j);
        }
    }
    return getparameters(trial, cons);
}

// With deltachi 0 (a fit to convergence) the stop rule ends a fit at its minimum through
// this test: there, steps keep lowering chi-square by an ulp and would use the whole
// budget. A step that moves every free parameter by less than 1e-9 of its uncertainty
// (1 / sqrt(alpha_ii), small for correlated parameters) or by no more than the rounding of
// its value has nothing left to gain.
bool settled_step(const Eigen::VectorXd& step, const AlphaBeta& ab) {
    for (Eigen::Index j = 0; j < step.size(); ++j) {
        const double dq = std::abs(step(j));
        if (!(dq * std::sqrt(ab.alpha(j, j)) <= 1e-9 || dq <= 1e-14 * std::abs(ab.fitparam[static_cast<std::size_t>(j)])))
            return false;
    }
    return true;
}

// The stop rules, after an accepted step that lowered chi-square by the fraction r.
enum class AfterStep {
    GoOn,
    // The rule was met on a step over the even points: its chi-square says nothing of the
    // other half, so the fit goes on with a step over every point before it may end.
    AllPoints,
    EndDeltaChi,
    EndSettled,
};
AfterStep stop_rules(double r, double deltachi, bool even, const Eigen::VectorXd& step, const AlphaBeta& ab) {
    if (r < deltachi) return even ? AfterStep::AllPoints : AfterStep::EndDeltaChi;
    if (deltachi == 0.0 && settled_step(step, ab)) return AfterStep::EndSettled;
    return AfterStep::GoOn;
}

// The arrays of one curvature evaluation, kept from one evaluation to the next of a fit: a
// 10,000-point fit of 17 parameters would otherwise allocate (and the kernel zero) over a
// megabyte per evaluation. Local to one call of the fit, never shared.
struct Workspace {
    std::vector<double> jbuf;  // holds deriv; reserved for every point, so the switch from
                               // the even points to all of them does not reallocate
    Eigen::Map<Eigen::MatrixXd> deriv{nullptr, 0, 0};  // sqrt(w_k) D_kj
    std::vector<double> f0, fplus, fminus, tied, sqrtw;
    Eigen::VectorXd res;    // sqrt(w_k) (y_k - f_k)
    std::vector<double> packed;
};

// ChisqAlphaBeta into ab, with the arrays of ws. With `give_up`, the evaluation stops at the
// first free parameter whose derivative is 0 at every point (alpha_jj would be 0: the matrix
// is singular) and returns its position among the free ones; ab is then incomplete. A fit
// that would fail on that matrix learns it after one derivative instead of all of them (a
// pre-fit of hundreds of peaks over 10,000 points spends seconds on the rest).
// Results: ab, or the position of the first parameter without influence. Side effects: ws
// holds this evaluation's arrays.
std::optional<std::size_t> chisq_alpha_beta(AlphaBeta& ab, Workspace& ws, const Model& model0,
                                            std::span<const double> parameters, std::span<const double> x,
                                            std::span<const double> y, std::span<const double> weight,
                                            const Constraints& cons, const ModelDeriv& model_deriv,
                                            bool give_up = false) {
    ab.free_index.clear();
    ab.noigno.clear();
    ab.fitparam.clear();
    ab.derivfactor.clear();
    ab.stepped.clear();
    const std::size_t npar = parameters.size();
    std::vector<double> working(parameters.begin(), parameters.end());
    for (std::size_t i = 0; i < npar; ++i) {
        const Constraint& c = cons[i];
        const double p = parameters[i];
        if (c.code != CIGNORED) ab.noigno.push_back(i);
        if (c.code == CFREE || c.code == CPOSITIVE) {
            ab.free_index.push_back(i);
            ab.fitparam.push_back(c.code == CPOSITIVE ? std::abs(p) : p);
            ab.derivfactor.push_back(1.0);
            ab.stepped.push_back(ab.fitparam.back());
        } else if (c.code == CQUOTED && bounded_free(c, p)) {
            const Bounds bd = bounds_of(c);
            ab.free_index.push_back(i);
            ab.fitparam.push_back(p);
            ab.derivfactor.push_back(bd.B * std::cos(std::asin((p - bd.A) / bd.B)));
            ab.stepped.push_back(std::asin((p - bd.A) / bd.B));
        }
    }
    const std::size_t nfree = ab.free_index.size();
    ab.nfree = static_cast<int>(nfree);
    for (std::size_t j = 0; j < nfree; ++j) working[ab.free_index[j]] = ab.fitparam[j];

    const std::size_t m = x.size();
    Evaluator eval{model0, cons, std::move(ws.packed)};
    ws.f0.resize(m);
    eval(working, x, ws.f0);
    // Weights are positive (1, 1/s^2 or 1/|y|): with the rows scaled by sqrt(w) the
    // curvature is the symmetric product J'J, half the work of J' W J.
    ws.sqrtw.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        if (weight[k] < 0.0) throw FitError("the weight of point " + std::to_string(k) + " is negative");
        ws.sqrtw[k] = std::sqrt(weight[k]);
    }

    ws.jbuf.resize(m * nfree);
    new (&ws.deriv) Eigen::Map<Eigen::MatrixXd>(ws.jbuf.data(), static_cast<Eigen::Index>(m),
                                               static_cast<Eigen::Index>(nfree));
    const std::vector<double> full = model_deriv ? getparameters(working, cons) : std::vector<double>();
    ws.tied.resize(model_deriv ? m : 0);
    ws.fplus.resize(model_deriv ? 0 : m);
    ws.fminus.resize(model_deriv ? 0 : m);
    for (std::size_t j = 0; j < nfree; ++j) {
        const std::size_t i = ab.free_index[j];
        const double q = ab.fitparam[j];
        double* col = ws.deriv.col(static_cast<Eigen::Index>(j)).data();
        if (model_deriv) {
            model_deriv(full, i, x, std::span<double>(col, m));
            // Parameters tied to i move with it (one level, as getparameters resolves them).
            for (std::size_t t = 0; t < npar; ++t) {
                const Constraint& c = cons[t];
                if (!is_tied(c.code) || static_cast<std::size_t>(c.cons1) != i) continue;
                const double share = c.code == CFACTOR ? c.cons2 : c.code == CDELTA ? 1.0 : -1.0;
                model_deriv(full, t, x, ws.tied);
                for (std::size_t k = 0; k < m; ++k) col[k] += share * ws.tied[k];
            }
            const double factor = ab.derivfactor[j];
            for (std::size_t k = 0; k < m; ++k) col[k] *= factor * ws.sqrtw[k];
        } else {
            const double delta = q == 0.0 ? 1e-5 : 1e-5 * q;
            working[i] = q + delta;
            eval(working, x, ws.fplus);
            working[i] = q - delta;
            eval(working, x, ws.fminus);
            working[i] = q;
            const double scale = ab.derivfactor[j] / (2.0 * delta);
            for (std::size_t k = 0; k < m; ++k) col[k] = (ws.fplus[k] - ws.fminus[k]) * scale * ws.sqrtw[k];
        }
        if (give_up && ws.deriv.col(static_cast<Eigen::Index>(j)).squaredNorm() == 0.0) {
            ws.packed = std::move(eval.packed);
            return j;
        }
    }
    ws.packed = std::move(eval.packed);

    ws.res.resize(static_cast<Eigen::Index>(m));
    for (std::size_t k = 0; k < m; ++k) ws.res[static_cast<Eigen::Index>(k)] = ws.sqrtw[k] * (y[k] - ws.f0[k]);
    // As the trials measure it, so that a trial at the same point compares equal.
    ab.chisq = weighted_chisq(y, ws.f0, weight);
    ab.beta.noalias() = ws.res.transpose() * ws.deriv;
    ab.alpha.setZero(static_cast<Eigen::Index>(nfree), static_cast<Eigen::Index>(nfree));
    ab.alpha.selfadjointView<Eigen::Lower>().rankUpdate(ws.deriv.transpose());
    ab.alpha.triangularView<Eigen::StrictlyUpper>() = ab.alpha.transpose();
    if (!std::isfinite(ab.chisq) || !ab.alpha.allFinite() || !ab.beta.allFinite())
        throw NotFiniteError("the model is not finite at the current parameters");
    return std::nullopt;
}

}  // namespace

AlphaBeta ChisqAlphaBeta(const Model& model0, std::span<const double> parameters, std::span<const double> x,
                         std::span<const double> y, std::span<const double> weight, const Constraints& cons,
                         const ModelDeriv& model_deriv) {
    AlphaBeta ab;
    Workspace ws;
    chisq_alpha_beta(ab, ws, model0, parameters, x, y, weight, cons, model_deriv);
    return ab;
}

FitResult RestreinedLeastSquaresFit(const Model& model0, std::span<const double> parameters0,
                                    const FitData& data0, int maxiter, const Constraints& constrains0,
                                    int weightflag, const ModelDeriv& model_deriv, double deltachi,
                                    bool fulloutput) {
    const std::size_t npar = parameters0.size();
    const Constraints cons = constrains0;
    check_table(npar, cons);
    const std::size_t m = data0.x.size();
    if (data0.y.size() != m || (data0.has_sigma() && data0.sigma.size() != m))
        throw FitError("the x, y and sigma columns of the data differ in length");
    if (m == 0) throw FitError("no points to fit");

    const std::vector<double> wall = make_weights(data0, weightflag);
    // The even points, used by the first two curvature evaluations when there are plenty.
    std::vector<double> xe, ye, we;
    for (std::size_t k = 0; k < m; k += 2) {
        xe.push_back(data0.x[k]);
        ye.push_back(data0.y[k]);
        we.push_back(wall[k]);
    }
    const bool use_even = 3 * npar < m;

    const std::size_t nfree0 = free_count(parameters0, cons);
    if (m < nfree0) throw FitError(too_few_points(m, nfree0));

    std::vector<double> best(parameters0.begin(), parameters0.end());
    double best_chisq = 0.0;  // chi-square of best over the points of its evaluation
    LambdaSchedule lambda;
    int budget = maxiter;
    int niter = 0;
    double lastdeltachi = 0.0;   // the traditional value (see FitResult)
    double last_relative = 0.0;  // relative decrease of the last accepted step
    StopReason reason = StopReason::Budget;
    double chisq = 0.0;
    std::size_t m_last = m;
    AlphaBeta ab, next;
    std::vector<double> ab_point;  // where ab was evaluated
    std::size_t ab_points = m;     // over how many points
    bool evaluated = false;
    // The stop rule was met on a step over the even points: its chi-square says nothing of
    // the other half, so the fit goes on with a step over every point before it may end.
    bool need_all = false;
    Evaluator eval{model0, cons, {}};
    std::vector<double> f(m);
    Workspace ws;
    ws.jbuf.reserve(m * npar);

    bool ab_even = false;  // ab is over the even points
    // Per parameter, the largest alpha_jj q_j^2 (the weight of a relative change of it) met
    // so far: see damping_diagonal.
    std::vector<double> influence(npar, 0.0);

    // Ends the fit at the point of the last sound curvature evaluation.
    const auto end_at_last_evaluation = [&](StopReason why) {
        best = getparameters(ab_point, cons);
        best_chisq = ab.chisq;
        chisq = ab.chisq;
        m_last = ab_points;
        reason = why;
    };

    while (budget > 0) {
        ++niter;
        bool even = niter < 3 && use_even && !need_all;
        bool refused = false;
        try {
            std::optional<std::size_t> lost =
                even ? chisq_alpha_beta(next, ws, model0, best, xe, ye, we, cons, model_deriv, true)
                     : chisq_alpha_beta(next, ws, model0, best, data0.x, data0.y, wall, cons, model_deriv, true);
            // The evaluation left a matrix with a parameter of no weight (stopped at it, or a
            // zero on alpha's diagonal).
            const auto singular = [&] { return lost || !(next.alpha.diagonal().array() > 0.0).all(); };
            // A parameter whose influence on the even points is lost in the rounding of the
            // model (a decay that has died out by the second point) would make the matrix
            // singular although the odd points feel it: such an evaluation takes every point.
            if (even && singular()) {
                even = false;
                lost = chisq_alpha_beta(next, ws, model0, best, data0.x, data0.y, wall, cons, model_deriv, true);
            }
            // Without influence at the start parameters, the first damped matrix is singular.
            if (lost && !evaluated) throw no_influence(next.free_index[*lost]);
            // A step that took a parameter where it has no influence (an exponential decay
            // so fast that it has died out at every point) leaves a singular matrix and no
            // way back: such a step counts as refused and is tried again from the point
            // before it with the damping a refused trial gets.
            refused = evaluated && singular();
        } catch (const NotFiniteError&) {
            if (!evaluated) throw FitError("the model is not finite at the start parameters");
            // The last accepted step led where the model overflows (a height or a width
            // running away): end at the point of the last sound evaluation.
            --niter;
            end_at_last_evaluation(StopReason::NotFinite);
            break;
        }
        if (refused) {
            if (!lambda.accepted_trial_refused()) {
                end_at_last_evaluation(StopReason::Lambda);
                break;
            }
            best = ab_point;
            even = ab_even;
        } else {
            std::swap(ab, next);
            ab_point = best;
            ab_even = even;
            for (std::size_t j = 0; j < ab.free_index.size(); ++j) {
                const double q = ab.stepped[j];
                double& v = influence[ab.free_index[j]];
                v = std::max(v, ab.alpha(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)) * q * q);
            }
        }
        need_all = false;
        const std::span<const double> xs = even ? std::span<const double>(xe) : std::span<const double>(data0.x);
        const std::span<const double> ys = even ? std::span<const double>(ye) : std::span<const double>(data0.y);
        const std::span<const double> wts = even ? std::span<const double>(we) : std::span<const double>(wall);
        m_last = xs.size();
        ab_points = m_last;
        evaluated = true;
        const double chisq0 = ab.chisq;
        best_chisq = chisq0;
        lastdeltachi = chisq0;
        const Eigen::Index nf = ab.nfree;
        const Eigen::VectorXd damping = damping_diagonal(ab, influence);
        while (true) {
            Eigen::MatrixXd damped = ab.alpha;
            damped.diagonal() += lambda.value() * damping;
            const Eigen::VectorXd step =
                nf > 0 ? Eigen::VectorXd(scaled_inverse(damped, ab.free_index) * ab.beta.transpose())
                       : Eigen::VectorXd();
            const std::vector<double> trial = trial_point(best, ab, step, cons);
            // A trial whose parameters or chi-square are not numbers is a refused trial,
            // never an accepted one.
            if (all_finite(trial)) {
                f.resize(xs.size());
                eval(trial, xs, f);
                chisq = weighted_chisq(ys, f, wts);
            } else {
                chisq = std::numeric_limits<double>::quiet_NaN();
            }
            // Every trial counts against the budget, refused ones too: a run of refusals
            // ends on lambda, or on the budget when that comes first.
            --budget;
            if (!(chisq <= chisq0)) {
                if (!lambda.refused()) {
                    budget = 0;
                    reason = StopReason::Lambda;
                    break;
                }
                if (budget <= 0) {
                    chisq = best_chisq;
                    break;
                }
                continue;
            }
            best = trial;
            best_chisq = chisq;
            const double r = (chisq0 - chisq) / (chisq0 != 0.0 ? chisq0 : 1.0);
            lastdeltachi = r;
            last_relative = r;
            switch (stop_rules(r, deltachi, even, step, ab)) {
                case AfterStep::GoOn: break;
                case AfterStep::AllPoints: need_all = true; break;
                case AfterStep::EndDeltaChi:
                    budget = 0;
                    reason = StopReason::DeltaChi;
                    break;
                case AfterStep::EndSettled:
                    budget = 0;
                    reason = StopReason::Settled;
                    break;
            }
            lambda.accepted();
            break;
        }
    }

    if (!evaluated) {
        // No trial allowed: report the start point, measured on every point.
        try {
            chisq_alpha_beta(ab, ws, model0, best, data0.x, data0.y, wall, cons, model_deriv);
        } catch (const NotFiniteError&) {
            throw FitError("the model is not finite at the start parameters");
        }
        chisq = ab.chisq;
        best_chisq = chisq;
        m_last = m;
        best = getparameters(best, cons);
    }

    std::vector<double> sigma_q;
    double predicted = 0.0;
    if (ab.nfree > 0) {
        const Eigen::MatrixXd cov = scaled_inverse(ab.alpha, ab.free_index);
        // Only the parameters still inside their bounds at the final values take an
        // uncertainty from the matrix; one that ended on a bound is reported as held.
        for (std::size_t j = 0; j < ab.free_index.size(); ++j) {
            const std::size_t i = ab.free_index[j];
            if (cons[i].code == CQUOTED && !bounded_free(cons[i], best[i])) continue;
            sigma_q.push_back(std::sqrt(std::abs(cov(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)))));
        }
        // The Gauss-Newton model about the last evaluation point puts the minimum at
        // chi2_0 - beta alpha^-1 beta'. Less the decrease the last step made, the model
        // would say too little whenever that step gained more than the model promised, so
        // the whole promise is the measure: at a minimum it is near 0, and a fit ended by
        // the stop rule gained less than deltachi of it in its last step.
        const double full = (ab.beta * cov * ab.beta.transpose())(0, 0);
        if (std::isfinite(full)) predicted = std::max(0.0, full);
        // A chi-square lost in the rounding of the data (a model through every point) leaves
        // a prediction of rounding only.
        double scale = 0.0;
        for (std::size_t k = 0; k < m; ++k) scale += wall[k] * data0.y[k] * data0.y[k];
        if (predicted <= 1e-12 * scale) predicted = 0.0;
    }
    const double predicted_relative = best_chisq > 0.0 ? predicted / best_chisq : 0.0;

    FitResult res;
    res.sigma = getsigmaparameters(best, sigma_q, cons);
    const double dof = static_cast<double>(m_last) - static_cast<double>(ab.nfree);
    res.chisq = chisq / (dof >= 1.0 ? dof : 1.0);
    const double scale = std::sqrt(std::abs(res.chisq));
    for (double& s : sigma_q) s *= scale;
    res.sigma_scaled = getsigmaparameters(best, sigma_q, cons);
    res.parameters = std::move(best);
    if (fulloutput) {
        res.niter = niter;
        res.lastdeltachi = lastdeltachi;
    }
    res.convergence = {niter,      last_relative,      reason,
                       m_last == m, m_last,            predicted_relative,
                       weightflag == 1 ? predicted > 1.0 : predicted_relative > 0.01};
    return res;
}

FitResult LeastSquaresFit(const Model& model, std::span<const double> parameters0, const FitData& data0,
                          int maxiter, const Constraints& constrains, int weightflag, const ModelDeriv& model_deriv,
                          std::optional<double> deltachi, bool fulloutput) {
    const double dc = deltachi.value_or(0.01);
    if (!constrains.empty())
        return RestreinedLeastSquaresFit(model, parameters0, data0, maxiter, constrains, weightflag, model_deriv, dc,
                                         fulloutput);
    const Constraints all_free(parameters0.size());
    return RestreinedLeastSquaresFit(model, parameters0, data0, maxiter, all_free, weightflag, model_deriv, dc,
                                     fulloutput);
}

}  // namespace quarvel::fit
