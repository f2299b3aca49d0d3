/*
 * Pins the errno mapping and the exact bytes of the report line, each through a table of cases and
 * one loop. The expected numbers are literals and not the dos_error constants, so changing a
 * constant by accident fails here.
 */
#include "platform/runtime/failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace twitswat {
namespace {

using Unit = FailureReport::Unit;
using Op = FailureReport::Op;

// The last rows have no entry in the errno table and check the fallback, as EIO does too.
TEST(DosErrorTest, MapsEveryHostErrorOntoAnErrorNumber) {
  struct Case {
    int err;
    int number;
  } cases[] = {
      {ENOENT, 2},
      {ENOTDIR, 3},
      {ENAMETOOLONG, 3},
      {ELOOP, 3},
      {EMFILE, 4},
      {ENFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EISDIR, 5},
      {ETXTBSY, 5},
      {EBUSY, 5},
      {EBADF, 6},
      {ENOSPC, 101},
      {EDQUOT, 101},
      {EFBIG, 101},
      {EROFS, 150},
      {ENXIO, 152},
      {ENODEV, 152},
      {ENOMEDIUM, 152},
      {EIO, 162},
      {ENOMEM, 203},
      // A lock that another run holds: access denied.
      {EWOULDBLOCK, 5},
      // Anything else is a general failure.
      {EINVAL, 162},
      {ESPIPE, 162},
      {ESTALE, 162},
      {EOVERFLOW, 162},
      {0x7FFF, 162},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err), c.number) << "errno " << c.err;
}

// Error 2 must be padded to "002", and kAllocate, whose value is 10, must print as "000A": the
// number is decimal, the location hexadecimal. The comparison takes in the closing CR LF.
TEST(FailureReportTest, IsOneLineInTheFixedFormat) {
  struct Case {
    int number;
    Unit unit;
    Op op;
    const char* text;
  } cases[] = {
      {2, Unit::kHeaders, Op::kOpen, "Runtime error 002 at 0004:0001.\r\n"},
      {3, Unit::kLog, Op::kCreate, "Runtime error 003 at 0005:0002.\r\n"},
      {100, Unit::kHeaders, Op::kRead, "Runtime error 100 at 0004:0003.\r\n"},
      {101, Unit::kLog, Op::kWrite, "Runtime error 101 at 0005:0004.\r\n"},
      {150, Unit::kHeaders, Op::kWrite, "Runtime error 150 at 0004:0004.\r\n"},
      {162, Unit::kList, Op::kRead, "Runtime error 162 at 0003:0003.\r\n"},
      {203, Unit::kProgram, Op::kAllocate, "Runtime error 203 at 0001:000A.\r\n"},
      {5, Unit::kLog, Op::kClose, "Runtime error 005 at 0005:0009.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReportText(c.number, c.unit, c.op), c.text);
}

}  // namespace
}  // namespace twitswat
