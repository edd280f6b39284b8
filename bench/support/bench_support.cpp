/*
 * Runs a program and reports how long it took, plus a helper for the median of repeated timings.
 * timed_run_times starts the program with posix_spawnp, sending its standard output to /dev/null.
 * It then waits for it with wait4. It returns the wall time from just before the spawn to after
 * the wait, together with the child's user plus system time from the rusage that wait4 fills.
 * timed_run keeps only the wall time. A program that cannot start, or that does not exit with
 * status 0, prints one line and ends the whole process with status 1.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace benchutil {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // The copy is sorted first, so input order does not matter: {3, 1, 2} gives 2, and {4, 1, 3,
    // 2} gives (2 + 3) / 2 = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

RunTimes timed_run_times(const std::vector<std::string>& argv, const char* bench) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Pending output is written before the clock starts, so its cost is not counted in the child's
    // time.
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", bench, args[0], std::strerror(started));
        std::exit(1);
    }
    int status = 0;
    struct rusage use {};
    // A wait interrupted by a signal is retried, so an EINTR does not end the wait early.
    while (::wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
    // The raw wait status is printed, not the exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: %s failed (status %d)\n", bench, args[0], status);
        std::exit(1);
    }
    return {t, seconds(use.ru_utime) + seconds(use.ru_stime)};
}

double timed_run(const std::vector<std::string>& argv, const char* bench) { return timed_run_times(argv, bench).wall; }

}  // namespace benchutil
