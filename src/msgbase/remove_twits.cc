#include "msgbase/remove_twits.h"

#include <string>

#include "msgbase/header_file.h"
#include "twits/listed_senders.h"

namespace twitswat {

void REMOVE_TWITS(Services& services, NameTree& NAMES, LogFile& LOG, uint64_t& TWITTED,
                  std::string_view RA_PATH) {
  Console& console = services.console();
  HeaderFile file(services);
  file.Open(std::string(RA_PATH) + "\\MSGHDR.BBS");
  console.WriteLn();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.WriteLn();

  // The listed names as a set of their bytes, asked once per header.
  ListedSenders listed(NAMES);
  HeaderFile::Hit hit;
  while (file.MarkNext(listed, &hit)) {
    // Marked: from here the hit is shown and logged whatever a break does,
    // from the bytes it was judged on. The names are the callers' bytes:
    // shown as glyphs, never obeyed. A break is taken at the next header
    // from a listed sender or the next block.
    const MSGHDRRECORD& header = hit.header;
    ++TWITTED;
    const MessageLine line(header.MSGNUM(), header.WHOFROM(), header.WHOTO());
    console.WriteVerbatimThroughBreak(line.head());
    console.WriteLnVerbatimThroughBreak(line.tail());
    WriteMessageLine(LOG, line);
  }
  const bool replaced = file.replaced();
  file.Close();
  if (!replaced) return;
  // A packer put a new file in the base's place: the marks so far went to
  // the old one, and the new one is the next run's.
  console.WriteLn();
  services.StopLine(" \xFE MSGHDR.BBS was replaced while it was read: run again!");
  console.WriteLn();
  CLOSE_LOG(LOG);
  services.PlainFailure(FailureReport::Unit::kHeaders, FailureReport::Op::kRead,
                        plain_reason::kReplaced);
  services.Halt(kStatusRunAgain);
}

}  // namespace twitswat
