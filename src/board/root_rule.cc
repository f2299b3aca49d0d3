#include "board/root_rule.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace twitswat {
namespace {

constexpr uint32_t kGroupWrite = 0020, kOthersWrite = 0002, kSticky = 01000;

// `path`'s directories from the root down, `path` last: "/", "/srv",
// "/srv/bbs".
std::vector<std::string> DirectoriesDown(const std::string& path) {
  std::vector<std::string> dirs{"/"};
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/')
      if (at > 1 && path[at - 1] != '/') dirs.push_back(path.substr(0, at));
  return dirs;
}

// The directory as it is on the disk, every link followed: `dir` itself,
// else the nearest directory above it that exists (`*missing` then true).
int RealDirectory(FileSystem& files, const std::string& dir, std::string* real, bool* missing) {
  *missing = false;
  std::string at = dir.empty() ? "." : dir;
  for (;;) {
    const int err = files.RealPath(at, real);
    if (err == 0) return 0;
    if (err != ENOENT || at == "/" || at == ".") return err;
    *missing = true;
    at = DirectoryOf(at);
  }
}

}  // namespace

RootRule RootRuleFor(FileSystem& files, Users& users, const std::string& dir) {
  RootRule rule;
  const auto refuse = [&rule](std::string why) {
    rule.act = RootRule::Act::kRefuse;
    rule.words = std::move(why);
    return rule;
  };
  std::string real;
  bool missing = false;
  // A directory whose path cannot be followed (too long, a loop, a file on
  // the way) has nothing in it to open: the run fails at its first open,
  // as it would as any user.
  if (RealDirectory(files, dir, &real, &missing) != 0) return rule;
  const std::vector<std::string> down = DirectoriesDown(real);
  std::vector<FileSystem::Facts> facts(down.size());
  for (size_t i = 0; i < down.size(); ++i)
    if (const int err = files.FactsOf(down[i], &facts[i]))
      return refuse("not as root: " + down[i] + ": " + std::strerror(err));
  const FileSystem::Facts& board = facts.back();
  const uint32_t owner = board.owner;
  // Who may replace each directory on the way down (in the one above it),
  // and who may write the board's own: root and the board's owner may,
  // the owner's group only for the board's own directory.
  for (size_t i = 0; i < down.size(); ++i) {
    const FileSystem::Facts& d = facts[i];
    const bool last = i + 1 == down.size();
    const bool sticky = (d.mode & kSticky) != 0 && !last;
    // A sticky directory's entries are replaced only by their owners and
    // its own: the next one down is judged as its own owner's.
    const uint32_t next_owner = last ? d.owner : facts[i + 1].owner;
    if (d.owner != 0 && d.owner != owner)
      return refuse("not as root: " + down[i] + " belongs to user " + users.UserName(d.owner) +
                    ", who could put another directory in place of " + real);
    if (sticky && next_owner != 0 && next_owner != owner)
      return refuse("not as root: " + down[i + 1] + " belongs to user " +
                    users.UserName(next_owner));
    if (!sticky && (d.mode & kOthersWrite) != 0)
      return refuse("not as root: every user may write " + down[i] +
                    "; take that permission away (chmod o-w) first");
    // The owner's group may write the board's directory, and a directory
    // above it that is the board directory's group too: its members could
    // put a board of theirs in its place, but they may write the board's
    // own directory anyway. Any other group may not.
    const bool boards_group = owner != 0 && d.group == board.group;
    if (!sticky && (d.mode & kGroupWrite) != 0 && (owner == 0 || (!last && !boards_group)))
      return refuse("not as root: group " + users.GroupName(d.group) + " may write " + down[i] +
                    (owner == 0 ? ", and its members' files would be opened as root; run as a "
                                  "member of that group, or take its write permission away"
                                : ", above the board directory"));
  }
  if (owner == 0) return rule;  // root's alone
  if (missing)
    return refuse("not as root: " + dir + " does not exist, and user " + users.UserName(owner) +
                  " may make it");
  rule.act = RootRule::Act::kAsOwner;
  rule.uid = owner;
  rule.gid = board.group;
  rule.words = "started as root on " + real + ", which belongs to user " + users.UserName(owner) +
               ": working as " + users.UserName(owner) + ", with that user's groups";
  return rule;
}

bool OthersMayWrite(FileSystem& files, Users& users, const std::string& dir, uint32_t acting,
                    std::string* who) {
  FileSystem::Facts d;
  if (files.FactsOf(dir.empty() ? "." : dir, &d) != 0) {
    *who = "a user this run cannot tell";
    return true;
  }
  if (d.owner != 0 && d.owner != acting) {
    *who = "user " + users.UserName(d.owner);
    return true;
  }
  if ((d.mode & kOthersWrite) != 0) {
    *who = "every user";
    return true;
  }
  if ((d.mode & kGroupWrite) != 0) {
    *who = "group " + users.GroupName(d.group);
    return true;
  }
  return false;
}

std::string ActAsTheBoard(FileSystem& files, Users& users, const std::string& dir,
                          std::string* notice) {
  if (users.EffectiveUser() != 0) return {};
  const RootRule rule = RootRuleFor(files, users, dir);
  switch (rule.act) {
    case RootRule::Act::kAsItIs: return {};
    case RootRule::Act::kRefuse: return rule.words;
    case RootRule::Act::kAsOwner: break;
  }
  if (const int err = users.BecomeUser(rule.uid, rule.gid))
    return "not as root: becoming user " + users.UserName(rule.uid) +
           " failed: " + std::strerror(err);
  *notice = rule.words;
  return {};
}

}  // namespace twitswat
