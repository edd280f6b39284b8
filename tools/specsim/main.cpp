// specsim: a stand-in for a running SPEC version, for trying live mode and for tests.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "datafile.hpp"
#include "options.hpp"
#include "quarvel/version.hpp"
#include "scan_model.hpp"
#include "sps/reader.hpp"
#include "sps/writer.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_abort = 0;

extern "C" void on_stop(int) { g_stop = 1; }
extern "C" void on_abort(int) { g_abort = 1; }

void install_handlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_abort;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
}

// Sleeps up to `ms`, waking early on a stop or abort request.
void wait_ms(long ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stop && !g_abort && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
}

std::uint64_t clock_seed() {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           static_cast<std::uint64_t>(::getpid());
}

int cleanup(const std::string& name) {
    auto result = sps::remove_stale(name);
    std::cout << "specsim: removed " << result.removed << " segment(s) of " << name << "\n";
    for (pid_t pid : result.live_owners)
        std::cout << "specsim: " << name << " still runs as process " << pid << "; its segments were kept\n";
    if (result.refused) {
        std::cerr << "specsim: " << result.refused << " segment(s) of " << name
                  << " could not be removed (not owned by this user)\n";
        return 1;
    }
    return 0;
}

// A directory only this user can write, for the lock files: $XDG_RUNTIME_DIR when set, else
// /tmp/specsim-UID, made private. Throws when another user owns it or may write into it.
std::string lock_dir() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return run;
    }
    const std::string dir = "/tmp/specsim-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        throw std::runtime_error(dir + " is not a private directory of this user; remove it or set XDG_RUNTIME_DIR");
    return dir;
}

// Takes the lock that makes "does NAME run? if not, publish it" one step: two specsim NAME
// started together cannot both pass the check. Returns the descriptor that holds the lock
// for the life of the process (the system drops it however the process ends), or -1 when
// another process holds it; then `holder` is that process's id as it wrote it, or 0.
// Side effects: creates the lock file and writes this process's id into it.
int lock_name(const std::string& name, long& holder) {
    std::string file;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            file += hex;
        }
    }
    const std::string path = lock_dir() + "/specsim-" + file + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        holder = 0;
        std::ifstream(path) >> holder;
        ::close(fd);
        return -1;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Without the id the lock holds all the same; only a second specsim's message loses it.
    [[maybe_unused]] const bool noted =
        ::ftruncate(fd, 0) == 0 && ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    return fd;
}

class Simulator {
public:
    explicit Simulator(const specsim::Options& o)
        : o_(o), model_(o, o.seed ? o.seed : clock_seed()) {
        scan_ = sps::SharedArray(o.name, "SCAN_D", o.rows, specsim::kColumns, sps::DOUBLE);
        env_ = sps::SharedEnv(o.name, "SCAN_D_ENV");
        if (o.datafile) file_ = std::make_unique<specsim::DataFile>(*o.datafile, o.name);
        env_.setenv(std::vector<std::pair<std::string, std::string>>{
            {"title", ""}, {"nopts", ""}, {"axistitles", ""}, {"plotlist", o.plotlist}, {"xbeg", ""},
            {"xend", ""}, {"scantype", ""}, {"datafile", o.datafile ? *o.datafile : "/dev/null"},
            {"aborted", "0"}});
        if (o.mca) {
            mca_ = sps::SharedArray(o.name, o.mca_name, o.mca->first, o.mca->second, o.mca_type);
            mca_env_ = sps::SharedEnv(o.name, o.mca_name + "_ENV", 8, 256);
            mca_env_.setenv("calibration", o.calibration);
        }
    }

