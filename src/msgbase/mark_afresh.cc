#include "msgbase/mark_afresh.h"

#include "log/activity_log.h"
#include "run/run_state.h"

namespace twitswat {

void MarkAfresh(RunState& run, HeaderFile& FILE1, int64_t POSITION, std::string_view sender_read) {
  MSGHDRRECORD MSGHDR;
  if (!FILE1.ReadCurrent(POSITION, MSGHDR)) return;
  if (MSGHDR.WHOFROM() != sender_read && !run.NAMES.DESCEND(MSGHDR.WHOFROM()).found) return;
  ++run.TWITTED;
  run.console.Write(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
  run.console.WriteLn(MessageLineTail(MSGHDR.WHOTO()));
  WriteMessageLine(run.LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
  FILE1.MarkDeleted(POSITION);
}

}  // namespace twitswat
