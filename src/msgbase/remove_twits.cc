#include "msgbase/remove_twits.h"

#include <string>

#include "msgbase/header_file.h"
#include "msgbase/mark_afresh.h"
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
  while (!FILE1.AtEnd()) {
    const int64_t POSITION = FILE1.Position();
    // The record is read in place; only a hit is looked at further.
    const MSGHDRRECORD& read = FILE1.Next();
    if (!listed.Listed(read.WHOFROM())) continue;
    MarkAfresh(console, listed, LOG, TWITTED, FILE1, POSITION, read.WHOFROM());
  }
  FILE1.Close();
}

}  // namespace twitswat
