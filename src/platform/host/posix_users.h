// Who the program runs as on Linux, and the one change of user a root run
// makes: the user database (getpwuid, getgrgid), then initgroups,
// setresgid and setresuid, in that order, for good.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_USERS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_USERS_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

// The user database's name of user `uid`, or of group `gid`; "" when it
// names none. PosixUsers and the file system's facts both ask it.
std::string DatabaseUserName(uint32_t uid);
std::string DatabaseGroupName(uint32_t gid);

class PosixUsers : public Users {
 public:
  uint32_t EffectiveUser() override;
  // Checks afterwards that no id of the old user is left and that root
  // cannot be taken back: EPERM if it could.
  int BecomeUser(uint32_t uid, uint32_t gid) override;
  std::string UserName(uint32_t uid) override;
  std::string GroupName(uint32_t gid) override;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_USERS_H_
