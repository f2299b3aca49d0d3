#include "twits/listed_senders.h"

#include <cstring>
#include <new>
#include <vector>

namespace twitswat {
namespace {

constexpr uint8_t kEmpty = 0;
constexpr uint8_t kListed = 1;
constexpr uint8_t kNotListed = 2;

// Whether the tree under `root` holds more than `n` names; looks at n + 1
// nodes at most.
bool MoreNamesThan(POINTER root, size_t n) {
  std::vector<POINTER> pending;
  pending.reserve(n + 1);
  size_t seen = 0;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    POINTER node = pending.back();
    pending.pop_back();
    if (++seen > n) return true;
    if (node->LEFT_HND != nullptr) pending.push_back(node->LEFT_HND);
    if (node->RIGHT_HND != nullptr) pending.push_back(node->RIGHT_HND);
  }
  return false;
}

}  // namespace

ListedSenders::ListedSenders(NameTree& tree) : tree_(tree) {
  // Without room for the table every sender is looked up in the tree.
  if (MoreNamesThan(tree.FIRST, kDirectNames)) slots_.reset(new (std::nothrow) Slot[kSlots]);
  if (slots_ != nullptr) std::memset(slots_.get(), 0, kSlots * sizeof(Slot));
}

bool ListedSenders::Remembered(std::string_view sender) {
  const NameKey key(sender);
  if (key.size() > kMaxRemembered) return tree_.DESCEND(key).found;

  const size_t words = key.size() / 8 + 1;
  // The words alone: a sender and the same bytes with 0x00 after them share
  // their words and a slot's run, and only the size tells them apart.
  uint64_t hash = 0;
  for (size_t k = 0; k < words; ++k) hash = (hash ^ key.word(k)) * 0x9E3779B97F4A7C15u;
  size_t at = static_cast<size_t>(hash >> 50) & (kSlots - 1);
  for (;;) {
    Slot& slot = slots_[at];
    if (slot.state == kEmpty) break;
    if (slot.size == key.size()) {
      size_t k = 0;
      while (k < words && slot.words[k] == key.word(k)) ++k;
      if (k == words) return slot.state == kListed;
    }
    at = (at + 1) & (kSlots - 1);
  }

  const bool found = tree_.DESCEND(key).found;
  if (used_ == kSlots / 2) {
    // Half full: start again, so that probing stays short.
    std::memset(slots_.get(), 0, kSlots * sizeof(Slot));
    used_ = 0;
    at = static_cast<size_t>(hash >> 50) & (kSlots - 1);
  }
  Slot& slot = slots_[at];
  for (size_t k = 0; k < words; ++k) slot.words[k] = key.word(k);
  slot.size = static_cast<uint8_t>(key.size());
  slot.state = found ? kListed : kNotListed;
  ++used_;
  return found;
}

}  // namespace twitswat
