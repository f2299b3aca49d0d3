// For the log's tests: message header files built byte by byte from the
// record layout, and the log lines a run is expected to write.
#ifndef TWITSWAT_LOG_LOG_TEST_FIXTURES_H_
#define TWITSWAT_LOG_LOG_TEST_FIXTURES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/msghdr_record.h"
#include "msgbase/msgbase_test_fixtures.h"

namespace twitswat {
namespace log_fixture {

using msgbase_fixture::Header;

// `headers` (the file below) with its first `marked` hits marked deleted,
// as the scan leaves it.
inline std::string WithHitsMarked(const std::string& headers, int marked) {
  std::string file = headers;
  for (int i = 0; i < marked; ++i)
    file.at(2 * static_cast<size_t>(i) * msghdr::kSize + msghdr::kMSGATTR) =
        static_cast<char>(msghdr::kDeleted);
  return file;
}

// The message header file of these tests: `hits` headers from "Twit" with
// numbers 1 to `hits`, each followed by one from "Good Caller" (number 100
// and up) that the list does not hold.
inline std::string Headers(int hits) {
  std::string file;
  for (int i = 1; i <= hits; ++i) {
    file += Header(static_cast<int16_t>(i), "Twit", "All");
    file += Header(static_cast<int16_t>(99 + i), "Good Caller", "Twit");
  }
  return file;
}

// The log line of hit i in the file above.
inline std::string HitLine(int i) {
  return " Msg: " + std::to_string(i) + " From: Twit --> All.\r\n";
}
inline std::string HitLines(int hits) {
  std::string lines;
  for (int i = 1; i <= hits; ++i) lines += HitLine(i);
  return lines;
}

inline constexpr std::string_view kList = "Twit\r\n";

}  // namespace log_fixture
}  // namespace twitswat

#endif  // TWITSWAT_LOG_LOG_TEST_FIXTURES_H_
