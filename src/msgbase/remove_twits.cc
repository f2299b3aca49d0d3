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

  // The listed names as a set of their bytes, asked once per header.
  ListedSenders listed(NAMES);
  static_assert(msghdr::kWHOFROM + 1 + ListedSenders::kReadPast <= msghdr::kSize,
                "the lookup reads past the sender within the header");
  while (!file.AtEnd()) {
    const int64_t position = file.Position();
    // The record is read in place; only a hit is looked at further.
    const MSGHDRRECORD& read = file.Next();
    if (!listed.ListedInPlace(read.WHOFROM())) continue;
    MarkAfresh(console, listed, LOG, TWITTED, file, position, read.WHOFROM());
  }
  file.Close();
}

}  // namespace twitswat
