#pragma once
// Writing the files the user asks for (printed pages, exported pictures and tables, fit
// configurations, extracted scans): every such file goes through here, so that a full disk, a
// file-size limit or an I/O error never leaves a cut file or loses the user's old one.
//
// Contract, for every call below:
// - The target is either absent or a regular file (a link to one is followed: the link stays,
//   the file it names is written). A directory, a FIFO, a device or a socket is refused before
//   anything is opened for writing, with the same text everywhere:
//   "Cannot write TARGET: not a regular file; nothing written".
// - Replacing writers (write_whole, copy_whole) write a new temporary file beside the target
//   (".quarvel-XXXXXXXX" in its folder, so the folder must be writable) and rename it over the
//   target only when everything went well. The target ends either complete or exactly as it
//   was before the call (absent when it was absent); no temporary file is left beside it.
// - Its data are on disk (fsync) before the call returns.
// - A replaced file keeps its permission bits (and its owner and group when the process may set
//   them); a new file gets 0666 less the umask, as any program's new file does.
// - Failures throw FileWriteError (a UserError): "Cannot write TARGET: REASON; nothing
//   written", REASON being the system's text ("No space left on device", "File too large").
// - A file-size limit (RLIMIT_FSIZE) reaches the caller as "File too large" only when SIGXFSZ
//   is ignored; the programs ignore it at start-up.
// Costs: the whole content passes once through write(2); one fsync of the file, one of its
// directory. Threads: any thread; calls on different targets are independent.
// Toolkit-free.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/UserError.hpp"

namespace quarvel {

class FileWriteError : public UserError {
public:
    enum class Stage {
        refused,     // the target is no regular file, or could not be opened or created beside
        writing,     // writing failed midway; the target is as it was
        unrestored,  // writing failed and the target could not be put back
    };
    FileWriteError(const std::filesystem::path& target, const std::string& reason, Stage stage = Stage::writing);
    const std::filesystem::path& target() const noexcept { return target_; }
    const std::string& reason() const noexcept { return reason_; }
    Stage stage() const noexcept { return stage_; }

private:
    std::filesystem::path target_;
    std::string reason_;
    Stage stage_;
};

// Replaces `target` with `content`: written to a new temporary file beside the target, flushed
// to disk, then renamed over the target. Errors: FileWriteError.
void write_whole(const std::filesystem::path& target, std::string_view content);

// Replaces `target` with a copy of the file `from` (read while it is copied), as write_whole.
// Errors: FileWriteError, also when `from` cannot be read.
void copy_whole(const std::filesystem::path& from, const std::filesystem::path& target);

// Appends `block` to `target`, creating it when missing, so that the target ends either with
// the whole block appended or exactly as it was: on any failure it is truncated back to its
// former length, or removed when this call created it. A FIFO is refused without blocking.
// Errors: FileWriteError (its text ends "; the file could not be restored" when even that failed).
void append_whole(const std::filesystem::path& target, std::string_view block);

// Refuses a target that exists and is not a regular file (links followed). Callers that must
// learn this before preparing their content call it; the writers above check it themselves.
// Errors: FileWriteError.
void check_write_target(const std::filesystem::path& target);

// A file name as one argument word for an outside program that reads special prefixes
// ('-' options, Ghostscript's '|' pipes and '%' devices): a relative name gets "./" before it.
std::string plain_path(const std::filesystem::path& file);

}  // namespace quarvel
