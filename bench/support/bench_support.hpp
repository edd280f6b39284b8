// What the benchmarks share: the median of interleaved rounds and the wall time of one run of
// a program.
#pragma once

#include <string>
#include <vector>

namespace benchutil {

// The median of `values`: the middle one, or the mean of the middle two for an even count;
// 0 for none.
double median(std::vector<double> values);

// Wall time in seconds of one run of `argv` (argv[0] is the program, looked up on PATH when it
// has no slash): an argument vector, never a shell. Its standard output goes to /dev/null, so
// that no side pays for reading a listing the other side does not write; standard error stays
// ours. A run that does not exit with status 0 ends the benchmark with a line naming `bench`,
// the program and the status: a figure of a failed run would mislead.
double timed_run(const std::vector<std::string>& argv, const char* bench);

// Wall and processor time (user + system of the child) of one run, as timed_run. On a loaded
// machine the wall time mostly measures the wait for a processor, the longer run waiting more.
struct RunTimes {
    double wall = 0, cpu = 0;
};
RunTimes timed_run_times(const std::vector<std::string>& argv, const char* bench);

}  // namespace benchutil
