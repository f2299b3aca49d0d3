// The program's version and date, shown in the title, the log's heading and
// the closing lines of a run.
#ifndef TWITSWAT_PLATFORM_VALUES_VERSION_H_
#define TWITSWAT_PLATFORM_VALUES_VERSION_H_

#include <string_view>

namespace twitswat {

inline constexpr std::string_view kVersion = "Version 2.00a";
// The first line of the screen is this title followed by kVersion (eight
// blanks of indent; 0xF9 is the bullet ∙).
inline constexpr std::string_view kTitle =
    "        RA-TWITSWAT \xF9 RemoteAccess Message Base Filter \xF9 ";
inline constexpr std::string_view kDated = "07-Jan-91";

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_VALUES_VERSION_H_
