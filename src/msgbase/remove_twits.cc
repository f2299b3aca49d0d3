#include "msgbase/remove_twits.h"

#include "log/activity_log.h"
#include "msgbase/header_file.h"
#include "run/run_state.h"
#include "twits/listed_senders.h"

namespace twitswat {

void REMOVE_TWITS(RunState& run) {
  Console& console = run.console;
  HeaderFile FILE1(run.dos);
  FILE1.Open(run.RA_PATH.str() + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  // Each sender's answer is taken from the tree once and then remembered.
  ListedSenders listed(run.NAMES);
  MSGHDRRECORD MSGHDR;
  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is copied out to be marked.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!listed.Listed(read.WHOFROM())) continue;
    MSGHDR = read;
    ++run.TWITTED;
    console.Write(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
    console.WriteLn(MessageLineTail(MSGHDR.WHOTO()));
    WriteMessageLine(run.LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
    MSGHDR.SetMSGATTR(msghdr::kDeleted);
    FILE1.Seek(POSITION);
    FILE1.Write(MSGHDR);
  }
  FILE1.Close();
}

}  // namespace twitswat
