// Little-endian numbers against literal bytes, high bits included (a sign
// carried in from a char or an int shift would show there).
#include "support/byte_order.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ByteOrderTest, NumbersAgainstTheirBytes) {
  struct Case {
    const char* name;
    // Each literal is built with an explicit length, because "\x00\x00\x00\x80" read as a C string
    // would end at its first zero byte.
    std::string bytes;  // low byte first
    uint32_t value;
  } const cases[] = {
      {"16 bits", std::string("\x34\x12", 2), 0x1234},
      {"16 bits, all set", std::string("\xFF\xFF", 2), 0xFFFF},
      {"32 bits", std::string("\x78\x56\x34\x12", 4), 0x12345678},
      {"32 bits, top bit", std::string("\x00\x00\x00\x80", 4), 0x80000000},
      {"32 bits, all set", std::string("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::string appended;
    // The byte count picks the width under test: two bytes go through the 16-bit pair, four
    // through the 32-bit pair. Appending to an empty string must give back exactly the bytes that
    // were read.
    if (c.bytes.size() == 2) {
      EXPECT_EQ(support::GetLe16(c.bytes, 0), c.value) << c.name;
      support::AppendLe16(&appended, static_cast<uint16_t>(c.value));
    } else {
      EXPECT_EQ(support::GetLe32(c.bytes, 0), c.value) << c.name;
      support::AppendLe32(&appended, c.value);
    }
    EXPECT_EQ(appended, c.bytes) << c.name;
  }
}

TEST(ByteOrderTest, PutWritesOnlyItsOwnBytes) {
  // The 0xAA filler shows a stray write. 0x0102 lands as 02 01 in bytes 1 and 2, 0x03040506 as 06
  // 05 04 03 in bytes 3 to 6, so bytes 0 and 7 must stay 0xAA.
  uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  support::PutLe16(buffer + 1, 0x0102);
  support::PutLe32(buffer + 3, 0x03040506);
  const uint8_t expected[8] = {0xAA, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xAA};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
  EXPECT_EQ(support::GetLe16(buffer + 1), 0x0102);
  EXPECT_EQ(support::GetLe32(buffer + 3), 0x03040506u);
}

}  // namespace
