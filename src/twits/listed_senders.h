// Whether a sender is a listed name, for the scan: one cheap question per
// header. The names a sender field can hold (at most 35 bytes) are kept in
// a set of their exact bytes (SenderSet), put in one by one as the list
// loads (load_names) and kept with the tree: a bit per hash value first,
// which answers nearly every sender that is not listed with one load, then
// a small open-addressed table for the rest. The tree does not change while
// the headers are read. When the set cannot be had (no memory), every
// sender is looked up in the tree as before.
#ifndef TWITSWAT_TWITS_LISTED_SENDERS_H_
#define TWITSWAT_TWITS_LISTED_SENDERS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "twits/name_tree.h"

namespace twitswat {

class SenderSet {
 public:
  // The longest sender a header holds; longer names are never in the set.
  static constexpr size_t kLongestSender = 35;
  // The bytes ContainsInPlace reads from a sender's first byte on, whatever
  // its length.
  static constexpr size_t kReadPast = 40;

  // An empty set with room for `expected` names before it first grows;
  // null when no memory.
  static std::unique_ptr<SenderSet> Make(size_t expected);
  SenderSet(const SenderSet&) = delete;
  SenderSet& operator=(const SenderSet&) = delete;
  ~SenderSet();

  // Puts the name of `node` in the set when it is at most kLongestSender
  // bytes, and counts the node; the name must not be in it yet. False when
  // the set had to grow and no memory was left: the set is then of no use.
  bool Add(POINTER node);
  // Asks for the memory Add will write for a name whose storage holds at
  // least kReadPast bytes, so that it comes in while the tree is walked.
  void Prefetch(std::string_view name) const {
    if (name.size() > kLongestSender) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const uint64_t bit = BitHash(bytes, name.size()) >> bits_shift_;
    __builtin_prefetch(&bits_[bit / 64], 1);
    __builtin_prefetch(&slots_[SlotOf(TableHash(bytes, name.size()))], 1);
  }
  // How many nodes Add was given, names too long for the set included.
  size_t nodes() const { return nodes_; }

  // Whether `name`, of at most kLongestSender bytes, is in the set, for any
  // storage of its bytes.
  bool Contains(std::string_view name) const;
  // The same for a sender whose storage holds at least kReadPast bytes from
  // its first (a header's sender field and what follows it): the bytes past
  // the sender are read and masked off, so no step depends on its length.
  [[gnu::always_inline]] bool ContainsInPlace(std::string_view sender) const {
    const uint64_t bit =
        BitHash(reinterpret_cast<const uint8_t*>(sender.data()), sender.size()) >> bits_shift_;
    if (((bits_[bit / 64] >> (bit % 64)) & 1) == 0) return false;
    return InTable(sender);
  }

 private:
  SenderSet() = default;

