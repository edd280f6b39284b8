#pragma once
// Opening a file the user named, before anything reads it: a FIFO, a device or a directory
// would block or mislead a reader, and a huge file would exhaust the memory. Toolkit-free and
// header-only; quarvel-cli and the Python module check their inputs with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quarvel {

// The input cannot be used; what() names the input (`what` and the path) and the problem.
struct InputFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens `path`, a `what` ("theory file", ...), read-only without blocking and checks that it
// is a regular file of at most `limit` bytes. Returns the descriptor, blocking again, and its
// size in `size`; the caller closes it. Throws InputFileError otherwise.
inline int open_input_file(const std::string& path, const std::string& what, std::size_t limit, std::size_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw InputFileError("cannot open " + what + " " + path + ": " + std::strerror(errno));
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) problem = "is a directory";
    else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
    else if (static_cast<std::uintmax_t>(st.st_size) > limit)
        problem = "is larger than " + std::to_string(limit >> 20) + " MiB";
    if (!problem.empty()) {
        ::close(fd);
        throw InputFileError(what + " " + path + ": " + problem);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<std::size_t>(st.st_size);
    return fd;
}

// The same checks for a file that a library then opens by name.
inline void check_input_file(const std::string& path, const std::string& what, std::size_t limit) {
    std::size_t size = 0;
    ::close(open_input_file(path, what, limit, size));
}

}  // namespace quarvel
