// The set of listed names: an unbalanced binary search tree of heap nodes in
// short-string order, never rebalanced, its nodes freed only with the tree.
#ifndef TWITSWAT_TWITS_NAME_TREE_H_
#define TWITSWAT_TWITS_NAME_TREE_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/short_string.h"

namespace twitswat {

struct DATA_FILE;
using POINTER = DATA_FILE*;

struct DATA_FILE {
  POINTER LEFT_HND;
  POINTER RIGHT_HND;
  ShortString<255> NAME;
};

// The key of a descent, its words built once (see ShortString::Word), so
// that comparing it with a name costs one step for every 8 bytes the two
// share rather than one for every byte.
class NameKey {
 public:
  explicit NameKey(std::string_view K) : size_(K.size()) {
    // A name holds at most 255 bytes: past them only the key's size counts.
    const size_t used = size_ < 255 ? size_ : 255;
    const auto* key = reinterpret_cast<const uint8_t*>(K.data());
    const size_t last = used / 8;
    // Every word but the last is whole: word 0 is bytes 0 to 6, word k
    // bytes 8k-1 to 8k+6.
    if (last > 0) words_[0] = Load(key) >> 8;
    for (size_t k = 1; k < last; ++k) words_[k] = Load(key + 8 * k - 1);
    // The last holds the key's final 1 to 8 bytes, zeros after them.
    if (used >= 8) {
      const size_t in_last = used + 1 - 8 * last;
      const uint64_t tail = Load(key + used - 8);
      words_[last] = in_last == 8 ? tail : tail << (8 * (8 - in_last));
    } else {
      uint64_t w = 0;
      for (size_t i = 0; i < 7; ++i) w = (w << 8) | (i < used ? key[i] : 0u);
      words_[0] = w;
    }
  }

  // How `name` compares with the key in short-string order: negative,
  // zero or positive.
  int Order(const ShortString<255>& name) const {
    const size_t n = name.size();
    const size_t last = (n < size_ ? n : size_) / 8;
    uint64_t a = name.Word(0);
    if (a != words_[0]) return a < words_[0] ? -1 : 1;
    for (size_t k = 1; k <= last; ++k) {
      a = name.Word(k);
      if (a != words_[k]) return a < words_[k] ? -1 : 1;
    }
    return n < size_ ? -1 : n > size_ ? 1 : 0;
  }

  size_t size() const { return size_; }
  // Word k, for k up to size() / 8 (and at most 31).
  uint64_t word(size_t k) const { return words_[k]; }

 private:
  static uint64_t Load(const uint8_t* bytes) {
    uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return ShortString<255>::FromBigEndian(w);
  }

  size_t size_;
  uint64_t words_[32];  // only words 0 to size_ / 8 (at most 31) are set
};

class NameTree {
 public:
  struct Descent {
    bool found;
    bool LEFT;   // the walk reached a missing left child and stayed on its parent
    bool RIGHT;  // the same on the right
  };

  NameTree() = default;
  ~NameTree();
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;

  // A node with both children null and NAME set to `name`; null when no
  // memory is left.
  static POINTER NEW_NODE(std::string_view name);
  // Makes `node` the root.
  void PLANT(POINTER node) { FIRST = greatest_ = node; }
  // The descent for key K: leaves NAMES_TAB where the walk stopped. Needs
  // a root. Always inline: the scan runs it header after header, and
  // inlined, its caller keeps the answer in registers rather than putting
  // it together in memory.
  [[gnu::always_inline]] Descent DESCEND(std::string_view K) { return DESCEND(NameKey(K)); }
  [[gnu::always_inline]] Descent DESCEND(const NameKey& K) {
    bool LEFT, RIGHT;
    // The greatest name first. A key past it would be walked right at every
    // node down to that node and stop there on its missing right child, and
    // a key equal to it would be found there: the same answers without the
    // walk, so that each name of an ascending list finds its place at once
    // rather than at the end of the chain the list makes.
    const int at_greatest = K.Order(greatest_->NAME);
    if (at_greatest <= 0) {
      NAMES_TAB = greatest_;
      return at_greatest < 0 ? Descent{false, false, true} : Descent{true, false, false};
    }
    // order: how NAMES_TAB's NAME compares with K. The comparison made on
    // stepping to a node is the one the next pass starts from, and the
    // greatest node's is the one just made, so no node is compared with K
    // twice.
    const auto order_at = [&](POINTER node) {
      return node == greatest_ ? at_greatest : K.Order(node->NAME);
    };
    NAMES_TAB = FIRST;
    int order = order_at(NAMES_TAB);
    for (;;) {
      LEFT = false;
      RIGHT = false;
      if (order > 0) {
        LEFT = true;
        if (NAMES_TAB->LEFT_HND != nullptr) {
          LEFT = false;
          NAMES_TAB = NAMES_TAB->LEFT_HND;
          order = order_at(NAMES_TAB);
        }
      }
      if (order < 0) {
        RIGHT = true;
        if (NAMES_TAB->RIGHT_HND != nullptr) {
          RIGHT = false;
          NAMES_TAB = NAMES_TAB->RIGHT_HND;
          order = order_at(NAMES_TAB);
        }
      }
      if (order == 0) return Descent{true, LEFT, RIGHT};
      if (LEFT || RIGHT) return Descent{false, LEFT, RIGHT};
    }
  }
  // After a descent that did not find node's NAME, hangs `node` under
  // NAMES_TAB: left when NAMES_TAB's NAME is greater, otherwise right.
  void ATTACH(POINTER node);

  POINTER FIRST = nullptr;
  POINTER NAMES_TAB = nullptr;

 private:
  // The node holding the greatest name: the root's last right descendant.
  POINTER greatest_ = nullptr;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_NAME_TREE_H_
