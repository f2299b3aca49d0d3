// The set of listed names: a binary search tree in short-string order, one
// node per name, kept balanced (AVL) as names are attached, so that a list
// in any order loads in n log n and every descent is short. The nodes come
// from the tree's own arena, each sized to its name, and are given back all
// at once with the tree. A node may be put aside to join the tree later
// (Defer): it joins, with every node put aside before it and in the order
// they were, the moment the tree is next needed (its root asked for, a
// descent), so the tree is always found whole and of the same shape as if
// each had been attached at once.
#ifndef TWITSWAT_TWITS_NAME_TREE_H_
#define TWITSWAT_TWITS_NAME_TREE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/values/short_string.h"

namespace twitswat {

// A node's name: a length byte and exactly that many bytes after it, in
// storage the arena sized to the name.
class NodeName {
 public:
  NodeName(const NodeName&) = delete;
  NodeName& operator=(const NodeName&) = delete;

  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + 1; }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(data()), len_);
  }
  std::string str() const { return std::string(view()); }
  // Short-string order (ShortStringOrder).
  int Compare(std::string_view other) const { return ShortStringOrder(view(), other); }
  bool operator==(std::string_view other) const { return view() == other; }

  NodeName() = default;

 private:
  friend class NameTree;
  uint8_t len_ = 0;
  // The name's bytes follow in the node's storage.
};

struct DATA_FILE;
using POINTER = DATA_FILE*;
class SenderSet;  // listed_senders.h

struct DATA_FILE {
  POINTER LEFT_HND;
  POINTER RIGHT_HND;
  uint8_t height;  // of the subtree under this node: 1 for a leaf
  NodeName NAME;   // last: its bytes run on past the struct
};

