#pragma once
// Reading a whole input file that a user names or keeps at a fixed place (configuration,
// defaults, data for the command line), safely: only a regular file of bounded size is read,
// and opening never blocks, so a FIFO, a device such as /dev/zero, or a directory put there is
// refused with a reason instead of hanging or filling memory. Toolkit-free and header-only;
// quarvel-cli, the fit configuration and theory readers and the Python module use it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quarvel {

// An input that cannot be read: what() is the whole message ("cannot open data file F: No
// such file or directory", "data file F: is not a regular file"), reason() the part after the
// name, missing() whether the file is simply not there.
class InputFileError : public std::runtime_error {
 public:
  InputFileError(std::string message, std::string reason, bool missing)
      : std::runtime_error(std::move(message)), reason_(std::move(reason)), missing_(missing) {}
  const std::string& reason() const noexcept { return reason_; }
  bool missing() const noexcept { return missing_; }

 private:
  std::string reason_;
  bool missing_;
};

namespace detail {
inline std::string size_text(std::size_t limit) {
  return limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes";
}
}  // namespace detail

// Opens `path`, a `what` ("configuration file"), read-only without blocking and checks that it
// is a regular file of at most `limit` bytes. Results: the descriptor, blocking again, and the
// file's size in `size`; the caller closes it. Throws InputFileError otherwise.
inline int open_input_file(const std::string& path, const std::string& what, std::size_t limit, std::size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw InputFileError("cannot open " + what + " " + path + ": " + std::strerror(err), std::strerror(err),
                         err == ENOENT);
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) problem = "is a directory";
  else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
  else if (static_cast<std::uintmax_t>(st.st_size) > limit) problem = "is larger than " + detail::size_text(limit);
  if (!problem.empty()) {
    ::close(fd);
    throw InputFileError(what + " " + path + ": " + problem, problem, false);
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

// open_input_file, then the whole content; a file that grows past `limit` while it is read is
// refused too. Throws InputFileError.
inline std::string read_input_file(const std::string& path, const std::string& what, std::size_t limit) {
  std::size_t size = 0;
  const int fd = open_input_file(path, what, limit, size);
  std::string text;
  text.reserve(size);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw InputFileError(what + " " + path + ": " + std::strerror(err), std::strerror(err), false);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      ::close(fd);
      const std::string problem = "is larger than " + detail::size_text(limit);
      throw InputFileError(what + " " + path + ": " + problem, problem, false);
    }
  }
  ::close(fd);
  return text;
}

}  // namespace quarvel
