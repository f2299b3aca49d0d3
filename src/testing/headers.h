// For the tests: message header files built byte by byte from the
// record layout, filled with random bytes wherever the program must carry
// bytes unchanged, and the header file and log a run must leave behind.
#ifndef TWITSWAT_TESTING_HEADERS_H_
#define TWITSWAT_TESTING_HEADERS_H_

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msghdr_record.h"

namespace twitswat {
namespace msgbase_fixture {

// The one header builder. Every byte is first `fill(k)` (k its offset),
// standing for the bytes the program must carry unchanged, so a rewrite
// that touches them shows; then the number, attribute, sender and addressee
// are written over it.
template <typename Fill>
MSGHDRRECORD HeaderOver(Fill fill, int number, std::string_view from, std::string_view to,
                        uint8_t attr) {
  MSGHDRRECORD r;
  for (size_t k = 0; k < r.bytes.size(); ++k) r.bytes[k] = static_cast<uint8_t>(fill(k));
  r.SetU16(msghdr::kMSGNUM, static_cast<uint16_t>(number));
  r.SetMSGATTR(attr);
  r.SetStr(msghdr::kWHOFROM, msghdr::kNameCapacity, from);
  r.SetStr(msghdr::kWHOTO, msghdr::kNameCapacity, to);
  return r;
}

// The 187 bytes of a header, as the file holds them.
inline std::string Bytes(const MSGHDRRECORD& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), msghdr::kSize);
}

// Header `i` of a header file's bytes.
inline MSGHDRRECORD RecordAt(std::string_view file, size_t i) {
  MSGHDRRECORD r;
  for (size_t k = 0; k < msghdr::kSize; ++k)
    r.bytes[k] = static_cast<uint8_t>(file.at(i * msghdr::kSize + k));
  return r;
}

// One header with the given number, sender, addressee and attribute, over
// a pattern, with a time, date and subject of its own.
inline std::string Header(int16_t number, std::string_view from, std::string_view to,
                          uint8_t attr = 0) {
  MSGHDRRECORD r = HeaderOver([](size_t k) { return 0x80 | (k & 0x3F); }, number, from, to, attr);
  r.SetStr(msghdr::kPOSTTIME, msghdr::kPOSTTIMECapacity, "12:00");
  r.SetStr(msghdr::kPOSTDATE, msghdr::kPOSTDATECapacity, "01-07-91");
  r.SetStr(msghdr::kSUBJECT, msghdr::kSUBJECTCapacity, "Hello");
  return Bytes(r);
}

// The board the scan's tests run on: 1,030 headers, more than one block of
// 1,024, so that a run reads, sizes and maps the file past its first
// block. Header i (0-based, numbered i + 1) is from "Twit" when i is one of
// `hits`, with attribute `hit_attr`, and else from "Good Caller"; each is
// to "All". `records` makes a smaller board of the same kind.
inline constexpr size_t kTwoBlockRecords = 1030;
inline std::string TwitHeaders(const std::vector<size_t>& hits, uint8_t hit_attr = 0,
                               size_t records = kTwoBlockRecords) {
  std::string all;
  for (size_t i = 0; i < records; ++i) {
    bool hit = false;
    for (size_t h : hits) hit = hit || h == i;
    all += Header(static_cast<int16_t>(i + 1), hit ? "Twit" : "Good Caller", "All",
                  hit ? hit_attr : 0);
  }
  return all;
}

// A header of random bytes throughout (every field, and every byte beyond
// each string's length), with the given number, sender, addressee and
// attribute; the length bytes are those of the values given.
inline MSGHDRRECORD RandomHeader(std::mt19937& rng, int16_t number, std::string_view from,
                                 std::string_view to, uint8_t attr) {
  return HeaderOver([&rng](size_t) { return rng(); }, number, from, to, attr);
}

// `n` random bytes, none of them a CR or a Ctrl-Z, so that they can stand
// as one line of a list file.
inline std::string RandomName(std::mt19937& rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    const auto b = static_cast<char>(rng());
    if (b != '\r' && b != '\x1A') s.push_back(b);
  }
  return s;
}

// The header file `headers` after a run marked the records `marked`.
inline std::string Marked(std::string headers, const std::vector<size_t>& marked) {
  for (size_t i : marked) headers.at(i * msghdr::kSize + msghdr::kMSGATTR) = '\x01';
  return headers;
}

inline std::string MessageLine(int16_t number, std::string_view from, std::string_view to) {
  std::string line = " Msg: " + std::to_string(number) + " From: ";
  line.append(from).append(" --> ").append(to).append(".\r\n");
  return line;
}

// The log a first run creates on `date` (the in-process host's date is
// 7 January 1991): its start entry, the message lines and, when the run
// ended normally, the trailer.
inline std::string NewLog(const std::string& message_lines, bool trailer = true,
                          std::string_view date = "7-Jan-1991") {
  std::string log = " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created ";
  log.append(date).append("\r\n\r\n");
  log += message_lines;
  if (trailer) log += "\r\n----\r\n";
  return log;
}

}  // namespace msgbase_fixture

// For the log's tests: the header file of a run with hits, and the log
// lines that run is expected to write.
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

#endif  // TWITSWAT_TESTING_HEADERS_H_
