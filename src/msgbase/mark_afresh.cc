#include "msgbase/mark_afresh.h"

namespace twitswat {

void MarkAfresh(Console& console, ListedSenders& listed, LogFile& LOG, uint64_t& TWITTED,
                HeaderFile& FILE1, int64_t POSITION, std::string_view sender_read) {
  MSGHDRRECORD MSGHDR;
  if (!FILE1.ReadCurrent(POSITION, MSGHDR)) return;
  if (MSGHDR.WHOFROM() != sender_read && !listed.Listed(MSGHDR.WHOFROM())) return;
  ++TWITTED;
  // The names are the callers' bytes: shown as glyphs, never obeyed.
  console.WriteVerbatim(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
  console.WriteLnVerbatim(MessageLineTail(MSGHDR.WHOTO()));
  WriteMessageLine(LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
  FILE1.MarkDeleted(POSITION);
}

}  // namespace twitswat
