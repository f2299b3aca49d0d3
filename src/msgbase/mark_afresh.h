// The mark of one hit of the header scan, from the header as the file holds
// it now. In a file of its own, so that the scan's loop keeps the only
// inline copy of the sender lookup and stays as small as a scan without
// hits needs.
#ifndef TWITSWAT_MSGBASE_MARK_AFRESH_H_
#define TWITSWAT_MSGBASE_MARK_AFRESH_H_

#include <cstdint>
#include <string_view>

#include "log/activity_log.h"
#include "msgbase/header_file.h"
#include "platform/console/console.h"
#include "twits/listed_senders.h"

namespace twitswat {

// Record `position` was found from a listed sender (`sender_read`) in the
// read-ahead copy, which may be old: the header is read again at its place,
// and from there on everything is decided, shown, logged and written from
// those bytes. A header the file no longer holds whole, or no longer from a
// listed sender, is passed over: not counted, shown, logged or written.
void MarkAfresh(Console& console, ListedSenders& listed, LogFile& LOG, uint64_t& TWITTED,
                HeaderFile& file, int64_t position, std::string_view sender_read);

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_MARK_AFRESH_H_
