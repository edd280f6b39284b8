// Fit primitives: peak and step shapes evaluated over whole x arrays, a peak search and a
// strip background.
//
// Shapes take a flat parameter list made of repeated groups and an x array, and give the sum
// of one shape per group at every x. A trailing incomplete group is not evaluated. In the
// formulas H is the height, A the area, P the position, F the FWHM and
// sigma = F / (2 sqrt(2 ln 2)).
//
//   gauss     (H, P, F)      H exp(-(x-P)^2 / (2 sigma^2))
//   agauss    (A, P, F)      A / (sigma sqrt(2 pi)) exp(-(x-P)^2 / (2 sigma^2))
//   lorentz   (H, P, F)      H / (1 + 4 (x-P)^2 / F^2)
//   alorentz  (A, P, F)      2A / (pi F) / (1 + 4 (x-P)^2 / F^2)
//   pvoigt    (H, P, F, eta) eta * lorentz + (1 - eta) * gauss, both of height H: eta weights
//                            the Lorentzian
//   apvoigt   (A, P, F, eta) eta * alorentz + (1 - eta) * agauss, both of area A
//   downstep  (H, P, F)      H erfc((x-P) / (sqrt(2) sigma)): falls from 2H to 0
//   upstep    (H, P, F)      H erfc(-(x-P) / (sqrt(2) sigma)): rises from 0 to 2H
//   slit      (H, P, F, Fb)  H [erf((x-P+F/2) / (sqrt(2) sb)) - erf((x-P-F/2) / (sqrt(2) sb))],
//                            sb = Fb / (2 sqrt(2 ln 2)): a flat top of full width F between
//                            two edges of width Fb
//   voigt     (H, P, Fg, Fl) the Voigt profile (convolution of a Gaussian of FWHM Fg and a
//                            Lorentzian of FWHM Fl, through the Faddeeva function of
//                            libcerf) scaled to height H at P
//   avoigt    (A, P, Fg, Fl) the same profile of area A
//   pearson7  (H, P, F, M)   H (1 + 4 (2^(1/M) - 1) (x-P)^2 / F^2)^-M: FWHM F for every M, a
//                            Lorentzian at M = 1, a Gaussian as M grows
//   spvoigt   (H, P, Fl, Fr, eta)  split pseudo-Voigt: the pseudo-Voigt of FWHM Fl left of
//                            P and of FWHM Fr right of it (an asymmetric peak)
//
// The steps and the slit are error-function edges: half their value (which is what a fit
// theory uses) changes by exactly H across the edge, and its derivative is a Gaussian of
// FWHM F (Fb for a slit edge). A zero width gives non-finite values for the peaks and a sharp
// edge for the steps.
//
// Every shape has exact derivatives with respect to each of its parameters (the *_deriv
// functions), for fits that need them accurate whatever the scale of x: a difference
// quotient with a step relative to the position is meaningless for a narrow peak far from
// x = 0. A sharp edge has position and width derivatives 0 everywhere.
//
// Each shape comes in two forms: one writing into a caller's array (no allocation; the loops
// run over plain arrays so the compiler can vectorise them) and one returning a new vector.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace dravikfuns {

using Pars = std::span<const double>;
using Xs = std::span<const double>;
using Out = std::span<double>;

// out[k] = sum over the groups of the shape at x[k]. out must be as long as x.
void gauss(Pars pars, Xs x, Out out);
void agauss(Pars pars, Xs x, Out out);
void lorentz(Pars pars, Xs x, Out out);
void alorentz(Pars pars, Xs x, Out out);
void pvoigt(Pars pars, Xs x, Out out);
void apvoigt(Pars pars, Xs x, Out out);
void downstep(Pars pars, Xs x, Out out);
void upstep(Pars pars, Xs x, Out out);
void slit(Pars pars, Xs x, Out out);
void voigt(Pars pars, Xs x, Out out);
void avoigt(Pars pars, Xs x, Out out);
void pearson7(Pars pars, Xs x, Out out);
void spvoigt(Pars pars, Xs x, Out out);

