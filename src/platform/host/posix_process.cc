#include "platform/host/posix_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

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

bool JournalStreamNames(std::string_view value, int fd) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0, inode = 0;
  const char* end = value.data() + value.size();
  const auto dev = std::from_chars(value.data(), value.data() + colon, device);
  const auto ino = std::from_chars(value.data() + colon + 1, end, inode);
  if (dev.ec != std::errc() || dev.ptr != value.data() + colon || ino.ec != std::errc() ||
      ino.ptr != end || colon == 0 || colon + 1 == value.size())
    return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

Output::Kind PosixOutput::KindOf() {
  if (kind_ < 0) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    Kind kind = Kind::kOther;
    if (stream != nullptr && JournalStreamNames(stream, fd_))
      kind = Kind::kJournal;
    else if (::isatty(fd_) == 1)
      kind = Kind::kTerminal;
    kind_ = static_cast<int>(kind);
  }
  return static_cast<Kind>(kind_);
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
    // No descriptor to hold the place: too many open files.
    if (got != fd) ::_exit(kStatusNoStandardDescriptors);
  }
}

}  // namespace twitswat
