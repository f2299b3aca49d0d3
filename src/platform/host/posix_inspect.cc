// The calls that tell what a file is without changing it: for the plain
// words of a list not found and for the companion tool's check, which
// must change nothing and take no lock. Only the lock's question opens
// the file, read only and without waiting.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/host/posix_files.h"
#include "platform/host/posix_users.h"

namespace twitswat {

namespace {
// The account of a database entry, its groups included.
int AccountFrom(const struct passwd& pw, FileSystem::Account* account) {
  account->name = pw.pw_name;
  account->uid = pw.pw_uid;
  account->gid = pw.pw_gid;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return ENOMEM;
  }
  account->groups.assign(groups.begin(), groups.begin() + n);
  return 0;
}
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
  const bool link = ::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const uint32_t link_owner = link ? st.st_uid : 0;
  if (::stat(at.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *facts = Facts{};
      facts->link = link;  // a link to nothing
      facts->link_owner = link_owner;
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
  facts->owner_name = DatabaseUserName(st.st_uid);
  facts->group_name = DatabaseGroupName(st.st_gid);
  facts->link = link;
  facts->link_owner = link_owner;
  return 0;
}

int PosixFileSystem::WriteAccess(const std::string& path) {
  return ::faccessat(AT_FDCWD, FromBase(path).c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

int PosixFileSystem::AccountNamed(const std::string& name, Account* account) {
  std::vector<char> buf(16384);
  struct passwd pw, *found = nullptr;
  if (int e = ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found)) return e;
  if (found == nullptr) return ENOENT;
  return AccountFrom(pw, account);
}

int PosixFileSystem::AccountOf(uint32_t uid, Account* account) {
  std::vector<char> buf(16384);
  struct passwd pw, *found = nullptr;
  if (int e = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) return e;
  if (found == nullptr) return ENOENT;
  return AccountFrom(pw, account);
}

uint32_t PosixFileSystem::EffectiveUser() { return ::geteuid(); }

int PosixFileSystem::WriteAccessAs(const std::string& path, const Account& who) {
  if (::geteuid() != 0) return EPERM;
  const std::string at = FromBase(path);
  const std::vector<gid_t> groups(who.groups.begin(), who.groups.end());
  // The child takes the account's ids for good and answers by its status;
  // between fork and _exit it makes system calls only.
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(who.gid) != 0 ||
        ::setuid(who.uid) != 0)
      ::_exit(EPERM);
    ::_exit(::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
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