// The key of a descent: compared with a node's name in short-string order.
// The key's bytes are copied once into a buffer with room before them, so
// that the comparison with a node's name reads eight bytes at a time, its
// last partial word included, without a call.
class NameKey {
 public:
  explicit NameKey(std::string_view K) : key_(K) {
    std::memset(padded_, 0, kWord);
    const size_t n = K.size() < kLongestName ? K.size() : kLongestName;
    if (n != 0) std::memcpy(padded_ + kWord, K.data(), n);
  }
  // How the key compares with `name`: negative when the key comes first
  // (a descent goes left of the node), zero when they are equal, positive
  // when the key comes after (it goes right).
  template <class Name>
  int Order(const Name& name) const {
    return ShortStringOrder(key_, name.view());
  }
  // The same for a node's name, a word at a time.
  [[gnu::always_inline]] int Order(const NodeName& name) const {
    const uint8_t* const a = padded_ + kWord;
    const uint8_t* const b = name.data();
    const size_t la = key_.size(), lb = name.size();
    const size_t n = la < lb ? la : lb;  // at most 255: the rest is the lengths' to tell
    size_t i = 0;
    for (; i + kWord <= n; i += kWord) {
      const uint64_t x = Load(a + i), y = Load(b + i);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    if (i < n) {
      // The word that ends at the last byte both have: its first bytes were
      // compared already or lie before the names (the node's fields, the
      // key's room), and are masked off.
      const uint64_t keep = ~uint64_t{0} >> (8 * (kWord - (n - i)));
      const uint64_t x = __builtin_bswap64(Load(a + n - kWord)) & keep;
      const uint64_t y = __builtin_bswap64(Load(b + n - kWord)) & keep;
      if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
  }
  size_t size() const { return key_.size(); }
  std::string_view view() const { return key_; }

 private:
  static constexpr size_t kWord = 8;
  static constexpr size_t kLongestName = 255;
  static uint64_t Load(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  std::string_view key_;
  // A word of room (zero: it is read, then masked off), then the key's
  // first 255 bytes (no name is longer).
  uint8_t padded_[kWord + kLongestName];
};

// A node's name is read from a word before its first byte on (NameKey):
// the node's own fields lie there.
static_assert(offsetof(DATA_FILE, NAME) + 1 >= 8, "a name's bytes start a word into its node");

class NameTree {
 public:
  struct Descent {
    bool found;
    bool LEFT;   // the walk reached a missing left child and stayed on its parent
    bool RIGHT;  // the same on the right
  };
  // No balanced tree that fits in memory is this tall: AVL's bound, 1.44
  // log2(n + 2), stays under 92 for any n a 64-bit address space can hold.
  static constexpr size_t kMaxHeight = 96;

  NameTree();
  ~NameTree();
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;

  // A node with both children null and NAME set to `name` (at most 255
  // bytes of it), taken from the arena; null when no memory is left.
  POINTER NEW_NODE(std::string_view name);
  // Makes `node` the root of an empty tree.
  void SetRoot(POINTER node) {
    first_ = node;
    names_ = 1;
  }
  // The root, every node put aside joined first: the tree whole.
  POINTER FIRST() {
    JoinDeferred();
    return first_;
  }
  // Counts `node` (both children null, its name in no node of the tree or
  // put aside) as a name of the tree and puts it aside: it joins the tree
  // when the tree is next needed. For a loader that has asked another set
  // whether the name is there already, so that no descent is needed now.
  void Defer(POINTER node) {
    ++names_;
    if (deferred_last_ == nullptr) {
      deferred_first_ = node;
    } else {
      deferred_last_->LEFT_HND = node;  // the order put aside, until it joins
    }
    deferred_last_ = node;
  }
  // Attaches every node put aside, in the order they were.
  void JoinDeferred() {
    if (deferred_first_ != nullptr) Join();
  }
  // The descent for key K: leaves NAMES_TAB where the walk stopped. Needs
  // a root. Always inline: loading runs it line after line.
  [[gnu::always_inline]] Descent DESCEND(std::string_view K) { return DESCEND(NameKey(K)); }
  [[gnu::always_inline]] Descent DESCEND(const NameKey& K) {
    JoinDeferred();
    bool LEFT, RIGHT;
    // The walk is remembered for ATTACH, which rebalances along it. The
    // comparison made on stepping to a node is the one the next pass
    // starts from, so no node is compared with K twice.
    NAMES_TAB = first_;
    depth_ = 0;
    NotePassed(NAMES_TAB);
    int order = K.Order(NAMES_TAB->NAME);
    for (;;) {
      LEFT = false;
      RIGHT = false;
      if (order < 0) {
        LEFT = true;
        if (NAMES_TAB->LEFT_HND != nullptr) {
          LEFT = false;
          NAMES_TAB = NAMES_TAB->LEFT_HND;
          Prefetch(NAMES_TAB);
          NotePassed(NAMES_TAB);
          order = K.Order(NAMES_TAB->NAME);
        }
      }
      if (order > 0) {
        RIGHT = true;
        if (NAMES_TAB->RIGHT_HND != nullptr) {
          RIGHT = false;
          NAMES_TAB = NAMES_TAB->RIGHT_HND;
          Prefetch(NAMES_TAB);
          NotePassed(NAMES_TAB);
          order = K.Order(NAMES_TAB->NAME);
        }
      }
      if (order == 0) return Descent{true, LEFT, RIGHT};
      if (LEFT || RIGHT) {
        hang_left_ = LEFT;
        return Descent{false, LEFT, RIGHT};
      }
    }
  }
  // Right after a descent that did not find node's NAME, hangs `node`
  // under NAMES_TAB on the side the descent stopped at (left when NAMES_TAB's
  // NAME is greater, otherwise right), then rebalances the nodes the descent
  // passed; FIRST may change.
  void ATTACH(POINTER node) {
    ++names_;
    Hang(node);
  }

  // Walks the tree for each of `keys` (at most kWarmKeys) side by side,
  // a level of every walk at a time, changing nothing but joining the
  // nodes put aside: the nodes the descents for those keys will read are
  // then asked for together rather than one after another. Loading calls
  // it for the lines ahead of it.
  static constexpr size_t kWarmKeys = 16;
  void Warm(const std::string_view* keys, size_t count);

  // How many names the tree holds, those put aside included.
  size_t names() const { return names_; }
  // How many nodes NEW_NODE has made: names() when each was planted or
  // attached.
  size_t nodes_made() const { return made_; }
  // Calls `visit` with every node NEW_NODE made, in the order of the arena
  // (a walk through memory rather than through the tree).
  template <class Visit>
  void EveryNodeMade(Visit visit) const {
    for (const Block* block = blocks_; block != nullptr; block = block->next) {
      const uint8_t* at = block->nodes;
      const uint8_t* const end = at + block->used;
      while (at < end) {
        const auto node = reinterpret_cast<POINTER>(const_cast<uint8_t*>(at));
        visit(node);
        at += NodeBytes(node->NAME.size());
      }
    }
  }
  // The bytes NEW_NODE takes for a node of a name of `size` bytes when the
  // node has to be had on its own, outside a block of the arena.
  static size_t SoleNodeBytes(size_t size);

  // The set of the names' bytes put together as the list loaded
  // (LoadNames), kept with the tree so that the scan finds it; null when
  // there is none.
  const SenderSet* sender_set() const { return sender_set_.get(); }
  SenderSet* sender_set() { return sender_set_.get(); }
  void KeepSenderSet(std::unique_ptr<SenderSet> set);

  POINTER NAMES_TAB = nullptr;

 private:
  // A piece of the arena: its nodes follow the header, from `nodes` on.
  struct Block {
    Block* next;
    size_t used;  // bytes of nodes from `nodes` on
    uint8_t* nodes;
  };
  static constexpr size_t kAlign = alignof(DATA_FILE);
  static constexpr size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
  static constexpr size_t kBlockHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;
  // A block's first node starts on a cache line, so that nodes of 32 bytes
  // (names of 8 to 14 bytes) lie two to a line and none of them costs two
  // lines' loads in a descent. A node had on its own is not aligned.
  static constexpr size_t kLine = 64;
  static_assert(kLine % kAlign == 0);
  // A node and its name's bytes.
  static constexpr size_t NodeBytes(size_t size) {
    return RoundUp(offsetof(DATA_FILE, NAME) + 1 + size);
  }

  // Asks for both children of `node` while it is compared with the key: a
  // long list's descent waits on memory at every node, and one of the two
  // is the next node the walk reads.
  static void Prefetch(POINTER node) {
    __builtin_prefetch(node->LEFT_HND);
    __builtin_prefetch(node->RIGHT_HND);
  }
  // Adds `node` to the path of the descent under way, for ATTACH.
  void NotePassed(POINTER node) {
    if (depth_ < kMaxHeight) path_[depth_++] = node;
  }
  // `bytes` of the arena, a new block taken when the newest is full; null
  // when no memory is left.
  void* TakeFromArena(size_t bytes);
  // ATTACH without the count: hangs `node` where the last descent stopped
  // and rebalances along its path.
  void Hang(POINTER node);
  // Descends for and hangs each node put aside, in order.
  void Join();

  POINTER first_ = nullptr;
  // The nodes put aside, the first and the last; each links to the next
  // through its LEFT_HND until it joins.
  POINTER deferred_first_ = nullptr;
  POINTER deferred_last_ = nullptr;

  size_t names_ = 0;
  size_t made_ = 0;
  // The nodes the last descent passed, FIRST first.
  POINTER path_[kMaxHeight];
  size_t depth_ = 0;
  // The side of NAMES_TAB where the last descent that did not find its key
  // stopped: left when NAMES_TAB's NAME is greater than the key.
  bool hang_left_ = false;
  // The arena: blocks, the newest first, and what is left of the newest.
  Block* blocks_ = nullptr;
  uint8_t* free_ = nullptr;
  size_t left_ = 0;
  size_t next_block_ = 0;
  std::unique_ptr<SenderSet> sender_set_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_NAME_TREE_H_
