#pragma once
// Where a written PostScript page goes: a temporary file for one job, the printer spooler, a
// PostScript viewer, an encapsulated copy with a preview for the composite page, a PDF.
//
// Rules:
// - Every outside program (gv, ghostview, lpr, lp, ps2epsi, ps2pdf) runs with an argument
//   vector, never through a command shell: printer and file names reach it unchanged, blanks,
//   quotes, '$', ';' and '*' included, a relative file name with "./" before it (no program
//   takes it for an option, and Ghostscript no '|' name for a pipe nor '%' one for a device).
//   Its standard input is /dev/null.
// - A program that is missing or fails is reported as a UserError naming the program and what
//   it said on standard error; the console lines of the print task are written too.
// - Files this module was asked to remove are removed on every way out, failures included;
//   a file it was asked to write is either complete or absent (or, for a PDF, left as before).
// Costs: each call waits for its program; `idle` is called meanwhile (about every 10 ms) so a
// window stays drawn. Threads: the calling thread only. Toolkit-free.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "print/CompositeLayout.hpp"

namespace quarvel::print {

// A new empty file, created exclusively with mode 0600 under a unique name ending in `suffix`
// in the system's temporary directory ($TMPDIR or /tmp). Writers may add suffixes to the name
// for companions. Errors: UserError naming the directory and the reason.
std::filesystem::path get_tmp_filename(const std::string& suffix = ".ps");

struct PrintTarget {
    std::string printer;  // spooler destination; empty: the system's default printer
    std::string pgtype;   // paper type, a key of the paper table ("A4", "Letter" ...)
};

// Sends `file` to the spooler, or to a viewer when `preview`; removes it afterwards when
// `remove`, whatever happened.
// Preview: gv -media TYPE FILE; when that fails, "trying ghostview" on the console and
// ghostview [-aN for A types] FILE; when that fails too, the desktop's own viewer on a PDF of
// the page (ps2pdf into a new temporary file, then xdg-open PDF; the PDF stays until the program
// ends, since the viewer reads it after xdg-open returns); when that fails as well, "Please
// install gv and/or ghostview on tour system" on the console and a UserError with every
// program's message.
// Print: lpr -PPRINTER FILE on Linux, lp -c -dPRINTER FILE elsewhere; the other one when the
// first is not installed; no -P/-d option for an empty printer name (the default printer).
// Errors: UserError when neither spooler is installed (suggesting "Write to a file") or when
// the spooler fails (its name and message).
void print_file(const std::filesystem::path& file, const PrintTarget& target, bool remove = true,
                bool preview = false, const std::function<void()>& idle = {});

// Makes `part`.epsi, an encapsulated copy of the PostScript file `part` with a preview, through
// Ghostscript's ps2epsi (via `part`.tmp, removed afterwards). When ps2epsi fails or is missing,
// a banner on the console and `part` copied unchanged. Errors: UserError when `part`.epsi
// cannot be written (no partial file is left).
void make_epsi(const std::filesystem::path& part);

// The box around every mark the first page of the PostScript file `ps` draws, in points of its
// default user space (marks left of or below the origin are off any sheet and not counted),
// measured by Ghostscript's bbox device. None when Ghostscript is missing or fails, or the page
// draws nothing: the caller then trusts the file's own %%BoundingBox.
std::optional<PageBox> ink_box(const std::filesystem::path& ps, const std::function<void()>& idle = {});

// Converts the PostScript file `ps` to the PDF `pdf` with Ghostscript's ps2pdf; with `crop`, the
// PDF's page is the PostScript's bounding box (a figure) rather than a sheet of paper.
// Ghostscript writes a temporary file (get_tmp_filename); its result counts only when ps2pdf
// ended with status 0, reported no error and left a PDF with its trailer; it is then copied to
// `pdf` by copy_whole (base/FileWrite.hpp): whole or not at all, an existing `pdf` as it was
// after a failure, a target that is no regular file refused before Ghostscript runs.
// Errors: FileWriteError naming `pdf` and what went wrong (ps2pdf's last line naming an error;
// its whole standard error, stack dump and all, is written on our standard error).
void ps_to_pdf(const std::filesystem::path& ps, const std::filesystem::path& pdf,
               const std::function<void()>& idle = {}, bool crop = false);

}  // namespace quarvel::print
