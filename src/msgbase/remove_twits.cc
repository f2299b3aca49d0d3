#include "msgbase/remove_twits.h"

#include <string>

#include "msgbase/header_file.h"
#include "msgbase/mark_afresh.h"
#include "twits/listed_senders.h"

namespace twitswat {

void REMOVE_TWITS(Services& services, Console& console, NameTree& NAMES, LogFile& LOG,
                  uint64_t& TWITTED, std::string_view RA_PATH) {
  HeaderFile file(services);
  file.Open(std::string(RA_PATH) + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  // Each sender's answer is taken from the tree once and then remembered.
  ListedSenders listed(NAMES);
  while (!file.AtEnd()) {
    const int64_t position = file.Position();
    // The record is read in place; only a hit is looked at further.
    const MSGHDRRECORD& read = file.Next();
    if (!listed.Listed(read.WHOFROM())) continue;
    MarkAfresh(console, listed, LOG, TWITTED, file, position, read.WHOFROM());
  }
  file.Close();
}

}  // namespace twitswat
