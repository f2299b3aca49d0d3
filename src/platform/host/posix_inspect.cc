// The calls that tell what a file is without opening it: for the plain
// words of a list not found and for the companion tool's check, which
// must change nothing and take no lock.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/posix_files.h"

namespace twitswat {

namespace {
constexpr long kOverlayMagic = 0x794c7630;  // OVERLAYFS_SUPER_MAGIC

// The user database's name of user `uid`, or of group `gid`; "" when none.
std::string UserName(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return "";
  return pw.pw_name;
}
std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  struct group gr, *found = nullptr;
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr) return "";
  return gr.gr_name;
}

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
  if (::stat(at.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *facts = Facts{};
      struct stat link;
      facts->dangling_link = ::lstat(at.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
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
  facts->dangling_link = false;
  facts->owner_name = UserName(st.st_uid);
  facts->group_name = GroupName(st.st_gid);
  struct statfs fs;
  facts->layered = ::statfs(at.c_str(), &fs) == 0 && fs.f_type == kOverlayMagic;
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
