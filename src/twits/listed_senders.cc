#include "twits/listed_senders.h"

#include <new>

namespace twitswat {
namespace {

// The least power of two that is at least `n`, and its log2.
size_t PowerOfTwo(size_t n, unsigned* log2) {
  size_t p = 1;
  unsigned l = 0;
  while (p < n) {
    p *= 2;
    ++l;
  }
  *log2 = l;
  return p;
}

}  // namespace

static_assert(ListedSenders::kReadPast == 40, "the hash reads five words");

// kReadPast bytes of 0xFF, then kReadPast of 0.
const uint8_t ListedSenders::kMask[2 * kReadPast] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

ListedSenders::ListedSenders(NameTree& tree) : tree_(tree) {
  // The names are taken from the arena, a walk through memory. That holds
  // them all only when every node made is in the tree, as loading leaves
  // it; otherwise every sender is looked up in the tree.
  if (tree.nodes_made() != tree.names()) return;
  size_t count = 0;
  tree.EveryNodeMade([&count](POINTER node) {
    if (node->NAME.size() <= kLongestSender) ++count;
  });
  // A bit for every 64 hash values per name keeps a sender that is not
  // listed from the table nearly always; the table is at most half full.
  unsigned bits_log2 = 0, slots_log2 = 0;
  const size_t bits = PowerOfTwo(count * 64 < 512 ? 512 : count * 64, &bits_log2);
  const size_t slots = PowerOfTwo(count * 2 < 16 ? 16 : count * 2, &slots_log2);
  std::unique_ptr<uint64_t[]> bit_set(new (std::nothrow) uint64_t[bits / 64]());
  std::unique_ptr<Slot[]> table(new (std::nothrow) Slot[slots]());
  std::unique_ptr<POINTER[]> names(new (std::nothrow) POINTER[count == 0 ? 1 : count]);
  // Without room for all three every sender is looked up in the tree.
  if (bit_set == nullptr || table == nullptr || names == nullptr) return;

  slot_mask_ = slots - 1;
  slots_shift_ = 64 - slots_log2;
  bits_shift_ = 64 - bits_log2;
  bits_ = std::move(bit_set);
  slots_ = std::move(table);
  names_ = std::move(names);
  uint32_t index = 0;
  tree.EveryNodeMade([&](POINTER node) {
    if (node->NAME.size() <= kLongestSender) Insert(node, index++);
  });
}

void ListedSenders::Insert(POINTER node, uint32_t index) {
  uint8_t padded[kReadPast] = {};
  std::memcpy(padded, node->NAME.data(), node->NAME.size());
  const uint64_t hash = Hash(padded, node->NAME.size());
  const uint64_t bit = hash >> bits_shift_;
  bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  size_t at = SlotOf(hash);
  while (slots_[at].tag != 0) at = (at + 1) & slot_mask_;
  slots_[at] = Slot{Tag(hash), index};
  names_[index] = node;
}

bool ListedSenders::Listed(std::string_view sender) {
  if (bits_ == nullptr || sender.size() > kLongestSender) return tree_.DESCEND(sender).found;
  uint8_t padded[kReadPast] = {};
  if (!sender.empty()) std::memcpy(padded, sender.data(), sender.size());
  return ListedInPlace(std::string_view(reinterpret_cast<const char*>(padded), sender.size()));
}

bool ListedSenders::InTable(uint64_t hash, std::string_view sender) const {
  const uint32_t tag = Tag(hash);
  for (size_t at = SlotOf(hash);; at = (at + 1) & slot_mask_) {
    const Slot slot = slots_[at];
    if (slot.tag == 0) return false;
    if (slot.tag == tag && names_[slot.index]->NAME == sender) return true;
  }
}

}  // namespace twitswat
