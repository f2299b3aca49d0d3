// `msgbase check`: what a run started here and now would do, found the way
// a run finds it (RA, else QBBS; the list in the working directory first),
// said in plain words: the board directory and each file's host path, the
// list a run reads and any it shadows, the list's faults, the header file,
// whether the user may write what a run writes, whether a run holds the
// log now, and how many headers a run would mark. It opens nothing for
// writing, maps nothing, takes no lock and changes nothing.
#ifndef TWITSWAT_TOOLS_BASETOOL_BOARD_CHECK_H_
#define TWITSWAT_TOOLS_BASETOOL_BOARD_CHECK_H_

#include <ostream>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

// kToolOk when a run would filter; kToolRunWouldNotFilter when it would
// stop or fail, each reason said; kToolIoError when the check itself could
// not be made. With `users` (the tool's own, run as root) it also says
// what a root run would do on this board (board/root_rule.h), and answers
// for the account that run acts as. Whose access it asks about: `user`'s
// when given (as root, by a child process that takes the user's ids;
// otherwise from the mode bits, ACLs not read); else this user's, or the
// account a root run acts as.
int CheckBoard(FileSystem& files, Environment& environment, Users* users, const std::string& user,
               std::ostream& out, std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_BOARD_CHECK_H_
