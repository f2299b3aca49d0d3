/*
 * Feeds the list's bytes to a ListReader and gathers, line by line, the count of names, their
 * warnings and the first name that comes twice, where it stops.
 */
#include "tools/basetool/list_text_check.h"

#include <cstring>
#include <map>

#include "tools/basetool/list_maker.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace base_text {

NameFindings NameFindingsOf(std::string_view list_bytes) {
  NameFindings f;
  size_t pos = 0;
  ListReader reader([&](uint8_t* buf, size_t n) {
    // Gives at most what is left, and 0 once pos reaches the end.
    const size_t take = n < list_bytes.size() - pos ? n : list_bytes.size() - pos;
    if (take != 0) std::memcpy(buf, list_bytes.data() + pos, take);
    pos += take;
    return take;
  });
  std::map<std::string, size_t> lines;  // each name, by its line
  size_t line = 0;
  do {
    const std::string name = reader.ReadLine().str();
    ++line;
    // In a do-while, continue goes on to the DataEnded test, so trailing empty lines still end the
    // loop.
    if (line > 1 && name.empty()) continue;
    if (line == 1 && name.empty()) f.empty_name = true;
    if (const auto [it, fresh] = lines.emplace(name, line); !fresh) {
      f.duplicate_first = it->second;
      f.duplicate_second = line;
      f.duplicate_name = name;
      break;
    }
    ++f.names;
    for (const std::string& w : NameWarnings(name))
      f.warnings.push_back("line " + std::to_string(line) + ": " + w);
  } while (!reader.DataEnded());
  return f;
}

}  // namespace base_text
}  // namespace twitswat
