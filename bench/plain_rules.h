// The rules the benchmark's plain programs share, written once: the plain
// tree program of scan_bench and the limit program read a list and a
// header file with these. Plain C-style code: no allocation, no library
// beyond the C one.
#ifndef TWITSWAT_BENCH_PLAIN_RULES_H_
#define TWITSWAT_BENCH_PLAIN_RULES_H_

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "msgbase/msghdr_record.h"

namespace plain {

namespace msghdr = twitswat::msghdr;

// Calls `name(bytes, size)` for each name of a list's `size` bytes at
// `list`, by the list's text rules: a line ends at CR, a LF right after it
// belongs to the line end, the data end at the first Ctrl-Z, a last line
// without a line end still counts, only a line's first 255 bytes count,
// the first line is a name whatever it holds and every later empty line is
// passed over. Stops when `name` returns false, and then returns false.
template <class Name>
bool EveryListedName(const char* list, size_t size, Name name) {
  for (size_t i = 0; i < size; ++i)
    if (list[i] == '\x1A') size = i;
  size_t at = 0;
  for (bool first = true; first || at < size; first = false) {
    size_t end = at;
    while (end < size && list[end] != '\r') ++end;
    const size_t len = end - at < 255 ? end - at : 255;
    if ((first || len != 0) && !name(list + at, len)) return false;
    at = end < size ? end + 1 : size;
    if (at < size && list[at] == '\n') ++at;
  }
  return true;
}

// The sender field of the header at `h`: its length byte, at most 35.
inline size_t SenderSize(const uint8_t* h) {
  const size_t len = h[msghdr::kWHOFROM];
  return len < msghdr::kNameCapacity ? len : msghdr::kNameCapacity;
}
inline const char* SenderBytes(const uint8_t* h) {
  return reinterpret_cast<const char*>(h + msghdr::kWHOFROM + 1);
}

// Reads the open file `fd` from its start with positional reads of
// `block_bytes` (rounded down to whole headers) into `buffer`, and calls
// `visit(header, offset)` for each whole header; stops early when `visit`
// returns false, and then returns false.
template <class Visit>
bool EveryHeader(int fd, uint8_t* buffer, size_t block_bytes, Visit visit) {
  const size_t block = block_bytes / msghdr::kSize * msghdr::kSize;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer, block, offset);
    const size_t whole = got <= 0 ? 0 : static_cast<size_t>(got) / msghdr::kSize * msghdr::kSize;
    if (whole == 0) return true;
    for (size_t at = 0; at < whole; at += msghdr::kSize)
      if (!visit(buffer + at, offset + static_cast<off_t>(at))) return false;
    offset += static_cast<off_t>(whole);
  }
}

}  // namespace plain

#endif  // TWITSWAT_BENCH_PLAIN_RULES_H_
