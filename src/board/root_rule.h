// What a program started as root does on a board directory other users may
// write. Door programs that face callers run as the board's account, and
// whatever that account plants in the board directory (a link to a file
// only root may touch, a FIFO) a root run would open as root. So a root run
// works only as the board could itself, as logrotate's `su` and cron's
// per-user jobs do:
//
// - nobody but root may write the directory or any directory above it (a
//   sticky directory such as /tmp counts for the entries of others only):
//   the run goes on as root;
// - the directory belongs to a user other than root, and nobody else but
//   its group (or root) may write it or a directory above it: the
//   run becomes that user, with the user's own groups, before it opens,
//   searches or creates anything, and for good;
// - anything else (root's directory that a group or everybody may write,
//   a directory above it that some other user may write, a directory that
//   everybody may write): the run refuses, saying who may write what.
//
// A root run also refuses a list found in a working directory that any
// user but the one it acts as may write, unless that is the board
// directory itself.
#ifndef TWITSWAT_BOARD_ROOT_RULE_H_
#define TWITSWAT_BOARD_ROOT_RULE_H_

#include <cstdint>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

struct RootRule {
  enum class Act { kAsItIs, kAsOwner, kRefuse };
  Act act = Act::kAsItIs;
  uint32_t uid = 0;   // kAsOwner: the user to become
  uint32_t gid = 0;   // kAsOwner: its group when the user database has none
  std::string words;  // kAsOwner: the notice; kRefuse: why, in plain words
};

// The rule for a program running as root that works in the directory
// `dir` (a host path; the board directory, or the directory of a file the
// tool writes). A directory that does not exist is judged by the nearest
// one above it that does.
RootRule RootRuleFor(FileSystem& files, Users& users, const std::string& dir);

// Whether a user other than `acting` (and root) may write the directory
// `dir`, so that a list found there may have been planted: its owner, its
// group's members or everybody. `*who` says who ("user bbs", "group
// staff", "every user").
bool OthersMayWrite(FileSystem& files, Users& users, const std::string& dir, uint32_t acting,
                    std::string* who);

// Applies the rule for a root run of the tool or the program: nothing for
// anyone but root; for root, the change of user (`*notice` gets the words
// to show), or the words of a refusal or of a failed change as the result
// (empty: go on).
std::string ActAsTheBoard(FileSystem& files, Users& users, const std::string& dir,
                          std::string* notice);

}  // namespace twitswat

#endif  // TWITSWAT_BOARD_ROOT_RULE_H_
