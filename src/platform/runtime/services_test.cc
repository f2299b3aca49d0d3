#include "platform/runtime/services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/stop.h"
#include "testing/board.h"
#include "testing/stop.h"

namespace twitswat {
namespace {

using Unit = FailureReport::Unit;
using Op = FailureReport::Op;

// ---- environment lookup ----

TEST_F(DosTest, GetEnvMatchesTheUpperCasedNameExactly) {
  host().environment.entries = {
      "PATH=/bin",
      "ra=lower-case entry",  // never matches: only the request is upper-cased
      "RA=C:\\RA",
      "RA=second entry",  // the first match wins
      "NOEQUALSIGN",      // not an entry
      "EMPTY=",
      "EQ=a=b=c",      // the value runs from the first '='
      "\xE4X=umlaut",  // bytes outside a to z stay as they are
      "R_A1=digits and underscore",
  };
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"RA", "C:\\RA"},
      {"ra", "C:\\RA"},
      {"Ra", "C:\\RA"},
      {"QBBS", ""},
      {"NOEQUALSIGN", ""},
      {"EMPTY", ""},
      {"eq", "a=b=c"},
      {"\xE4x", "umlaut"},
      {"\xC4X", ""},
      {"r_a1", "digits and underscore"},
      {"R", ""},
      {"RA=C:\\RA", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EnvironmentValue(host().environment, c.name), c.value) << c.name;
}

// A value is never cut: its first 255 bytes could name another directory.
TEST_F(DosTest, GetEnvGivesTheWholeValueHoweverLong) {
  std::string value;
  for (int i = 0; i < 300; ++i) value += static_cast<char>('A' + i % 26);
  host().environment.Set("LONG", value);
  host().environment.Set("EXACT", value.substr(0, 255));
  EXPECT_EQ(EnvironmentValue(host().environment, "LONG"), value);
  EXPECT_EQ(EnvironmentValue(host().environment, "EXACT"), value.substr(0, 255));
}

// ---- file search ----

TEST_F(DosTest, FSearchTriesTheBareNameFirstAndReturnsItAsTried) {
  t_.Write(t_.cwd + "/TWITSWAT.LST", "");
  t_.WriteBoard("TWITSWAT.LST", "");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board), "TWITSWAT.LST");
  EXPECT_EQ(StatTrace(), std::vector<std::string>{"TWITSWAT.LST"});
}

TEST_F(DosTest, FSearchTriesEachEntryInOrder) {
  const std::string a = t_.board + "/a", b = t_.board + "/b", c = t_.board + "/c";
  for (const std::string& d : {a, b, c}) std::filesystem::create_directory(d);
  t_.Write(b + "/TWITSWAT.LST", "");
  t_.Write(c + "/TWITSWAT.LST", "");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", a + ";" + b + ";" + c), b + "\\TWITSWAT.LST");
  EXPECT_EQ(StatTrace(),
            (std::vector<std::string>{"TWITSWAT.LST", a + "/TWITSWAT.LST", b + "/TWITSWAT.LST"}));
}

// The candidates a directory list makes, seen as the host paths looked at
// when none of them is there.
TEST_F(DosTest, FSearchBuildsOneCandidatePerEntry) {
  struct Case {
    std::string dir_list;
    std::vector<std::string> looked_at;  // after the bare name
  } cases[] = {
      {"", {}},
      {"X", {"X/TWITSWAT.LST"}},
      {"X\\", {"X/TWITSWAT.LST"}},  // ends in '\': no second one
      {"X\\\\", {"X//TWITSWAT.LST"}},
      {"C:", {"TWITSWAT.LST"}},  // ends in ':': the drive's current directory
      {"C:\\", {"/TWITSWAT.LST"}},
      {";", {"/TWITSWAT.LST"}},  // an empty entry is "\" and the name
      {";X", {"/TWITSWAT.LST", "X/TWITSWAT.LST"}},
      {"X;;Y", {"X/TWITSWAT.LST", "/TWITSWAT.LST", "Y/TWITSWAT.LST"}},
      {"X;", {"X/TWITSWAT.LST"}},  // a trailing ';' adds nothing
      {"X;Y;", {"X/TWITSWAT.LST", "Y/TWITSWAT.LST"}},
      {" X ; Y", {" X /TWITSWAT.LST", " Y/TWITSWAT.LST"}},  // blanks kept
  };
  for (const Case& c : cases) {
    Mark();
    std::string found = services_.paths().FSearch("TWITSWAT.LST", c.dir_list);
    std::vector<std::string> expected{"TWITSWAT.LST"};
    expected.insert(expected.end(), c.looked_at.begin(), c.looked_at.end());
    EXPECT_EQ(StatTrace(), expected) << "dir list \"" << c.dir_list << "\"";
    EXPECT_EQ(found, "") << c.dir_list;
  }
}

