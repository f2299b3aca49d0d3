// The undo record TWITSWAT.UND: what each run changed in MSGHDR.BBS, so
// that `msgbase unmark` can put it back. Little-endian, binary:
//
//   file header, 16 bytes: "TWSWUNDO", version (u16, 1), the header
//     record's size (u16, 187), 4 bytes of 0
//   then items, each starting with its kind byte:
//   'R' a run, 8 bytes: kind, year (u16), month, day, hour, minute,
//     second (u8 each), the local time the run started
//   'H' a header the run marked, 196 bytes: kind, its record number (u64),
//     its 187 bytes as the run judged them, byte 24 as it was before
//
// Each run's section is its 'R' item and the 'H' items after it, up to the
// next 'R'. A header that held 1 already is not recorded: its mark changed
// nothing. An item cut short at the end of the file (a power loss while it
// was written) is no item.
#ifndef TWITSWAT_MSGBASE_UNDO_FORMAT_H_
#define TWITSWAT_MSGBASE_UNDO_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "msgbase/msghdr_record.h"
#include "platform/host/host.h"

namespace twitswat {
namespace undo {

constexpr char kMagic[8] = {'T', 'W', 'S', 'W', 'U', 'N', 'D', 'O'};
constexpr uint16_t kVersion = 1;
constexpr size_t kFileHeaderSize = 16;
constexpr uint8_t kRunKind = 'R';
constexpr size_t kRunSize = 8;
constexpr uint8_t kEntryKind = 'H';
constexpr size_t kEntrySize = 1 + 8 + msghdr::kSize;

inline std::array<uint8_t, kFileHeaderSize> FileHeader() {
  std::array<uint8_t, kFileHeaderSize> h{};
  std::memcpy(h.data(), kMagic, sizeof kMagic);
  h[8] = kVersion & 0xFF;
  h[9] = kVersion >> 8;
  h[10] = msghdr::kSize & 0xFF;
  h[11] = msghdr::kSize >> 8;
  return h;
}

inline bool IsFileHeader(const uint8_t* h) { return std::memcmp(h, FileHeader().data(), 12) == 0; }

inline std::array<uint8_t, kRunSize> RunItem(const Date& when) {
  return {kRunKind,
          static_cast<uint8_t>(when.year & 0xFF),
          static_cast<uint8_t>(when.year >> 8),
          static_cast<uint8_t>(when.month),
          static_cast<uint8_t>(when.day),
          when.hour,
          when.minute,
          when.second};
}

inline void EntryItem(uint64_t record, const MSGHDRRECORD& judged, uint8_t* out) {
  out[0] = kEntryKind;
  for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<uint8_t>(record >> (8 * i));
  std::memcpy(out + 9, judged.bytes.data(), msghdr::kSize);
}

// Whether `now`, a header's bytes as the file holds them, are still those
// an entry recorded with its mark on them: only then may the entry be put
// back, or kept when the record is rewritten.
inline bool StillMarked(const MSGHDRRECORD& judged, const uint8_t* now) {
  MSGHDRRECORD marked = judged;
  marked.SetMSGATTR(msghdr::kDeleted);
  return std::memcmp(marked.bytes.data(), now, msghdr::kSize) == 0;
}

// One item of a record, as Reader gives it.
struct Item {
  enum class Kind { kRun, kEntry, kEnd, kDamaged } kind = Kind::kEnd;
  Date when{0, 0, 0};   // kRun
  uint64_t record = 0;  // kEntry
  MSGHDRRECORD judged;  // kEntry
};

// Reads a record's items in order through `read`, which fills up to n
// bytes and returns how many came (0 at the end), a buffer of kReadBytes
// at a time: the record is never held whole.
class Reader {
 public:
  static constexpr size_t kReadBytes = 64 * 1024;
  using Read = std::function<size_t(uint8_t* buf, size_t n)>;
  explicit Reader(Read read) : read_(std::move(read)), buffer_(new uint8_t[kReadBytes]) {}

  // False when the file does not start with the record's header (an empty
  // file is a record with no items).
  bool Start(bool* empty) {
    uint8_t h[kFileHeaderSize];
    const size_t got = Fill(h, sizeof h);
    *empty = got == 0;
    return got == 0 || (got == sizeof h && IsFileHeader(h));
  }

  Item Next() {
    Item item;
    uint8_t kind = 0;
    if (Fill(&kind, 1) != 1) return item;
    uint8_t rest[kEntrySize];
    if (kind == kRunKind) {
      if (Fill(rest, kRunSize - 1) != kRunSize - 1) return item;  // cut short: the end
      item.kind = Item::Kind::kRun;
      item.when = Date{static_cast<uint16_t>(rest[0] | (rest[1] << 8)),
                       rest[2],
                       rest[3],
                       rest[4],
                       rest[5],
                       rest[6]};
      return item;
    }
    if (kind == kEntryKind) {
      if (Fill(rest, kEntrySize - 1) != kEntrySize - 1) return item;
      item.kind = Item::Kind::kEntry;
      for (int i = 0; i < 8; ++i) item.record |= static_cast<uint64_t>(rest[i]) << (8 * i);
      std::memcpy(item.judged.bytes.data(), rest + 8, msghdr::kSize);
      return item;
    }
    item.kind = Item::Kind::kDamaged;
    return item;
  }

 private:
  size_t Fill(uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (at_ == end_) {
        at_ = 0;
        end_ = read_(buffer_.get(), kReadBytes);
        if (end_ == 0) break;
      }
      const size_t take = std::min(n - got, end_ - at_);
      std::memcpy(buf + got, buffer_.get() + at_, take);
      at_ += take;
      got += take;
    }
    return got;
  }
  Read read_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
};

}  // namespace undo
}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_UNDO_FORMAT_H_
