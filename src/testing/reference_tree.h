// For tests and fuzzers: the name tree as it was first written, worked out
// byte by byte and independently of the program's tree: an unbalanced
// binary search tree, never rebalanced, the first line's name at the root,
// each later name hung where the descent stopped, and the descent taking
// up to two steps in a pass (left, then right) and testing equality only at
// the end of a pass. Loading stops at the first name listed twice. What it
// answers is what the program must answer, whatever its tree's shape.
#ifndef TWITSWAT_TESTING_REFERENCE_TREE_H_
#define TWITSWAT_TESTING_REFERENCE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace twitswat {

// Short-string order worked out a byte at a time: unsigned bytes from the
// first, a proper prefix before the longer string.
inline int ReferenceOrder(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

class ReferenceTree {
 public:
  struct Node {
    std::string name;
    int left = -1, right = -1;  // indices into nodes_, -1 for none
  };
  struct Loaded {
    bool duplicate = false;
    std::string duplicate_name;
    uint64_t names = 0;  // as the count line shows it, before the stop
  };

  // Loads `lines`, the lines of a list as the text rules give them (the
  // first always there), as the loader first did.
  Loaded Load(const std::vector<std::string>& lines) {
    Loaded loaded;
    nodes_.clear();
    nodes_.push_back(Node{lines.empty() ? std::string() : lines[0].substr(0, 255)});
    loaded.names = 1;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string name = lines[i].substr(0, 255);
      if (name.empty()) continue;
      int at = 0;
      bool left = false, right = false;
      if (Descend(name, &at, &left, &right)) {
        loaded.duplicate = true;
        loaded.duplicate_name = name;
        return loaded;
      }
      ++loaded.names;
      nodes_.push_back(Node{name});
      const int added = static_cast<int>(nodes_.size() - 1);
      if (ReferenceOrder(nodes_[static_cast<size_t>(at)].name, name) > 0)
        nodes_[static_cast<size_t>(at)].left = added;
      else
        nodes_[static_cast<size_t>(at)].right = added;
    }
    return loaded;
  }

  // The descent for key K, step by step as written: whether it found K.
  bool Descend(std::string_view K) const {
    int at = 0;
    bool left = false, right = false;
    return Descend(K, &at, &left, &right);
  }

  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  bool Descend(std::string_view K, int* NAMES_TAB, bool* LEFT, bool* RIGHT) const {
    int at = 0;
    for (;;) {
      *LEFT = false;
      *RIGHT = false;
      const Node* node = &nodes_[static_cast<size_t>(at)];
      if (ReferenceOrder(K, node->name) < 0) {
        *LEFT = true;
        if (node->left >= 0) {
          *LEFT = false;
          at = node->left;
          node = &nodes_[static_cast<size_t>(at)];
        }
      }
      if (ReferenceOrder(K, node->name) > 0) {
        *RIGHT = true;
        if (node->right >= 0) {
          *RIGHT = false;
          at = node->right;
          node = &nodes_[static_cast<size_t>(at)];
        }
      }
      if (ReferenceOrder(K, node->name) == 0 || *LEFT || *RIGHT) {
        *NAMES_TAB = at;
        return ReferenceOrder(K, node->name) == 0;
      }
    }
  }

  std::vector<Node> nodes_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_REFERENCE_TREE_H_
