// The set of listed names: an unbalanced binary search tree of heap nodes in
// short-string order, never rebalanced, its nodes freed only with the tree.
#ifndef TWITSWAT_TWITS_NAME_TREE_H_
#define TWITSWAT_TWITS_NAME_TREE_H_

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
  void PLANT(POINTER node) { FIRST = node; }
  // The descent for key K: leaves NAMES_TAB where the walk stopped. Needs
  // a root. Inline: it runs once for every header of the scan.
  Descent DESCEND(std::string_view K) {
    bool LEFT, RIGHT;
    NAMES_TAB = FIRST;
    for (;;) {
      LEFT = false;
      RIGHT = false;
      // order: how NAMES_TAB's NAME compares with K, kept while the walk
      // stays on the node, so no node is compared with K twice in a pass.
      int order = NAMES_TAB->NAME.Compare(K);
      if (order > 0) {
        LEFT = true;
        if (NAMES_TAB->LEFT_HND != nullptr) {
          LEFT = false;
          NAMES_TAB = NAMES_TAB->LEFT_HND;
          order = NAMES_TAB->NAME.Compare(K);
        }
      }
      if (order < 0) {
        RIGHT = true;
        if (NAMES_TAB->RIGHT_HND != nullptr) {
          RIGHT = false;
          NAMES_TAB = NAMES_TAB->RIGHT_HND;
          order = NAMES_TAB->NAME.Compare(K);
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
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_NAME_TREE_H_
