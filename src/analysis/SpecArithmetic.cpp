/*
 * Compiles curve_statistics once for double/double, double/long and long/long data, matching the
 * extern declarations so other units reuse these instances.
 */
#include "analysis/SpecArithmetic.hpp"

namespace quarvel::analysis {

template CurveStatistics curve_statistics<double, double>(std::span<const double>, std::span<const double>);
template CurveStatistics curve_statistics<double, long>(std::span<const double>, std::span<const long>);
template CurveStatistics curve_statistics<long, long>(std::span<const long>, std::span<const long>);

}  // namespace quarvel::analysis
