// The calls that tell what a file is without opening it: for the plain
// words of a list not found and for the companion tool's check, which
// must change nothing and take no lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/host/posix_files.h"

namespace twitswat {

namespace {
constexpr long kOverlayMagic = 0x794c7630;  // OVERLAYFS_SUPER_MAGIC
}  // namespace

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
  struct statfs fs;
  facts->layered = ::statfs(at.c_str(), &fs) == 0 && fs.f_type == kOverlayMagic;
  return 0;
}

int PosixFileSystem::WriteAccess(const std::string& path) {
  return ::faccessat(AT_FDCWD, FromBase(path).c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

FileSystem::LockState PosixFileSystem::LockOf(const Facts& facts) {
  if (facts.layered) return LockState::kUnknown;
  std::unique_ptr<FILE, decltype(&std::fclose)> table(std::fopen("/proc/locks", "re"),
                                                      &std::fclose);
  if (table == nullptr) return LockState::kUnknown;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131077 0 EOF": the device's
  // major and minor numbers in hexadecimal, then the inode. A line that
  // starts with "->" is a waiter for the lock above it.
  char line[512];
  while (std::fgets(line, sizeof line, table.get()) != nullptr) {
    char kind[16], advice[16], access[16];
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    long pid = 0;
    if (std::strncmp(line, "->", 2) == 0) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, advice, access, &pid, &major,
                    &minor, &inode) != 7)
      continue;
    if (::makedev(major, minor) == facts.device && inode == facts.inode) return LockState::kHeld;
  }
  return LockState::kFree;
}

int PosixFileSystem::TakeOwnerAndMode(const std::string& path, const Facts& like) {
  const std::string at = FromBase(path);
  // Only root may give a file away; anyone else keeps the new file as
  // theirs, which is no failure. The mode comes after, as a change of
  // owner may clear its set-id bits.
  if (::chown(at.c_str(), like.owner, like.group) != 0 && errno != EPERM) return errno;
  return ::chmod(at.c_str(), like.mode) != 0 ? errno : 0;
}

}  // namespace twitswat
