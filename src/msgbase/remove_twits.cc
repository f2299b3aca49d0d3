#include "msgbase/remove_twits.h"

#include "log/activity_log.h"
#include "msgbase/header_file.h"
#include "run/run_state.h"

namespace twitswat {

void REMOVE_TWITS(RunState& run) {
  Console& console = run.console;
  HeaderFile FILE1(run.dos);
  FILE1.Open(run.RA_PATH.str() + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  MSGHDRRECORD MSGHDR;
  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is copied out to be marked.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!run.NAMES.DESCEND(read.WHOFROM()).found) continue;
    MSGHDR = read;
    ++run.TWITTED;
    // The names are the callers' bytes: shown as glyphs, never obeyed.
    console.WriteVerbatim(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
    console.WriteLnVerbatim(MessageLineTail(MSGHDR.WHOTO()));
    WriteMessageLine(run.LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
    MSGHDR.SetMSGATTR(msghdr::kDeleted);
    FILE1.Seek(POSITION);
    FILE1.Write(MSGHDR);
  }
  FILE1.Close();
}

}  // namespace twitswat
