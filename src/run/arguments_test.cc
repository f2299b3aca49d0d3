#include "run/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

// The usage itself: short, and saying what the program does, where the
// board comes from and where the manual page is.
TEST(ArgumentsTest, UsageSaysWhatWhereFromAndWhereTheManualIs) {
  const std::string usage = UsageText();
  for (const char* says :
       {"usage: twitswat [--help | --version]\n", "Marks as deleted", "MSGHDR.BBS", "TWITSWAT.LST",
        "TWITSWAT.LOG", "RA", "QBBS", "twitswat(1)", "dry run", "'msgbase check'",
        "'msgbase preview MSGHDR.BBS TWITSWAT.LST'"})
    EXPECT_NE(usage.find(says), std::string::npos) << says;
  EXPECT_LE(std::count(usage.begin(), usage.end(), '\n'), 10);
  for (size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u);
}

TEST(ArgumentsTest, EachCommandLineGetsItsAnswer) {
  struct Case {
    std::vector<std::string> args;
    bool runs;
    int status;
    std::string out, err;
  };
  const std::string usage = UsageText();
  // A refusal is one line of what was wrong and one of where help is.
  const std::string kTry = "Try 'twitswat --help'\n";
  const std::string version = "twitswat " + std::string(PackageVersion()) +
                              "\nRA-TWITSWAT \xE2\x88\x99 RemoteAccess Message Base Filter "
                              "\xE2\x88\x99 Version 2.00a\n";
  const Case cases[] = {
      {{}, true, 0, "", ""},
      {{"--help"}, false, 0, usage, ""},
      {{"-h"}, false, 0, usage, ""},
      {{"--version"}, false, 0, version, ""},
      {{"--Help"}, false, 64, "", "twitswat: unknown argument '--Help'\n" + kTry},
      {{"\x1B[2J\xFF"}, false, 64, "", "twitswat: unknown argument '\\x1B[2J\\xFF'\n" + kTry},
      {{"--version", "--help"}, false, 64, "", "twitswat: too many arguments (2)\n" + kTry},
      {{"a", "b", "c"}, false, 64, "", "twitswat: too many arguments (3)\n" + kTry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("none") : c.args[0]);
    CapturedOutput out, err;
    const std::optional<int> answered = AnswerArguments(c.args, out, err);
    EXPECT_EQ(!answered.has_value(), c.runs);
    if (answered) {
      EXPECT_EQ(*answered, c.status);
    }
    EXPECT_EQ(out.text, c.out);
    EXPECT_EQ(err.text, c.err);
  }
}

// An answer that standard output cannot take (a full disk, /dev/full) is
// no success: a line on standard error and status 1.
TEST(ArgumentsTest, AnAnswerStandardOutputCannotTakeIsStatusOne) {
  for (const char* arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    CapturedOutput out, err;
    out.full = true;
    const std::optional<int> answered = AnswerArguments({arg}, out, err);
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(*answered, 1);
    EXPECT_EQ(err.text, "twitswat: writing standard output: No space left on device\n");
  }
}

// The built program, its standard output on /dev/full.
TEST(ArgumentsTest, TheProgramsAnswerToDevFullIsStatusOne) {
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    ProcessOptions options;
    options.args = {arg};
    options.stdout_path = "/dev/full";
    options.error_to_output = true;  // standard error to the collected pipe
    const ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "twitswat: writing standard output: No space left on device\n");
  }
}

// The version the program reports is the package's, the one the build and
// the manual pages carry.
TEST(ArgumentsTest, PackageVersionIsTheBuildsAndTheManualPages) {
  EXPECT_EQ(PackageVersion(), TWITSWAT_PACKAGE_VERSION);
  for (const char* page : {"/man/twitswat.1", "/man/msgbase.1"}) {
    std::ifstream in(std::string(TWITSWAT_SOURCE_DIR) + page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"twitswat " TWITSWAT_PACKAGE_VERSION "\""), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace twitswat
