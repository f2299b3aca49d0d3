// The companion tool `msgbase`: makes a message header file from a text
// description, lists a header file, and previews which headers a run would
// mark. Exit status 0 on success, 1 on bad usage or input, 2 on an I/O
// error or when memory runs out; every failure is one line on `err`.
//
// Every file is reached through `files`, as the program reaches its own.
// Header files and lists are read a block at a time, so a header file of
// any size is listed and previewed in a small fixed amount of memory; only
// regular files are read, so a device or a pipe that never ends is refused
// rather than read forever. A new header file is written under a temporary
// name beside the target, made durable, and then renamed over it: the old
// file stays whole until the new one is, and is replaced only when asked.
#ifndef TWITSWAT_TOOLS_MSGBASE_BASE_TOOL_H_
#define TWITSWAT_TOOLS_MSGBASE_BASE_TOOL_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

inline constexpr int kToolOk = 0;
inline constexpr int kToolBadInput = 1;
inline constexpr int kToolIoError = 2;
// check: a run from here would stop or fail (nothing filtered).
inline constexpr int kToolRunWouldNotFilter = 3;
// make, make-list as root: refused, the directory being other users' to
// write (board/root_rule.h); the same status as a refused root run.
inline constexpr int kToolRefused = 77;

// Who the tool runs as. A command that writes, started as root, works as
// the owner of the directory it writes in, or refuses, as a root run does
// (board/root_rule.h); `notices`: the notice that it works as another user
// goes to `err` (standard error is a terminal).
struct ToolUser {
  Users* users = nullptr;  // null: the host's own (PosixUsers), never changed
  bool notices = false;
};

// `args` are the command-line arguments after the program's name; `check`
// reads the board variables from `environment`. Whatever goes to `out` and
// `err` shows control bytes as \xHH.
int MsgbaseTool(FileSystem& files, Environment& environment, const ToolUser& user,
                const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same as the host's own user, with no notices.
int MsgbaseTool(FileSystem& files, Environment& environment, const std::vector<std::string>& args,
                std::ostream& out, std::ostream& err);
// The same with no environment variable set.
int MsgbaseTool(FileSystem& files, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_MSGBASE_BASE_TOOL_H_
