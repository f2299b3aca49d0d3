// A list file shown as UTF-8 names, one a line, through the program's own
// glyph table: the inverse of make-list, so that an inherited DOS list can
// be edited and made again, `show-list L | make-list - L` giving back the
// same bytes for every list make-list makes. The lines are the ones a run
// reads (up to each CR, to the first Ctrl-Z). Where the list is one that
// make-list would not make as it is, what make-list would change is said.
#ifndef TWITSWAT_TOOLS_BASETOOL_LIST_SHOWER_H_
#define TWITSWAT_TOOLS_BASETOOL_LIST_SHOWER_H_

#include <string>
#include <string_view>
#include <vector>

namespace twitswat {
namespace base_text {

struct ShownList {
  std::string text;                  // the names as UTF-8, each ended by LF
  std::vector<std::string> changes;  // "3: ..." (line: what make-list changes), or ": ..."
};

// The list file's bytes as make-list's input.
ShownList ShowList(std::string_view bytes);

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_LIST_SHOWER_H_
