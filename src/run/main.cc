// twitswat: marks as deleted every message from a listed caller. A run
// takes no argument; the board directory comes from RA or QBBS. The
// command line is answered (--help, --version) or refused before anything
// is opened or drawn.
#include <optional>
#include <string>
#include <vector>

#include "platform/host/posix_host.h"
#include "run/arguments.h"
#include "run/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  {
    twitswat::PosixOutput out(1), err(2);
    if (const std::optional<int> answered = twitswat::AnswerArguments(args, out, err))
      return *answered;
  }
  twitswat::PosixHost host;
  return twitswat::RunTwitswat(host.host()).status;
}
