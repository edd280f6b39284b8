#pragma once
// Texts that break or inject when pasted into a Tcl script instead of being passed as words:
// command and variable substitution, an unbalanced closing brace, a trailing backslash (which
// escapes the brace a layer would wrap around it), and a brace-quoted command that sets ::x.
#include <string>
#include <vector>

namespace quarvel::tk::testing {

inline const std::vector<std::string>& hostileTexts() {
  static const std::vector<std::string> texts = {
      "scan [12] $HOME; 50%.spec",
      "run}1.spec",
      "C:\\data\\",
      "} ; set ::x 1 ; {",
  };
  return texts;
}

}  // namespace quarvel::tk::testing
