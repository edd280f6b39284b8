/*
 * Runs a user's script through runProgram with default options, so the script is taken as a path,
 * not looked up on PATH.
 */
#include "sources/ExtractScript.hpp"

#include "tk/Output.hpp"

namespace quarvel {

std::string commandLine(const std::string& script, const std::vector<std::string>& args) {
    std::string s = script;
    // Arguments are joined unquoted: "x.sh" with "a" and "b c" shows "x.sh a b c", though the
    // child still gets "b c" as one word.
    for (const auto& a : args) s += " " + a;
    return s;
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
