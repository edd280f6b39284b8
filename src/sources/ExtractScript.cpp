#include "sources/ExtractScript.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/Output.hpp"

extern char** environ;

namespace quarvel {

std::string commandLine(const std::string& script, const std::vector<std::string>& args) {
    std::string s = script;
    for (const auto& a : args) s += " " + a;
    return s;
}

int runProgram(const std::vector<std::string>& words, const std::function<void()>& idle,
               ProgramOptions options) {
    if (words.empty()) return 127;
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.nullInput) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = options.searchPath ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ)
                                      : posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return 127;
    int st = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &st, idle ? WNOHANG : 0);
        if (w == pid) break;
        if (w < 0) {
            if (errno == EINTR) continue;
            return 127;
        }
        idle();
        usleep(10000);
    }
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

ScriptResult runExtractScript(const std::string& script, const std::vector<std::string>& args,
                              const std::function<void()>& idle) {
    ScriptResult r;
    r.commandline = commandLine(script, args);
    say(r.commandline);
    std::vector<std::string> words{script};
    words.insert(words.end(), args.begin(), args.end());
    r.status = runProgram(words, idle);
    return r;
}

}  // namespace quarvel
