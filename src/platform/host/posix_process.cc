#include "platform/host/posix_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/posix_signals.h"
#include "platform/values/exit_status.h"

extern char** environ;

namespace twitswat {

std::vector<std::string> PosixEnvironment::Entries() const {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

bool PosixOutput::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // Interrupted: tried again, unless by a break (a reader that stopped
    // must not hold off the end).
    if (w < 0 && errno == EINTR && !posix_signals::BreakCame()) continue;
    if (w <= 0) {
      last_error_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool PosixOutput::IsTerminal() { return ::isatty(fd_) == 1; }

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself. Should /dev/null be
    // missing, the root directory holds the place: nothing can be written
    // to it.
    int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
    if (got != fd)
      ::_exit(
          kStatusNoStandardDescriptors);  // no descriptor to hold the place: too many open files
  }
}

}  // namespace twitswat
