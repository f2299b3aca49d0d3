#include "msgbase/remove_twits.h"

#include <string>

#include "log/activity_log.h"
#include "msgbase/header_file.h"
#include "twits/listed_senders.h"

namespace twitswat {

void REMOVE_TWITS(Services& dos, Console& console, NameTree& NAMES, LogFile& LOG,
                  uint64_t& TWITTED, std::string_view RA_PATH) {
  HeaderFile FILE1(dos);
  FILE1.Open(std::string(RA_PATH) + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  // Each sender's answer is taken from the tree once and then remembered.
  ListedSenders listed(NAMES);
  MSGHDRRECORD MSGHDR;
  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is copied out to be marked.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!listed.Listed(read.WHOFROM())) continue;
    MSGHDR = read;
    ++TWITTED;
    // The names are the callers' bytes: shown as glyphs, never obeyed.
    console.WriteVerbatim(MessageLineHead(MSGHDR.MSGNUM(), MSGHDR.WHOFROM()));
    console.WriteLnVerbatim(MessageLineTail(MSGHDR.WHOTO()));
    WriteMessageLine(LOG, MSGHDR.MSGNUM(), MSGHDR.WHOFROM(), MSGHDR.WHOTO());
    MSGHDR.SetMSGATTR(msghdr::kDeleted);
    FILE1.Seek(POSITION);
    FILE1.Write(MSGHDR);
  }
  FILE1.Close();
}

}  // namespace twitswat