  // The hash of a sender's `size` bytes, read as five words from `bytes`
  // (which must hold kReadPast bytes) with everything past `size` masked
  // off. The hash is two sums of products of each word with a constant of
  // its own, whose top bits depend on every byte: the bit set takes its
  // index from the top bits of the first (BitHash, one multiply a word on
  // the path every header takes), the table its slot and tag from the
  // second (TableHash, the words' halves swapped, other constants): other
  // bits than the bit's, so that names that share a bit are spread over
  // the table rather than put in one slot.
  // The mask of a sender of `size` bytes: byte i is 0xFF for i < size and
  // 0 from there on.
  static const uint8_t* MaskFor(size_t size) { return kMask + kReadPast - size; }
  struct Words {
    uint64_t w[5];
    uint64_t size;
  };
  static Words MaskedWords(const uint8_t* bytes, size_t size) {
    const uint8_t* mask = MaskFor(size);
    Words words;
    for (size_t k = 0; k < 5; ++k) words.w[k] = Load(bytes + 8 * k) & Load(mask + 8 * k);
    words.size = size;
    return words;
  }
  static constexpr uint64_t kMultipliers[6] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu,
                                               0x165667B19E3779F9u, 0xD6E8FEB86659FD93u,
                                               0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u};
  // Written out word by word: the scan asks it of every header.
  [[gnu::always_inline]] static uint64_t BitHash(const uint8_t* bytes, size_t size) {
    const uint8_t* mask = MaskFor(size);
    const auto word = [&](size_t k) { return Load(bytes + 8 * k) & Load(mask + 8 * k); };
    return static_cast<uint64_t>(size) * kMultipliers[0] + word(0) * kMultipliers[1] +
           word(1) * kMultipliers[2] + word(2) * kMultipliers[3] + word(3) * kMultipliers[4] +
           word(4) * kMultipliers[5];
  }
  static uint64_t TableHash(const uint8_t* bytes, size_t size);
  static uint64_t Load(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  // kReadPast bytes of 0xFF, kReadPast of 0, then 8 of 0xFF: a mask taken
  // from one byte too far on takes in a byte past the sender (which the
  // tests change) rather than whatever follows the table, so the fault
  // shows in the answers.
  static const uint8_t kMask[2 * kReadPast + 8];

  struct Slot {
    uint32_t tag;    // 0: empty
    uint32_t index;  // into entries_
  };
  struct Entry {
    POINTER node;
    uint64_t bit_hash;
    uint64_t table_hash;
  };
  // The slot a table hash starts at, and its tag: the table hash's top
  // bits and its bits 16 to 47.
  size_t SlotOf(uint64_t table_hash) const {
    return static_cast<size_t>(table_hash >> slots_shift_);
  }
  static uint32_t Tag(uint64_t table_hash) { return static_cast<uint32_t>(table_hash >> 16) | 1u; }
  // Sizes the bit set and the table for `names` names and puts every entry
  // in them again; false when no memory (the set is left as it was).
  bool Resize(size_t names);
  // Puts entries_[index] in the bit set and the table, which have room.
  void Place(uint32_t index);
  // The table's answer for a sender whose bit is set.
  bool InTable(std::string_view sender) const;

  std::unique_ptr<uint64_t[]> bits_;
  unsigned bits_shift_ = 64;  // 64 less log2 of the number of bits
  std::unique_ptr<Slot[]> slots_;
  size_t slot_mask_ = 0;
  unsigned slots_shift_ = 64;  // 64 less log2 of the number of slots
  size_t room_ = 0;            // names the bit set and the table are sized for
  std::unique_ptr<Entry[]> entries_;
  size_t entries_room_ = 0;
  size_t names_ = 0;  // entries in use
  size_t nodes_ = 0;
};

class ListedSenders {
 public:
  static constexpr size_t kLongestSender = SenderSet::kLongestSender;
  static constexpr size_t kReadPast = SenderSet::kReadPast;

  // `tree` must have a root and must not change while this is in use. The
  // set kept with the tree is used when it holds every name of the tree;
  // otherwise one is made now from the tree's nodes, when every node made
  // is in the tree.
  explicit ListedSenders(NameTree& tree);
  ListedSenders(const ListedSenders&) = delete;
  ListedSenders& operator=(const ListedSenders&) = delete;

  // The same answer as tree.DESCEND(sender).found, for any bytes.
  bool Listed(std::string_view sender);

  // The same, for a sender of at most kLongestSender bytes whose storage
  // holds at least kReadPast bytes from its first (a header's sender field
  // and what follows it).
  [[gnu::always_inline]] bool ListedInPlace(std::string_view sender) {
    if (set_ == nullptr) return tree_.DESCEND(sender).found;
    return set_->ContainsInPlace(sender);
  }

  // Whether the set is in use (false when it could not be had).
  bool hashed() const { return set_ != nullptr; }

 private:
  NameTree& tree_;
  std::unique_ptr<SenderSet> own_;  // made here when the tree kept none
  const SenderSet* set_ = nullptr;  // null: no set, the tree answers
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LISTED_SENDERS_H_
