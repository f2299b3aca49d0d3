// msgbase: makes, lists and previews message header files (MSGHDR.BBS),
// makes the list file from UTF-8 names, and checks a board before a run.
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/posix_host.h"
#include "tools/basetool/base_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The tool has no break and no screen: the ways out alone, as a host.
  twitswat::posix_signals::Installed signals(twitswat::posix_signals::Handlers::kWaysOut);
  twitswat::PosixFileSystem files;
  twitswat::PosixEnvironment environment;
  twitswat::PosixUsers users;
  twitswat::PosixOutput error(2);
  const twitswat::ToolUser user{&users, error.IsTerminal()};
  int status = twitswat::MsgbaseTool(files, environment, user, args, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "msgbase: standard output: write error\n";
    return twitswat::kToolIoError;
  }
  return status;
}
