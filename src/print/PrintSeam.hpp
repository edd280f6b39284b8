#pragma once
// The programs printing runs (spooler, previewer, PostScript converters), reached through one
// narrow door so that the dialogs and the composite page do not care how they are started.

#include <filesystem>
#include <functional>
#include <string>

namespace quarvel::print::seam {

// A new empty file of its own in the temporary directory.
std::filesystem::path tmp_filename();
// Sends `file` to the printer or, with `preview`, to the previewer; removes it afterwards when
// `remove`. Failures throw UserError naming the program.
void send(const std::filesystem::path& file, const std::string& printer, const std::string& pgtype, bool remove,
          bool preview, const std::function<void()>& idle);
// Turns the part file P into P.epsi (encapsulated, with a preview when the converter is there).
void epsi(const std::filesystem::path& part);
// Converts PostScript to PDF.
void pdf(const std::filesystem::path& ps, const std::filesystem::path& pdf, const std::function<void()>& idle);

}  // namespace quarvel::print::seam
