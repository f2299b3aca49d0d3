#include "twits/name_tree.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "twits/listed_senders.h"

namespace twitswat {
namespace {

// The arena's blocks grow from the first to the largest, so a short list
// takes little and a long one few blocks.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = size_t{1} << 20;
int Height(POINTER node) { return node == nullptr ? 0 : node->height; }

void UpdateHeight(POINTER node) {
  const int left = Height(node->LEFT_HND), right = Height(node->RIGHT_HND);
  node->height = static_cast<uint8_t>(1 + (left > right ? left : right));
}

// The child on the heavy side `Up` comes up and `node` goes down on the
// other side, taking the child's inner subtree; returns the subtree's new top.
template <POINTER DATA_FILE::*Up, POINTER DATA_FILE::*Down>
POINTER Rotate(POINTER node) {
  POINTER up = node->*Up;
  node->*Up = up->*Down;
  up->*Down = node;
  UpdateHeight(node);
  UpdateHeight(up);
  return up;
}

POINTER RotateRight(POINTER node) {
  return Rotate<&DATA_FILE::LEFT_HND, &DATA_FILE::RIGHT_HND>(node);
}
POINTER RotateLeft(POINTER node) {
  return Rotate<&DATA_FILE::RIGHT_HND, &DATA_FILE::LEFT_HND>(node);
}

// The subtree under `node` made to differ by at most one in its sides'
// heights again, after one of them grew by one; returns its top.
POINTER Rebalance(POINTER node) {
  const int balance = Height(node->LEFT_HND) - Height(node->RIGHT_HND);
  if (balance > 1) {
    if (Height(node->LEFT_HND->LEFT_HND) < Height(node->LEFT_HND->RIGHT_HND))
      node->LEFT_HND = RotateLeft(node->LEFT_HND);
    return RotateRight(node);
  }
  if (balance < -1) {
    if (Height(node->RIGHT_HND->RIGHT_HND) < Height(node->RIGHT_HND->LEFT_HND))
      node->RIGHT_HND = RotateRight(node->RIGHT_HND);
    return RotateLeft(node);
  }
  UpdateHeight(node);
  return node;
}

}  // namespace

NameTree::NameTree() = default;

void NameTree::KeepSenderSet(std::unique_ptr<SenderSet> set) { sender_set_ = std::move(set); }

NameTree::~NameTree() {
  sender_set_.reset();
  // The nodes go with their blocks: nothing is freed node by node.
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    ::operator delete(blocks_);
    blocks_ = next;
  }
}

size_t NameTree::SoleNodeBytes(size_t size) {
  return kBlockHeader + NodeBytes(size < 255 ? size : 255);
}

void* NameTree::TakeFromArena(size_t bytes) {
  if (bytes > left_) {
    // A new block; when none can be had, the node alone, so that the list
    // runs out of memory only where its node cannot be had.
    size_t size = next_block_ == 0 ? kFirstBlock : next_block_;
    void* memory = ::operator new(size, std::nothrow);
    uint8_t* nodes = nullptr;
    if (memory != nullptr) {
      const uintptr_t after = reinterpret_cast<uintptr_t>(memory) + kBlockHeader;
      nodes = reinterpret_cast<uint8_t*>((after + kLine - 1) / kLine * kLine);
      next_block_ = size < kLargestBlock ? 2 * size : size;
    } else {
      size = kBlockHeader + bytes;
      memory = ::operator new(size, std::nothrow);
      if (memory == nullptr) return nullptr;
      nodes = static_cast<uint8_t*>(memory) + kBlockHeader;
    }
    Block* block = static_cast<Block*>(memory);
    block->next = blocks_;
    block->used = 0;
    block->nodes = nodes;
    blocks_ = block;
    free_ = nodes;
    left_ = size - static_cast<size_t>(nodes - static_cast<uint8_t*>(memory));
  }
  void* at = free_;
  free_ += bytes;
  left_ -= bytes;
  blocks_->used += bytes;
  return at;
}

POINTER NameTree::NEW_NODE(std::string_view name) {
  const size_t size = name.size() < 255 ? name.size() : 255;
  void* memory = TakeFromArena(NodeBytes(size));
  if (memory == nullptr) return nullptr;
  ++made_;
  POINTER node = new (memory) DATA_FILE;
  node->LEFT_HND = nullptr;
  node->RIGHT_HND = nullptr;
  node->height = 1;
  node->NAME.len_ = static_cast<uint8_t>(size);
  if (size != 0) std::memcpy(reinterpret_cast<uint8_t*>(&node->NAME) + 1, name.data(), size);
  return node;
}

void NameTree::Warm(const std::string_view* keys, size_t count) {
  JoinDeferred();
  if (first_ == nullptr) return;
  if (count > kWarmKeys) count = kWarmKeys;
  alignas(NameKey) unsigned char storage[kWarmKeys][sizeof(NameKey)];
  NameKey* key[kWarmKeys];
  POINTER at[kWarmKeys];
  for (size_t i = 0; i < count; ++i) {
    key[i] = new (storage[i]) NameKey(keys[i]);
    at[i] = first_;
  }
  // Each round reads one node of every walk still going, so their loads
  // wait on memory at the same time.
  for (size_t going = count; going != 0;) {
    going = 0;
    for (size_t i = 0; i < count; ++i) {
      POINTER node = at[i];
      if (node == nullptr) continue;
      const int order = key[i]->Order(node->NAME);
      node = order < 0 ? node->LEFT_HND : order > 0 ? node->RIGHT_HND : nullptr;
      if (node != nullptr) {
        __builtin_prefetch(node);
        ++going;
      }
      at[i] = node;
    }
  }
}

void NameTree::Join() {
  POINTER node = deferred_first_;
  deferred_first_ = deferred_last_ = nullptr;
  while (node != nullptr) {
    POINTER next = node->LEFT_HND;
    node->LEFT_HND = nullptr;
    // Its name is in no node yet: the descent stops where it hangs.
    DESCEND(node->NAME.view());
    Hang(node);
    node = next;
  }
}

void NameTree::Hang(POINTER node) {
  if (hang_left_) {
    NAMES_TAB->LEFT_HND = node;
  } else {
    NAMES_TAB->RIGHT_HND = node;
  }
  // Back up the descent's path, NAMES_TAB first: each subtree that grew is
  // rebalanced; one rotation (single or double) puts back the height the
  // subtree had, and above it nothing changes.
  for (size_t at = depth_; at-- > 0;) {
    POINTER top = path_[at];
    const uint8_t before = top->height;
    POINTER now = Rebalance(top);
    if (now != top) {
      if (at == 0) {
        first_ = now;
      } else if (path_[at - 1]->LEFT_HND == top) {
        path_[at - 1]->LEFT_HND = now;
      } else {
        path_[at - 1]->RIGHT_HND = now;
      }
    }
    if (now->height == before) break;
  }
  depth_ = 0;
}

}  // namespace twitswat
