#include "sources/ExtractScript.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tk/Output.hpp"

extern char** environ;

namespace quarvel {

std::string commandLine(const std::string& script, const std::vector<std::string>& args) {
    std::string s = script;
    for (const auto& a : args) s += " " + a;
    return s;
}

ScriptResult runExtractScript(const std::string& script, const std::vector<std::string>& args,
                              const std::function<void()>& idle) {
    ScriptResult r;
    r.commandline = commandLine(script, args);
    say(r.commandline);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(script.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        r.status = 127;
        return r;
    }
    int st = 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, idle ? WNOHANG : 0);
        if (w == pid) break;
        if (w < 0) {
            if (errno == EINTR) continue;
            r.status = 127;
            return r;
        }
        idle();
        usleep(20000);
    }
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    else r.status = 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return r;
}

}  // namespace quarvel