TEST_F(DosTest, FSearchReturnsTheCandidateExactlyAsTried) {
  t_.WriteBoard("TWITSWAT.LST", "");
  struct Case {
    std::string dir_list, expected;
  } cases[] = {
      {t_.board, t_.board + "\\TWITSWAT.LST"},
      {t_.board + "\\", t_.board + "\\TWITSWAT.LST"},
      {t_.board + "\\\\", t_.board + "\\\\TWITSWAT.LST"},
      {"C:" + t_.board, "C:" + t_.board + "\\TWITSWAT.LST"},
      {"missing;" + t_.board + ";", t_.board + "\\TWITSWAT.LST"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", c.dir_list), c.expected) << c.dir_list;
  }
}

TEST_F(DosTest, FSearchAnEmptyEntryLooksInTheRootDirectory) {
  // A name that the root directory surely holds, reached through the
  // empty entry alone: the bare name is not there from the current directory.
  EXPECT_EQ(services_.paths().FSearch("etc\\passwd", ";"), "\\etc\\passwd");
  EXPECT_EQ(services_.paths().FSearch("etc\\passwd", ""), "");
}

TEST_F(DosTest, FSearchADirectoryBearingTheNameIsNoHit) {
  std::filesystem::create_directory(t_.cwd + "/TWITSWAT.LST");
  const std::string other = t_.board + "/other";
  std::filesystem::create_directories(other + "/TWITSWAT.LST");
  t_.WriteBoard("TWITSWAT.LST", "");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", other + ";" + t_.board),
            t_.board + "\\TWITSWAT.LST");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", other), "");
}

TEST_F(DosTest, FSearchAFifoOrADeviceCountsAsAFile) {
  ASSERT_EQ(::mkfifo((t_.board + "/TWITSWAT.LST").c_str(), 0600), 0);
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board), t_.board + "\\TWITSWAT.LST");
  EXPECT_EQ(services_.paths().FSearch("null", "\\dev"), "\\dev\\null");
}

TEST_F(DosTest, FSearchFindsANameInAnyLetterCase) {
  t_.WriteBoard("twitswat.lst", "");
  t_.Write(t_.cwd + "/TwitSwat.Lst", "");
  // Found in the current directory, and given back as it was asked for.
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board), "TWITSWAT.LST");
  std::filesystem::remove(t_.cwd + "/TwitSwat.Lst");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board), t_.board + "\\TWITSWAT.LST");
  // Only the file's own name is matched in any case, not the directories.
  std::filesystem::create_directory(t_.board + "/sub");
  t_.WriteBoard("sub/TWITSWAT.LST", "");
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board + "/SUB;" + t_.board),
            t_.board + "\\TWITSWAT.LST");
}

TEST_F(DosTest, FSearchACandidateWhoseCheckFailsCountsAsAbsent) {
  t_.Write(t_.cwd + "/TWITSWAT.LST", "");
  t_.WriteBoard("TWITSWAT.LST", "");
  t_.host->files.FailAt(FaultyFileSystem::Call::kStat, 1, EIO);
  EXPECT_EQ(services_.paths().FSearch("TWITSWAT.LST", t_.board), t_.board + "\\TWITSWAT.LST");
  EXPECT_TRUE(t_.host->files.fired());
}

