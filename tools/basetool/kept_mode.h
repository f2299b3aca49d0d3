// Which permission bits a new file that replaces another may keep. The
// read, write and execute bits always; the set-user-ID, set-group-ID and
// sticky bits only when the new file kept the old one's owner and group
// too, since a set-id bit on a file of another owner or group would hand
// that owner's or group's rights to whoever made it. What is dropped is
// said, so the operator can give it back as the owner.
#ifndef TWITSWAT_TOOLS_BASETOOL_KEPT_MODE_H_
#define TWITSWAT_TOOLS_BASETOOL_KEPT_MODE_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

// The mode for the new file, described by `now` once it was given the
// owner and group of `old` where the user may; `*dropped` says which bits
// of `old` it does not keep and why ("" when it keeps them all).
uint32_t KeptMode(const FileSystem::Facts& old, const FileSystem::Facts& now, std::string* dropped);

// Gives the new, open `file` the owner, group and mode of `like`, the mode
// by KeptMode: first without the special bits, then, once the owner and
// group it has are seen, with those it may keep. Every change is made on
// the descriptor (File::TakeOwnerAndMode), never by the file's name, which
// another user may have pointed at another file meanwhile. A bit dropped
// is a warning on `err` naming `shown`. 0 or the errno of a failed call.
int GiveOwnerAndMode(File& file, const FileSystem::Facts& like, const std::string& shown,
                     std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_KEPT_MODE_H_
