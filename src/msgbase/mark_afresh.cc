/*
 * Handles one hit at a time: it reads the header again, then counts, shows, logs and marks it if
 * the sender still matches.
 */
#include "msgbase/mark_afresh.h"

namespace twitswat {

void MarkAfresh(Console& console, ListedSenders& listed, LogFile& LOG, uint64_t& TWITTED,
                HeaderFile& file, int64_t position, std::string_view sender_read) {
  MSGHDRRECORD header;
  if (!file.ReadCurrent(position, header)) return;
  // An unchanged sender matches the first comparison and costs no second lookup.
  if (header.WHOFROM() != sender_read && !listed.Listed(header.WHOFROM())) return;
  ++TWITTED;
  // The names are the callers' bytes: shown as glyphs, never obeyed.
  console.WriteVerbatim(MessageLineHead(header.MSGNUM(), header.WHOFROM()));
  console.WriteLnVerbatim(MessageLineTail(header.WHOTO()));
  WriteMessageLine(LOG, header.MSGNUM(), header.WHOFROM(), header.WHOTO());
  file.MarkDeleted(position, header.MSGATTR());
}

}  // namespace twitswat
