// The hit's line built in place: every number an int16 holds, names at
// their edges, and the halves the console gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log/activity_log.h"

namespace twitswat {
namespace {

// Each row goes through both the in-place MessageLine and the MessageLineText function, so the two
// must give the same bytes for the same number, sender and addressee.
TEST(MessageLineTest, ReadsNumberSenderAndAddresseeInTheirPlaces) {
  // The 300-byte name is longer than the line keeps: its row expects the first 255 bytes, while
  // 255 pass whole.
  const std::string b35(35, 'b'), c255(255, 'c'), d300(300, 'd');
  struct Case {
    int16_t number;
    std::string sender, addressee;
    std::string head, tail;
  };
  // The last row gives explicit lengths, 3 and 17, because a plain literal would end at the NUL
  // inside the sender.
  const Case cases[] = {
      {0, "Twit", "All", " Msg: 0 From: Twit", " --> All."},
      {7, "", "", " Msg: 7 From: ", " --> ."},
      {-1, "Twit", "All", " Msg: -1 From: Twit", " --> All."},
      {10, "Twit", "All", " Msg: 10 From: Twit", " --> All."},
      {-32768, "Twit", "Sysop \xFE Q", " Msg: -32768 From: Twit", " --> Sysop \xFE Q."},
      {32767, b35, b35, " Msg: 32767 From: " + b35, " --> " + b35 + "."},
      {-32768, c255, c255, " Msg: -32768 From: " + c255, " --> " + c255 + "."},
      {1, d300, d300, " Msg: 1 From: " + d300.substr(0, 255), " --> " + d300.substr(0, 255) + "."},
      {2, std::string("A\0B", 3), "\r\n", std::string(" Msg: 2 From: A\0B", 17), " --> \r\n."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const MessageLine line(c.number, c.sender, c.addressee);
    EXPECT_EQ(std::string(line.head()), c.head);
    EXPECT_EQ(std::string(line.tail()), c.tail);
    // The halves join with nothing between them; the tail brings its own leading space.
    EXPECT_EQ(std::string(line.text()), c.head + c.tail);
    EXPECT_EQ(MessageLineText(c.number, c.sender, c.addressee), c.head + c.tail);
  }
}

}  // namespace
}  // namespace twitswat