    void run() {
        say("specsim: " + o_.name + " runs as process " + std::to_string(::getpid()) +
            (o_.mca ? "; arrays SCAN_D, SCAN_D_ENV, " + o_.mca_name + ", " + o_.mca_name + "_ENV"
                    : "; arrays SCAN_D, SCAN_D_ENV"));
        long number = file_ ? file_->next_number() : 1;
        for (long nth = 1; !g_stop && (o_.scans == 0 || nth <= o_.scans); ++nth, ++number) {
            run_scan(nth, number);
            if (!g_stop && (o_.scans == 0 || nth < o_.scans)) wait_ms(o_.pause_ms);
            g_abort = 0;
        }
        say("specsim: " + o_.name + " stops");
    }

private:
    void say(const std::string& line) {
        if (o_.quiet) return;
        std::cout << line << std::endl;
    }

    double epoch() const {
        if (file_) return file_->epoch();
        if (o_.wall_epoch)
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    void run_scan(long nth, long number) {
        const auto plan = model_.plan(nth, number);
        const bool abort_halfway =
            std::find(o_.abort_scans.begin(), o_.abort_scans.end(), nth) != o_.abort_scans.end();
        // The scan's description first; its title changes with the first point.
        env_.setenv(std::vector<std::pair<std::string, std::string>>{
            {"axistitles", plan.axistitles()}, {"plotlist", o_.plotlist}, {"xbeg", fmt(plan.xbeg)},
            {"xend", fmt(plan.xend)}, {"scantype", plan.scantype()}, {"aborted", "0"}});
        if (file_) file_->begin_scan(plan);
        say("specsim: scan " + std::to_string(number) + ": " + plan.command);
        const auto began = std::chrono::steady_clock::now();
        g_abort = 0;
        long k = 0;
        for (; k < plan.points; ++k) {
            wait_ms(o_.interval_ms);
            if (g_stop || g_abort || (abort_halfway && k == plan.points / 2)) break;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const auto row = model_.point(plan, k, epoch(), elapsed);
            scan_.set_row(static_cast<std::size_t>(k), row);
            if (k == 0)
                env_.setenv(std::vector<std::pair<std::string, std::string>>{{"title", plan.title()}, {"nopts", "0"}});
            else
                env_.setenv("nopts", std::to_string(k));
            if (mca_) mca_.set_all(model_.spectrum(mca_.rows(), mca_.cols(), row[4] / std::max(1.0, row[3]) * 200));
            if (file_) file_->point(plan, row);
        }
        if (k < plan.points) {
            env_.setenv("aborted", "1");
            if (file_) file_->aborted(k);
            say("specsim: scan " + std::to_string(number) + " aborted after " + std::to_string(k) + " points");
        }
    }

    static std::string fmt(double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    const specsim::Options& o_;
    specsim::ScanModel model_;
    sps::SharedArray scan_;
    sps::SharedEnv env_;
    sps::SharedArray mca_;
    sps::SharedEnv mca_env_;
    std::unique_ptr<specsim::DataFile> file_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    specsim::Options options;
    try {
        options = specsim::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const specsim::UsageError& e) {
        std::cerr << "specsim: " << e.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << specsim::usage();
        return 0;
    }
    if (options.version) {
        std::cout << "specsim " << quarvel::versionText << " (" << quarvel::releaseDate << ")\n";
        return 0;
    }
    install_handlers();
    try {
        if (options.cleanup) return cleanup(options.name);
        long holder = 0;
        if (lock_name(options.name, holder) < 0) {
            std::cerr << "specsim: SPEC version " << options.name << " already runs"
                      << (holder > 0 ? " as process " + std::to_string(holder) : std::string()) << "\n";
            return 1;
        }
        // A writer of this user that is not a specsim; another user's segments never block.
        for (const auto& s : sps::Reader().segments())
            if (s.spec == options.name && s.owner_uid == ::geteuid()) {
                std::cerr << "specsim: SPEC version " << options.name << " already runs as process " << s.owner
                          << "\n";
                return 1;
            }
        // For tests: widens the gap between the check above and the creation below, where a
        // second specsim without the lock would slip through.
        if (const char* pause = std::getenv("SPECSIM_TEST_PAUSE_MS"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(pause)));
        Simulator sim(options);
        sim.run();
    } catch (const std::exception& e) {
        std::cerr << "specsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
