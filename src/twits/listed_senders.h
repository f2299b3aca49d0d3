// Whether a sender is a listed name, for the scan: one cheap question per
// header. Once the list is loaded, the names a sender field can hold (at
// most 35 bytes) are put in a set of their exact bytes, sized to the list:
// a bit per hash value first, which answers nearly every sender that is not
// listed with one load, then a small open-addressed table for the rest. The
// tree does not change while the headers are read. When the set cannot be
// had (no memory), every sender is looked up in the tree as before.
#ifndef TWITSWAT_TWITS_LISTED_SENDERS_H_
#define TWITSWAT_TWITS_LISTED_SENDERS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "twits/name_tree.h"

namespace twitswat {

class ListedSenders {
 public:
  // The longest sender a header holds; longer names are never in the set.
  static constexpr size_t kLongestSender = 35;
  // The bytes ListedInPlace reads from a sender's first byte on, whatever
  // its length.
  static constexpr size_t kReadPast = 40;

  // `tree` must have a root and must not change while this is in use.
  explicit ListedSenders(NameTree& tree);
  ListedSenders(const ListedSenders&) = delete;
  ListedSenders& operator=(const ListedSenders&) = delete;

  // The same answer as tree.DESCEND(sender).found, for any bytes.
  bool Listed(std::string_view sender);

  // The same, for a sender of at most kLongestSender bytes whose storage
  // holds at least kReadPast bytes from its first (a header's sender field
  // and what follows it): the bytes past the sender are read and masked
  // off, so no step depends on the sender's length.
  [[gnu::always_inline]] bool ListedInPlace(std::string_view sender) {
    if (bits_ == nullptr) return tree_.DESCEND(sender).found;
    const uint64_t hash = Hash(reinterpret_cast<const uint8_t*>(sender.data()), sender.size());
    const uint64_t bit = hash >> bits_shift_;
    if (((bits_[bit / 64] >> (bit % 64)) & 1) == 0) return false;
    return InTable(hash, sender);
  }

  // Whether the set is in use (false when it could not be had).
  bool hashed() const { return bits_ != nullptr; }

 private:
  static const uint8_t kMask[2 * kReadPast];

  struct Slot {
    uint32_t tag;    // 0: empty
    uint32_t index;  // into names_
  };

  static uint64_t Load(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  // The hash of a sender's `size` bytes, read as five words from `bytes`
  // (which must hold kReadPast bytes) with everything past `size` masked
  // off: a sum of products, whose top bits depend on every byte.
  static uint64_t Hash(const uint8_t* bytes, size_t size) {
    // Byte i of the mask is 0xFF for i < size and 0 from there on.
    const uint8_t* mask = kMask + kReadPast - size;
    const auto word = [&](size_t k) { return Load(bytes + 8 * k) & Load(mask + 8 * k); };
    return static_cast<uint64_t>(size) * 0x9E3779B97F4A7C15u + word(0) * 0xC2B2AE3D27D4EB4Fu +
           word(1) * 0x165667B19E3779F9u + word(2) * 0xD6E8FEB86659FD93u +
           word(3) * 0xFF51AFD7ED558CCDu + word(4) * 0xC4CEB9FE1A85EC53u;
  }
  // The table's slots and the tags come from other bits than the bit set.
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 16) | 1u; }
  size_t SlotOf(uint64_t hash) const { return static_cast<size_t>(hash >> slots_shift_); }
  // Puts the name of `node` (at most kLongestSender bytes) in the set, as
  // names_[index]; the set has room for it.
  void Insert(POINTER node, uint32_t index);
  // The table's answer for a sender whose bit is set.
  bool InTable(uint64_t hash, std::string_view sender) const;

  NameTree& tree_;
  std::unique_ptr<uint64_t[]> bits_;  // null: no set, the tree answers
  unsigned bits_shift_ = 64;          // 64 less log2 of the number of bits
  std::unique_ptr<Slot[]> slots_;
  size_t slot_mask_ = 0;
  unsigned slots_shift_ = 64;  // 64 less log2 of the number of slots
  std::unique_ptr<POINTER[]> names_;  // the nodes of the names in the set
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LISTED_SENDERS_H_
