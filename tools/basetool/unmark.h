// `msgbase unmark`: the runs in the board's undo record TWITSWAT.UND, and
// the marks of one of them put back.
//
// With no run given, it lists the recorded runs, numbered from 1, oldest
// first, with the date and time each started and how many headers it
// changed in each message area (BOARD). Given a run (and, with --name, one
// sender), it puts back the attribute byte of every header of that run
// that still holds its bytes as the run judged them with byte 24 = 1:
// taking the run's lock (the log's, as a run takes it) first, then the
// base's lock (MSGINFO.BBS byte 407) for each batch of headers, and for
// each header reading it, comparing it and writing its old byte. Then the
// header file is synced, and the record rewritten without the entries put
// back.
#ifndef TWITSWAT_TOOLS_BASETOOL_UNMARK_H_
#define TWITSWAT_TOOLS_BASETOOL_UNMARK_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tools/basetool/tool_status.h"

namespace twitswat {

// `args` are unmark's own arguments (after "unmark").
int Unmark(FileSystem& files, Environment& environment, const std::vector<std::string>& args,
           std::ostream& out, std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_UNMARK_H_
