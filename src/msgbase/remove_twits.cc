#include "msgbase/remove_twits.h"

#include "msgbase/header_file.h"
#include "msgbase/mark_afresh.h"
#include "run/run_state.h"

namespace twitswat {

void REMOVE_TWITS(RunState& run) {
  Console& console = run.console;
  HeaderFile FILE1(run.dos);
  FILE1.Open(run.RA_PATH + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is looked at further.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!run.NAMES.DESCEND(read.WHOFROM()).found) continue;
    MarkAfresh(run, FILE1, POSITION, read.WHOFROM());
  }
  FILE1.Close();
}

}  // namespace twitswat
