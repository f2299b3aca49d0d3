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
    const size_t size = sender.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(sender.data());
    // Byte i of the mask is 0xFF for i < size and 0 from there on.
    const uint8_t* mask = kMask + kReadPast - size;
    uint64_t words[kWords];
    for (size_t k = 0; k < kWords; ++k) words[k] = Load(bytes + 8 * k) & Load(mask + 8 * k);
    const uint64_t hash = Hash(words, size);
    const uint64_t bit = hash >> bits_shift_;
    if (((bits_[bit / 64] >> (bit % 64)) & 1) == 0) return false;
    return InTable(hash, sender);
  }

  // Whether the set is in use (false when it could not be had).
  bool hashed() const { return bits_ != nullptr; }

 private:
  static constexpr size_t kWords = kReadPast / 8;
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
  static uint64_t Hash(const uint64_t (&words)[kWords], size_t size) {
    uint64_t h = static_cast<uint64_t>(size) * 0x9E3779B97F4A7C15u;
    h += words[0] * 0xC2B2AE3D27D4EB4Fu;
    h += words[1] * 0x165667B19E3779F9u;
    h += words[2] * 0xD6E8FEB86659FD93u;
    h += words[3] * 0xFF51AFD7ED558CCDu;
    h += words[4] * 0xC4CEB9FE1A85EC53u;
    h ^= h >> 32;
    h *= 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
    return h;
  }
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 16) | 1u; }
  // The table's answer for a sender whose bit is set.
  bool InTable(uint64_t hash, std::string_view sender) const;

  NameTree& tree_;
  std::unique_ptr<uint64_t[]> bits_;  // null: no set, the tree answers
  unsigned bits_shift_ = 64;          // 64 less log2 of the number of bits
  std::unique_ptr<Slot[]> slots_;
  size_t slot_mask_ = 0;
  std::unique_ptr<POINTER[]> names_;  // the nodes of the names in the set
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LISTED_SENDERS_H_
