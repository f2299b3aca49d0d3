#include "twits/name_tree.h"

#include <new>

namespace twitswat {

NameTree::~NameTree() {
  // Frees without recursion: an ascending list makes a chain as deep as
  // the list is long. Each left child is rotated up until none is left.
  POINTER node = FIRST;
  while (node != nullptr) {
    if (POINTER left = node->LEFT_HND) {
      node->LEFT_HND = left->RIGHT_HND;
      left->RIGHT_HND = node;
      node = left;
    } else {
      POINTER next = node->RIGHT_HND;
      delete node;
      node = next;
    }
  }
}

POINTER NameTree::NEW_NODE(std::string_view name) {
  POINTER node = new (std::nothrow) DATA_FILE;
  if (node == nullptr) return nullptr;
  node->LEFT_HND = nullptr;
  node->RIGHT_HND = nullptr;
  node->NAME.Assign(name);
  return node;
}

void NameTree::ATTACH(POINTER node) {
  if (NAMES_TAB->NAME.Compare(node->NAME.view()) > 0) {
    NAMES_TAB->LEFT_HND = node;
  } else {
    NAMES_TAB->RIGHT_HND = node;
    // Only a name past every other hangs to the right of the greatest.
    if (NAMES_TAB == greatest_) greatest_ = node;
  }
}

}  // namespace twitswat
