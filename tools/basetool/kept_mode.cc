/*
 * Carries a replaced file's owner, group and mode over to its successor in up to two calls on the
 * open file, with a comparison of owner and group between them deciding whether the second is
 * needed.
 */
#include "tools/basetool/kept_mode.h"

#include <sys/stat.h>

#include "tools/basetool/input_file.h"

namespace twitswat {
namespace {

constexpr uint32_t kSpecialBits = S_ISUID | S_ISGID | S_ISVTX;

}  // namespace

uint32_t KeptMode(const FileSystem::Facts& old, const FileSystem::Facts& now,
                  std::string* dropped) {
  dropped->clear();
  const uint32_t special = old.mode & kSpecialBits;
  // One differing id is enough to lose all the special bits, sticky included: 04755 stays 04755
  // when both match, else becomes 0755.
  if (special == 0 || (now.owner == old.owner && now.group == old.group)) return old.mode & 07777;
  // The wording turns plural when clearing the lowest set bit leaves another: 06000 leaves 04000,
  // but 04000 leaves 0.
  std::string bits;
  for (const auto& [bit, name] : {std::pair<uint32_t, const char*>{S_ISUID, "set-user-ID"},
                                  {S_ISGID, "set-group-ID"},
                                  {S_ISVTX, "sticky"}}) {
    if ((special & bit) == 0) continue;
    if (!bits.empty()) bits += " and ";
    bits += name;
  }
  *dropped = bits + ((special & (special - 1)) != 0 ? " bits" : " bit") +
             " not kept: the new file is owner " + std::to_string(now.owner) + ", group " +
             std::to_string(now.group) + ", the old one was owner " + std::to_string(old.owner) +
             ", group " + std::to_string(old.group) +
             " (only root keeps a file's owner); its owner may set " +
             ((special & (special - 1)) != 0 ? "them" : "it") + " again with chmod";
  return old.mode & 0777;
}

int GiveOwnerAndMode(File& file, const FileSystem::Facts& like, const std::string& shown,
                     std::ostream& err) {
  const uint32_t plain = like.mode & 0777;
  // Only owner and group get filled in, which is all KeptMode reads of it.
  FileSystem::Facts now;
  if (const int e = file.TakeOwnerAndMode(like.owner, like.group, plain, &now.owner, &now.group))
    return e;
  if ((like.mode & kSpecialBits) == 0) return 0;
  std::string dropped;
  const uint32_t kept = KeptMode(like, now, &dropped);
  if (!dropped.empty()) Complain(err, shown, "warning: " + dropped);
  // Equal means the special bits were dropped, so the first call already set the final mode.
  return kept == plain
             ? 0
             : file.TakeOwnerAndMode(like.owner, like.group, kept, &now.owner, &now.group);
}

}  // namespace twitswat
