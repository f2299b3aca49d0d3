// MSGHDRRECORD: one 187-byte header of the message header file MSGHDR.BBS,
// little-endian, fields back to back, records back to back with no file
// header. Fields are decoded and encoded byte by byte at these offsets;
// the record is never overlaid by a struct, and marking a header writes its
// attribute byte alone.
#ifndef TWITSWAT_MSGBASE_MSGHDR_RECORD_H_
#define TWITSWAT_MSGBASE_MSGHDR_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace twitswat {
namespace msghdr {

constexpr size_t kMSGNUM = 0;     // signed 16-bit
constexpr size_t kPREVREPLY = 2;  // unsigned 16-bit
constexpr size_t kNEXTREPLY = 4;
constexpr size_t kTIMESREAD = 6;
constexpr size_t kSTARTBLOCK = 8;
constexpr size_t kNUMBLOCKS = 10;
constexpr size_t kDESTNET = 12;
constexpr size_t kDESTNODE = 14;
constexpr size_t kORIGNET = 16;
constexpr size_t kORIGNODE = 18;
constexpr size_t kDESTZONE = 20;  // unsigned 8-bit
constexpr size_t kORIGZONE = 21;
constexpr size_t kCOST = 22;     // unsigned 16-bit
constexpr size_t kMSGATTR = 24;  // unsigned 8-bit; 1 marks the message deleted
constexpr size_t kNETATTR = 25;
constexpr size_t kBOARD = 26;
constexpr size_t kPOSTTIME = 27;  // short string, capacity 5
constexpr size_t kPOSTDATE = 33;  // short string, capacity 8
constexpr size_t kWHOTO = 42;     // short string, capacity 35
constexpr size_t kWHOFROM = 78;   // short string, capacity 35
constexpr size_t kSUBJECT = 114;  // short string, capacity 72
constexpr size_t kSize = 187;

constexpr size_t kPOSTTIMECapacity = 5;
constexpr size_t kPOSTDATECapacity = 8;
constexpr size_t kNameCapacity = 35;  // WHOTO and WHOFROM
constexpr size_t kSUBJECTCapacity = 72;

constexpr uint8_t kDeleted = 1;

static_assert(kPOSTDATE == kPOSTTIME + 1 + kPOSTTIMECapacity);
static_assert(kWHOTO == kPOSTDATE + 1 + kPOSTDATECapacity);
static_assert(kWHOFROM == kWHOTO + 1 + kNameCapacity);
static_assert(kSUBJECT == kWHOFROM + 1 + kNameCapacity);
static_assert(kSize == kSUBJECT + 1 + kSUBJECTCapacity);

}  // namespace msghdr

struct MSGHDRRECORD {
  std::array<uint8_t, msghdr::kSize> bytes{};

  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
  void SetU16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // A short-string field's value. A length byte above the capacity (a
  // damaged header) counts as the capacity: the value is the field's bytes.
  std::string_view Str(size_t at, size_t capacity) const {
    size_t len = bytes[at] < capacity ? bytes[at] : capacity;
    return std::string_view(reinterpret_cast<const char*>(&bytes[at + 1]), len);
  }
  // Sets a short-string field, cut to its capacity; bytes past the new
  // length keep what they held.
  void SetStr(size_t at, size_t capacity, std::string_view value) {
    size_t len = value.size() < capacity ? value.size() : capacity;
    bytes[at] = static_cast<uint8_t>(len);
    for (size_t i = 0; i < len; ++i) bytes[at + 1 + i] = static_cast<uint8_t>(value[i]);
  }

  int16_t MSGNUM() const { return static_cast<int16_t>(U16(msghdr::kMSGNUM)); }
  uint8_t MSGATTR() const { return bytes[msghdr::kMSGATTR]; }
  void SetMSGATTR(uint8_t v) { bytes[msghdr::kMSGATTR] = v; }
  std::string_view WHOTO() const { return Str(msghdr::kWHOTO, msghdr::kNameCapacity); }
  std::string_view WHOFROM() const { return Str(msghdr::kWHOFROM, msghdr::kNameCapacity); }
  std::string_view SUBJECT() const { return Str(msghdr::kSUBJECT, msghdr::kSUBJECTCapacity); }
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_MSGHDR_RECORD_H_
