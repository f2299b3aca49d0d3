// The companion tool `msgbase`: makes a message header file from a text
// description, lists a header file, and previews which headers a run would
// mark. Exit status 0 on success, 1 on bad usage or input, 2 on an I/O
// error; messages go to `err`.
#ifndef TWITSWAT_MSGBASE_BASE_TOOL_H_
#define TWITSWAT_MSGBASE_BASE_TOOL_H_

#include <ostream>
#include <string>
#include <vector>

namespace twitswat {

inline constexpr int kToolOk = 0;
inline constexpr int kToolBadInput = 1;
inline constexpr int kToolIoError = 2;

// `args` are the command-line arguments after the program's name.
int MsgbaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_BASE_TOOL_H_
