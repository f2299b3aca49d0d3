// A header file read a block at a time, in a small fixed amount of memory:
// the one loop the tool's listing and preview share.
#ifndef TWITSWAT_TOOLS_BASETOOL_HEADER_SCAN_H_
#define TWITSWAT_TOOLS_BASETOOL_HEADER_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "msgbase/msghdr_record.h"

namespace twitswat {
namespace base_text {

// Headers are read this many at a time (65,450 bytes).
inline constexpr size_t kRecordsPerBlock = 350;

// How a scan of a header file ended.
struct HeaderScan {
  uint64_t records = 0;  // whole headers handed over
  uint64_t tail = 0;     // bytes of an incomplete last record, 0 for none
  int read_error = 0;    // the errno of the read that failed, 0 for none
  bool stopped = false;  // go_on() said no between two blocks
};

// Reads a header file through `read(buf, n, &got)` (0 or an errno; fewer
// than n bytes only at the end of the file) a block at a time and hands
// every whole header to `each(index, header)`, until the end of the file,
// a failed read, or `go_on()` saying no after a block.
template <typename Read, typename GoOn, typename Each>
HeaderScan ForEachHeader(Read read, GoOn go_on, Each each) {
  std::vector<uint8_t> block(kRecordsPerBlock * msghdr::kSize);
  MSGHDRRECORD h;
  HeaderScan scan;
  for (;;) {
    size_t got = 0;
    if ((scan.read_error = read(block.data(), block.size(), &got)) != 0) return scan;
    for (size_t at = 0; at + msghdr::kSize <= got; at += msghdr::kSize) {
      std::memcpy(h.bytes.data(), block.data() + at, msghdr::kSize);
      each(scan.records, h);
      ++scan.records;
    }
    if (!go_on()) {
      scan.stopped = true;
      return scan;
    }
    if (got == block.size()) continue;
    scan.tail = got % msghdr::kSize;
    return scan;
  }
}

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_HEADER_SCAN_H_
