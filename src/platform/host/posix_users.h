// Who the program runs as on Linux, and the one change of user a root run
// makes: the user database (getpwuid, getgrgid), then initgroups,
// setresgid and setresuid, in that order, for good.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_USERS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_USERS_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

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
