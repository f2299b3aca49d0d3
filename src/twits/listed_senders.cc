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

static_assert(SenderSet::kReadPast == 40, "the hash reads five words");

const uint8_t SenderSet::kMask[2 * kReadPast + 8] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint64_t SenderSet::TableHash(const uint8_t* bytes, size_t size) {
  // Each word's halves swapped, so that the top bits of its product, which
  // depend on all of the swapped word's bits, depend on both halves of the
  // word in another way than BitHash's do; other constants.
  static constexpr uint64_t kTableMultipliers[6] = {0xBF58476D1CE4E5B9u, 0x94D049BB133111EBu,
                                                    0x2545F4914F6CDD1Du, 0x9FB21C651E98DF25u,
                                                    0xD1B54A32D192ED03u, 0xAEF17502108EF2D9u};
  const Words words = MaskedWords(bytes, size);
  uint64_t hash = words.size * kTableMultipliers[0];
  for (size_t k = 0; k < 5; ++k)
    hash += (words.w[k] >> 32 | words.w[k] << 32) * kTableMultipliers[k + 1];
  return hash;
}

std::unique_ptr<SenderSet> SenderSet::Make(size_t expected) {
  std::unique_ptr<SenderSet> set(new (std::nothrow) SenderSet);
  if (set == nullptr || !set->Resize(expected)) return nullptr;
  return set;
}

SenderSet::~SenderSet() = default;

bool SenderSet::Resize(size_t names) {
  // A bit for every 64 hash values per name keeps a sender that is not
  // listed from the table nearly always; the table is at most half full.
  unsigned bits_log2 = 0, slots_log2 = 0;
  const size_t bits = PowerOfTwo(names * 64 < 512 ? 512 : names * 64, &bits_log2);
  const size_t slots = PowerOfTwo(names * 2 < 16 ? 16 : names * 2, &slots_log2);
  std::unique_ptr<uint64_t[]> bit_set(new (std::nothrow) uint64_t[bits / 64]());
  std::unique_ptr<Slot[]> table(new (std::nothrow) Slot[slots]());
  if (bit_set == nullptr || table == nullptr) return false;
  bits_ = std::move(bit_set);
  slots_ = std::move(table);
  bits_shift_ = 64 - bits_log2;
  slot_mask_ = slots - 1;
  slots_shift_ = 64 - slots_log2;
  room_ = slots / 2;
  for (size_t i = 0; i < names_; ++i) Place(static_cast<uint32_t>(i));
  return true;
}

void SenderSet::Place(uint32_t index) {
  const Entry& entry = entries_[index];
  const uint64_t bit = entry.bit_hash >> bits_shift_;
  bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  size_t at = SlotOf(entry.table_hash);
  while (slots_[at].tag != 0) at = (at + 1) & slot_mask_;
  slots_[at] = Slot{Tag(entry.table_hash), index};
}

bool SenderSet::Add(POINTER node) {
  ++nodes_;
  if (node->NAME.size() > kLongestSender) return true;
  if (names_ == entries_room_) {
    const size_t room = entries_room_ == 0 ? 64 : 2 * entries_room_;
    std::unique_ptr<Entry[]> more(new (std::nothrow) Entry[room]);
    if (more == nullptr) return false;
    for (size_t i = 0; i < names_; ++i) more[i] = entries_[i];
    entries_ = std::move(more);
    entries_room_ = room;
  }
  if (names_ == room_ && !Resize(2 * room_)) return false;
  uint8_t padded[kReadPast] = {};
  std::memcpy(padded, node->NAME.data(), node->NAME.size());
  entries_[names_] =
      Entry{node, BitHash(padded, node->NAME.size()), TableHash(padded, node->NAME.size())};
  Place(static_cast<uint32_t>(names_++));
  return true;
}

bool SenderSet::Contains(std::string_view name) const {
  if (name.size() > kLongestSender) return false;
  uint8_t padded[kReadPast] = {};
  if (!name.empty()) std::memcpy(padded, name.data(), name.size());
  return ContainsInPlace(std::string_view(reinterpret_cast<const char*>(padded), name.size()));
}

bool SenderSet::InTable(std::string_view sender) const {
  const uint64_t hash = TableHash(reinterpret_cast<const uint8_t*>(sender.data()), sender.size());
  const uint32_t tag = Tag(hash);
  for (size_t at = SlotOf(hash);; at = (at + 1) & slot_mask_) {
    const Slot slot = slots_[at];
    if (slot.tag == 0) return false;
    if (slot.tag == tag && entries_[slot.index].node->NAME == sender) return true;
  }
}

ListedSenders::ListedSenders(NameTree& tree) : tree_(tree) {
  // The set the tree kept, when it holds every node and every node made
  // is in the tree.
  if (tree.nodes_made() != tree.names()) return;
  const SenderSet* kept = tree.sender_set();
  if (kept != nullptr && kept->nodes() == tree.names()) {
    set_ = kept;
    return;
  }
  // Otherwise one made now from the arena, a walk through memory; without
  // memory for it every sender is looked up in the tree.
  own_ = SenderSet::Make(tree.names());
  if (own_ == nullptr) return;
  bool complete = true;
  tree.EveryNodeMade([&](POINTER node) { complete = complete && own_->Add(node); });
  if (complete) set_ = own_.get();
}

bool ListedSenders::Listed(std::string_view sender) {
  if (set_ == nullptr || sender.size() > kLongestSender) return tree_.DESCEND(sender).found;
  return set_->Contains(sender);
}

}  // namespace twitswat