TEST_F(DosTest, FSearchTriesAndReturnsCandidatesOfAnyLength) {
  // A directory list entry of more than 255 bytes.
  std::string deep = t_.board;
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  t_.Write(deep + "/TWITSWAT.LST", "");
  std::string found = services_.paths().FSearch("TWITSWAT.LST", "missing;" + deep);
  EXPECT_EQ(found, deep + "\\TWITSWAT.LST");
  EXPECT_GT(found.size(), 255u);
}

// ---- letter case of names the program appends ----

TEST_F(DosTest, ResolveTakesAnotherLetterCaseOnlyWhenTheExactNameIsAbsent) {
  const std::string dos_path = t_.board + "\\MSGHDR.BBS";
  EXPECT_EQ(services_.paths().Resolve(dos_path),
            t_.board + "/MSGHDR.BBS");  // nothing there: as written
  t_.WriteBoard("msghdr.bbs", "");
  EXPECT_EQ(services_.paths().Resolve(dos_path), t_.board + "/msghdr.bbs");
  t_.WriteBoard("MsgHdr.Bbs", "");  // of two spellings, the first in byte order
  EXPECT_EQ(services_.paths().Resolve(dos_path), t_.board + "/MsgHdr.Bbs");
  t_.WriteBoard("MSGHDR.BBS", "");
  EXPECT_EQ(services_.paths().Resolve(dos_path), t_.board + "/MSGHDR.BBS");
  EXPECT_EQ(services_.paths().KindOf(t_.board + "\\msghdr.BBS"), FileSystem::Kind::kFile);
  EXPECT_EQ(services_.paths().KindOf(t_.board), FileSystem::Kind::kDirectory);
  EXPECT_EQ(services_.paths().KindOf(t_.board + "\\NONE"), FileSystem::Kind::kMissing);
}

// ---- host paths ----

TEST(HostPathOfTest, MapsDosPathsOntoHostPaths) {
  struct Case {
    const char* dos_path;
    const char* host;
  } cases[] = {
      {"C:\\RA", "/RA"},
      {"c:\\ra\\", "/ra/"},
      {"D:\\RA\\\\TWITSWAT.LOG", "/RA//TWITSWAT.LOG"},  // a doubled separator is harmless
      {"C:RA", "RA"},                                   // the drive's current directory
      {"C:", ""},
      {"RA\\MSGHDR.BBS", "RA/MSGHDR.BBS"},
      {"\\TWITSWAT.LST", "/TWITSWAT.LST"},
      {"/srv/ra", "/srv/ra"},
      {"1:\\RA", "1:/RA"},  // not a drive letter
      {"CC:\\RA", "CC:/RA"},
      {"x:y:\\z", "y:/z"},  // only a leading drive letter goes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPathOf(c.dos_path), c.host) << c.dos_path;
}

// ---- stops and checked file operations ----

TEST_F(DosTest, HaltKeepsTheLow8BitsOfTheStatus) {
  for (int status : {0, 3, 255, 256, 259, 0x1FF}) {
    const std::optional<Stop> stop = StopOf([&] { services_.Halt(status); });
    ASSERT_TRUE(stop.has_value()) << "the run did not end";
    EXPECT_EQ(stop->status, status & 0xFF) << status;
    EXPECT_FALSE(stop->failure_report);
  }
  EXPECT_EQ(host().standard_output.text, "");
}

TEST_F(DosTest, RunErrorWritesTheReportToStandardOutput) {
  const std::optional<Stop> stop = StopOf([&] { services_.RunError(101, Unit::kLog, Op::kWrite); });
  ASSERT_TRUE(stop.has_value()) << "the run did not end";
  EXPECT_EQ(stop->status, 101);
  EXPECT_TRUE(stop->failure_report);
  EXPECT_EQ(host().standard_output.text, "Runtime error 101 at 0005:0004.\r\n");
}

}  // namespace
}  // namespace twitswat
