// For tests and fuzzers: the names of a tree in order, walked without
// recursion (a tree built by hand may be a chain as deep as it is long),
// and its height and balance.
#ifndef TWITSWAT_TESTING_TREE_H_
#define TWITSWAT_TESTING_TREE_H_

#include <cmath>
#include <string>
#include <vector>

#include "twits/name_tree.h"

namespace twitswat {

inline std::vector<std::string> InOrder(POINTER root) {
  std::vector<std::string> names;
  std::vector<POINTER> stack;
  POINTER node = root;
  while (node != nullptr || !stack.empty()) {
    while (node != nullptr) {
      stack.push_back(node);
      node = node->LEFT_HND;
    }
    node = stack.back();
    stack.pop_back();
    names.push_back(node->NAME.str());
    node = node->RIGHT_HND;
  }
  return names;
}

// The names of a tree node before its subtrees, left before right, with a
// mark for each missing child: two trees give the same list only when
// they have the same shape and names.
inline std::vector<std::string> Shape(POINTER root) {
  std::vector<std::string> names;
  std::vector<POINTER> stack{root};
  while (!stack.empty()) {
    POINTER node = stack.back();
    stack.pop_back();
    if (node == nullptr) {
      names.emplace_back("(none)");
      continue;
    }
    names.push_back(node->NAME.str());
    stack.push_back(node->RIGHT_HND);
    stack.push_back(node->LEFT_HND);
  }
  return names;
}

// The height of the tree under `node` (0 for none); -1 when some node's
// two sides differ in height by more than one or a node's stored height is
// not its subtree's.
inline int BalancedHeight(POINTER node) {
  if (node == nullptr) return 0;
  const int left = BalancedHeight(node->LEFT_HND), right = BalancedHeight(node->RIGHT_HND);
  if (left < 0 || right < 0 || left - right > 1 || right - left > 1) return -1;
  const int height = 1 + (left > right ? left : right);
  return node->height == height ? height : -1;
}

// The most an AVL tree of `n` nodes can be high: 1.4405 log2(n + 2) - 0.3277.
inline int AvlHeightBound(size_t n) {
  return static_cast<int>(1.4405 * std::log2(static_cast<double>(n) + 2.0) - 0.3277);
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_TREE_H_
