// What the names of a list hold that a run would use other than meant, so
// the tool's check and preview can warn of it. The list's text itself (its
// line ends, UTF-8) is watched by twits/list_text_check.h, which a run
// uses too.
#ifndef TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_
#define TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "twits/list_text_check.h"

namespace twitswat {
namespace base_text {

using ::twitswat::ListTextCheck;

// What the names of a list hold that a run would use other than meant,
// read by the list's text rules as a run reads them: the first line always
// a name, later empty lines passed over, loading stopped at a name listed
// twice.
struct NameFindings {
  size_t names = 0;
  bool empty_name = false;     // the first line is empty: the empty name
  size_t duplicate_first = 0;  // the lines of a name listed twice (0: none)
  size_t duplicate_second = 0;
  std::string duplicate_name;
  std::vector<std::string> warnings;  // "line 3: trailing blank: ..."
};
NameFindings NameFindingsOf(std::string_view list_bytes);

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_
