#include "msgbase/remove_twits.h"

#include "log/activity_log.h"
#include "msgbase/header_file.h"
#include "run/run_state.h"

namespace twitswat {

void REMOVE_TWITS(RunState& run) {
  Console& console = run.console;
  HeaderFile FILE1(run.dos);
  FILE1.Open(run.RA_PATH + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  MSGHDRRECORD MSGHDR;
  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is looked at further.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!run.NAMES.DESCEND(read.WHOFROM()).found) continue;
    // The read-ahead copy may be old: the header is read again at its place
    // and everything from here on is decided and written from those bytes.
    // A header the file no longer holds is passed over.
    if (!FILE1.ReadCurrent(POSITION, MSGHDR)) continue;
    if (MSGHDR.WHOFROM() != read.WHOFROM() && !run.NAMES.DESCEND(MSGHDR.WHOFROM()).found) continue;
    ++run.TWITTED;
    console.Write(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
    console.WriteLn(MessageLineTail(MSGHDR.WHOTO()));
    WriteMessageLine(run.LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
    FILE1.MarkDeleted(POSITION);
  }
  FILE1.Close();
}

}  // namespace twitswat
