// The calls that tell what a file is without changing it: for the plain
// words of a list not found and for the companion tool's check, which
// must change nothing and take no lock. Only the lock's question opens
// the file, read only and without waiting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/host/posix_files.h"

namespace twitswat {

int PosixFileSystem::CurrentDirectory(std::string* dir) {
  if (!base_.empty()) {
    *dir = base_;
    return 0;
  }
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (cwd == nullptr) return errno;
  *dir = cwd.get();
  return 0;
}

int PosixFileSystem::FactsOf(const std::string& path, Facts* facts) {
  const std::string at = FromBase(path);
  struct stat st;
  const bool link = ::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const uint32_t link_owner = link ? st.st_uid : 0;
  if (::stat(at.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *facts = Facts{};
      return 0;
    }
    return errno;
  }
  facts->kind = S_ISREG(st.st_mode)   ? Kind::kFile
                : S_ISDIR(st.st_mode) ? Kind::kDirectory
                                      : Kind::kOther;
  facts->device = st.st_dev;
  facts->inode = st.st_ino;
  facts->owner = st.st_uid;
  facts->group = st.st_gid;
  facts->mode = st.st_mode & 07777;
  facts->size = st.st_size;
  facts->link = link;
  facts->link_owner = link_owner;
  return 0;
}

int PosixFileSystem::WriteAccess(const std::string& path) {
  return ::faccessat(AT_FDCWD, FromBase(path).c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

FileSystem::LockState PosixFileSystem::LockOf(const std::string& path, int64_t start,
                                              int64_t length) {
  // Read only and without waiting: a FIFO put at the name never holds the
  // check, and a file this user may only read can still be asked about.
  const int fd = ::open(FromBase(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return LockState::kUnknown;
  struct stat st;
  LockState state = LockState::kUnknown;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    state = LockState::kFree;  // never locked
  } else {
    // The kernel's own answer, on the file's inode: what a write lock
    // there would meet, of any process in any namespace, an fcntl lock of
    // either kind (open file description or process). No lock is taken,
    // and none of this process's is dropped: it holds none.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0)
      state = probe.l_type == F_UNLCK ? LockState::kFree : LockState::kHeld;
  }
  ::close(fd);
  return state;
}

}  // namespace twitswat
