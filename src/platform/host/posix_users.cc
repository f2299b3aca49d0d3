#include "platform/host/posix_users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace twitswat {
namespace {

// The user database's entry for `uid`: false when it has none.
bool EntryOf(uint32_t uid, std::string* name, uint32_t* gid) {
  std::vector<char> buffer(16 * 1024);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  *name = found->pw_name;
  *gid = static_cast<uint32_t>(found->pw_gid);
  return true;
}

}  // namespace

uint32_t PosixUsers::EffectiveUser() { return static_cast<uint32_t>(::geteuid()); }

int PosixUsers::BecomeUser(uint32_t uid, uint32_t gid) {
  std::string name;
  uint32_t group = gid;
  const bool known = EntryOf(uid, &name, &group);
  // Groups first, while the process may still set them; the user id last.
  const gid_t g = static_cast<gid_t>(group);
  if (known ? ::initgroups(name.c_str(), g) != 0 : ::setgroups(1, &g) != 0) return errno;
  if (::setresgid(g, g, g) != 0) return errno;
  const uid_t u = static_cast<uid_t>(uid);
  if (::setresuid(u, u, u) != 0) return errno;
  // No way back: were root still to be had, the change did not hold.
  uid_t real, effective, saved;
  if (::getresuid(&real, &effective, &saved) != 0) return errno;
  if (real != u || effective != u || saved != u) return EPERM;
  if (u != 0 && ::setuid(0) == 0) return EPERM;
  return 0;
}

std::string DatabaseUserName(uint32_t uid) {
  std::string name;
  uint32_t gid = 0;
  return EntryOf(uid, &name, &gid) ? name : "";
}

std::string DatabaseGroupName(uint32_t gid) {
  std::vector<char> buffer(16 * 1024);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return "";
  return found->gr_name;
}

std::string PosixUsers::UserName(uint32_t uid) {
  std::string name = DatabaseUserName(uid);
  return name.empty() ? std::to_string(uid) : name;
}

std::string PosixUsers::GroupName(uint32_t gid) {
  std::string name = DatabaseGroupName(gid);
  return name.empty() ? std::to_string(gid) : name;
}

}  // namespace twitswat
