// The companion tool `msgbase`: makes a message header file from a text
// description, lists a header file, and previews which headers a run would
// mark. Its exit statuses are in tool_status.h; every failure is one line
// on `err`.
//
// Every file is reached through `files`, as the program reaches its own.
// Header files and lists are read a block at a time, so a header file of
// any size is listed and previewed in a small fixed amount of memory; only
// regular files are read, so a device or a pipe that never ends is refused
// rather than read forever. A new header file is written under a temporary
// name beside the target, made durable, and then renamed over it: the old
// file stays whole until the new one is, and is replaced only when asked.
#ifndef TWITSWAT_TOOLS_BASETOOL_BASE_TOOL_H_
#define TWITSWAT_TOOLS_BASETOOL_BASE_TOOL_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tools/basetool/tool_status.h"

namespace twitswat {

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

#endif  // TWITSWAT_TOOLS_BASETOOL_BASE_TOOL_H_
