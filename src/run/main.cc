// twitswat: marks as deleted every message from a listed caller. Takes no
// arguments; the board directory comes from RA or QBBS.
#include "platform/posix_host.h"
#include "run/run.h"

int main() {
  twitswat::PosixHost host;
  return twitswat::RunTwitswat(host.host()).status;
}