std::vector<double> gauss(Pars pars, Xs x);
std::vector<double> agauss(Pars pars, Xs x);
std::vector<double> lorentz(Pars pars, Xs x);
std::vector<double> alorentz(Pars pars, Xs x);
std::vector<double> pvoigt(Pars pars, Xs x);
std::vector<double> apvoigt(Pars pars, Xs x);
std::vector<double> downstep(Pars pars, Xs x);
std::vector<double> upstep(Pars pars, Xs x);
std::vector<double> slit(Pars pars, Xs x);
std::vector<double> voigt(Pars pars, Xs x);
std::vector<double> avoigt(Pars pars, Xs x);
std::vector<double> pearson7(Pars pars, Xs x);
std::vector<double> spvoigt(Pars pars, Xs x);

// d shape / d pars[index] at every x: only the group holding index depends on it. out is
// zeroed first; an index in the trailing incomplete group (or beyond) gives zeros. Costs about
// one evaluation of a single group.
void gauss_deriv(Pars pars, std::size_t index, Xs x, Out out);
void agauss_deriv(Pars pars, std::size_t index, Xs x, Out out);
void lorentz_deriv(Pars pars, std::size_t index, Xs x, Out out);
void alorentz_deriv(Pars pars, std::size_t index, Xs x, Out out);
void pvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out);
void apvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out);
void downstep_deriv(Pars pars, std::size_t index, Xs x, Out out);
void upstep_deriv(Pars pars, std::size_t index, Xs x, Out out);
void slit_deriv(Pars pars, std::size_t index, Xs x, Out out);
void voigt_deriv(Pars pars, std::size_t index, Xs x, Out out);
void avoigt_deriv(Pars pars, std::size_t index, Xs x, Out out);
void pearson7_deriv(Pars pars, std::size_t index, Xs x, Out out);
void spvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out);

std::vector<double> gauss_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> agauss_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> lorentz_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> alorentz_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> pvoigt_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> apvoigt_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> downstep_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> upstep_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> slit_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> voigt_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> avoigt_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> pearson7_deriv(Pars pars, std::size_t index, Xs x);
std::vector<double> spvoigt_deriv(Pars pars, std::size_t index, Xs x);

// Peak search over y[begin-1 .. end-1] (begin and end count from 1, both included; the usual
// call is begin 1, end y.size()). fwhm is the expected peak width in points (at least 3 is
// sensible; smaller values are raised to 1), sensitivity the detection threshold in noise
// standard deviations (values below 1 count as 1).
//
// Method: y is correlated with the negative second derivative of a Gaussian of the expected
// width (zero-sum kernel, so constant and linear backgrounds give no response; the ends are
// extended by point reflection, which continues a sloping curve straight on). Each run of
// points where that response exceeds sensitivity times its noise gives one peak, at the
// run's largest response. The noise of y is measured from the data (robust spread of second
// differences), so the result does not depend on the scale of y; a floor of 1e-4 of the
// range of y keeps the ripples of noise-free curves from counting.
// Returns 0-based indices into y, in increasing order (whole numbers).
std::vector<double> seek(std::span<const double> y, std::size_t begin, std::size_t end, double fwhm,
                         double sensitivity);

// Strip background: an array as long as y lying under its peaks. Each of `iterations` passes
// replaces every inner point by c * (left + right) / 2, c the curvature factor, when that is
// smaller (all points of a pass use the previous pass's values, so the result does not depend
// on the scan direction); the two end points are kept. A factor a little above 1 leaves a
// smooth, slightly convex background untouched while peaks are worn down pass by pass.
// Non-positive iteration counts return y unchanged.
std::vector<double> subac(std::span<const double> y, double curvature, long iterations);

}  // namespace dravikfuns
