// A whole run over arbitrary bytes: the input is split into a list file and
// a header file, both written into a temporary board, and the program runs
// on them in process without a display. Checks that the only byte a run
// ever changes in the header file is offset 24 of a complete header whose
// sender (its first 35 bytes) is a listed name, and only to 1; that every
// such header is marked unless the list holds a duplicate; and that the
// run ends in one of the documented ways: status 0 after a normal run or a
// duplicate stop, 100 with its failure report when the last header is
// incomplete.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "msgbase/msghdr_record.h"
#include "run/run.h"
#include "testing/test_host.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Board {
  std::string root, board, cwd;
  Board() {
    char tmpl[] = "/tmp/twitswat-fuzz-XXXXXX";
    Check(::mkdtemp(tmpl) != nullptr);
    root = tmpl;
    board = root + "/board";
    cwd = root + "/cwd";
    std::filesystem::create_directories(board);
    std::filesystem::create_directories(cwd);
  }
  ~Board() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// One board for the whole process, emptied of the log before each run.
Board& TheBoard() {
  static Board board;
  return board;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names a list holds by its text rules, written out independently of
// the loader: data end at the first Ctrl-Z; a line ends at CR, a LF right
// after it belongs to the line end; a last line without a line end still
// counts; 255 bytes of a line count; the first line is a name even when
// empty, later empty lines are skipped. `duplicate` tells whether a name
// comes twice.
std::set<std::string> ListedNames(const std::string& list, bool* duplicate) {
  const std::string text = list.substr(0, list.find('\x1A'));
  std::set<std::string> names;
  *duplicate = false;
  size_t pos = 0;
  bool first = true;
  while (first || pos < text.size()) {
    size_t cr = text.find('\r', pos);
    std::string line = text.substr(pos, cr == std::string::npos ? std::string::npos : cr - pos);
    pos = cr == std::string::npos ? text.size() : cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (line.size() > 255) line.resize(255);
    if (!first && line.empty()) continue;
    first = false;
    if (!names.insert(line).second) {
      *duplicate = true;
      break;
    }
  }
  return names;
}

std::string Sender(const std::string& headers, size_t record) {
  const size_t at = record * twitswat::msghdr::kSize + twitswat::msghdr::kWHOFROM;
  size_t len = static_cast<uint8_t>(headers[at]);
  if (len > twitswat::msghdr::kNameCapacity) len = twitswat::msghdr::kNameCapacity;
  return headers.substr(at + 1, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes say how long the list part is; the rest after it
  // is the header file.
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t list_len = static_cast<size_t>((data[0] << 8) | data[1]) % (rest.size() + 1);
  const std::string list = rest.substr(0, list_len);
  const std::string headers = rest.substr(list_len);

  Board& b = TheBoard();
  WriteFile(b.board + "/TWITSWAT.LST", list);
  WriteFile(b.board + "/MSGHDR.BBS", headers);
  std::error_code ec;
  std::filesystem::remove(b.board + "/TWITSWAT.LOG", ec);

  twitswat::TestHost host(b.cwd, /*with_terminal=*/false);
  host.environment.Set("RA", b.board);
  const twitswat::RunResult r = twitswat::RunTwitswat(host.host());
  const std::string after = ReadFile(b.board + "/MSGHDR.BBS");
  const std::string log = ReadFile(b.board + "/TWITSWAT.LOG");

  bool duplicate = false;
  const std::set<std::string> names = ListedNames(list, &duplicate);
  const size_t kSize = twitswat::msghdr::kSize;
  const size_t whole = headers.size() / kSize;
  const bool partial = headers.size() % kSize != 0;

  // The header file keeps its size, and only attribute bytes of listed
  // senders' headers change, to 1.
  Check(after.size() == headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    if (after[i] == headers[i]) continue;
    const size_t record = i / kSize;
    Check(record < whole && i % kSize == twitswat::msghdr::kMSGATTR && after[i] == 1);
    Check(names.count(Sender(headers, record)) == 1);
  }

  if (duplicate) {
    // The duplicate stop comes before the scan.
    Check(r.status == 0 && host.standard_output.text.empty());
    Check(after == headers);
    // The log holds its start entry only.
    Check(log.find("Log created ") != std::string::npos && log.find("----") == std::string::npos);
    return 0;
  }
  // Every whole header from a listed sender is marked, whether or not an
  // incomplete one follows.
  for (size_t record = 0; record < whole; ++record)
    if (names.count(Sender(headers, record)) == 1)
      Check(after[record * kSize + twitswat::msghdr::kMSGATTR] == 1);
  if (partial) {
    Check(r.status == 100);
    Check(host.standard_output.text == "Runtime error 100 at 0004:0003.\r\n");
  } else {
    Check(r.status == 0 && host.standard_output.text.empty());
    Check(log.size() >= 8 && log.compare(log.size() - 8, 8, "\r\n----\r\n") == 0);
  }
  return 0;
}
