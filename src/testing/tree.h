// For tests and fuzzers: the names of a tree in order, walked without
// recursion (a sorted list makes a chain as deep as the list is long).
#ifndef TWITSWAT_TESTING_TREE_H_
#define TWITSWAT_TESTING_TREE_H_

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

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_TREE_H_
