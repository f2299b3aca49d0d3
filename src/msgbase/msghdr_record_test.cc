// The header record read from bytes laid out by hand, field by field, as a
// board's MSGHDR.BBS holds them.
#include "msgbase/msghdr_record.h"

#include <gtest/gtest.h>

#include <string>

namespace twitswat {
namespace {

// A record whose every byte is its own offset, then the fields set by
// writing bytes at the layout's offsets directly.
MSGHDRRECORD Laid(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  MSGHDRRECORD r;
  for (size_t i = 0; i < msghdr::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(i);
  for (auto [at, b] : bytes) r.bytes[at] = b;
  return r;
}

TEST(MsgHdrRecordTest, NumberIsSignedLittleEndian) {
  struct Case {
    uint8_t lo, hi;
    int16_t number;
  };
  for (const Case c : {Case{0x01, 0x00, 1}, Case{0x34, 0x12, 0x1234}, Case{0xFF, 0x7F, 32767},
                       Case{0x00, 0x80, -32768}, Case{0xFF, 0xFF, -1}, Case{0x30, 0x83, -31952}}) {
    MSGHDRRECORD r = Laid({{0, c.lo}, {1, c.hi}});
    EXPECT_EQ(r.MSGNUM(), c.number) << int(c.lo) << " " << int(c.hi);
  }
}

TEST(MsgHdrRecordTest, FieldsSitAtTheirOffsets) {
  // Sender at 78, addressee at 42, subject at 114, attribute at 24.
  MSGHDRRECORD r = Laid({{24, 0x5A},
                         {42, 3},
                         {43, 'B'},
                         {44, 'o'},
                         {45, 'b'},
                         {78, 4},
                         {79, 'T'},
                         {80, 'w'},
                         {81, 'i'},
                         {82, 't'},
                         {114, 2},
                         {115, 'H'},
                         {116, 'i'}});
  EXPECT_EQ(r.MSGATTR(), 0x5A);
  EXPECT_EQ(r.WHOTO(), "Bob");
  EXPECT_EQ(r.WHOFROM(), "Twit");
  EXPECT_EQ(r.SUBJECT(), "Hi");
}

TEST(MsgHdrRecordTest, ValueIsTheLengthBytesCappedAtTheCapacity) {
  struct Case {
    uint8_t length;
    size_t value_size;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{35, 35}, Case{36, 35}, Case{200, 35}, Case{255, 35}}) {
    MSGHDRRECORD r = Laid({{78, c.length}, {42, c.length}});
    EXPECT_EQ(r.WHOFROM(),
              std::string_view(reinterpret_cast<const char*>(&r.bytes[79]), c.value_size))
        << int(c.length);
    EXPECT_EQ(r.WHOTO().size(), c.value_size);
    // The sender's value never reaches into the subject.
    EXPECT_LE(79 + r.WHOFROM().size(), msghdr::kSUBJECT);
  }
  MSGHDRRECORD s = Laid({{114, 255}});
  EXPECT_EQ(s.SUBJECT().size(), 72u);
}

TEST(MsgHdrRecordTest, MarkingChangesTheAttributeByteAlone) {
  MSGHDRRECORD r = Laid({{24, 0xFE}});
  const MSGHDRRECORD before = r;
  r.SetMSGATTR(msghdr::kDeleted);
  for (size_t i = 0; i < msghdr::kSize; ++i)
    EXPECT_EQ(r.bytes[i], i == 24 ? 1 : before.bytes[i]) << "offset " << i;
}

TEST(MsgHdrRecordTest, SettingAStringKeepsTheBytesBeyondItsLength) {
  MSGHDRRECORD r = Laid({});
  r.SetStr(msghdr::kWHOFROM, msghdr::kNameCapacity, "Al");
  EXPECT_EQ(r.bytes[78], 2);
  EXPECT_EQ(r.bytes[79], 'A');
  EXPECT_EQ(r.bytes[80], 'l');
  for (size_t i = 81; i < msghdr::kSize; ++i) EXPECT_EQ(r.bytes[i], i) << "offset " << i;
}

}  // namespace
}  // namespace twitswat
