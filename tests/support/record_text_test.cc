/*
 * Converts text fields in place between the zero-ended form and the form with a leading length
 * byte, and checks each byte afterwards. The text moves by one place, and bytes behind it must
 * stay.
 */
#include "support/record_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Takes a count because the compared bytes include zeros.
std::string Bytes(const uint8_t* buffer, size_t count) {
  return std::string(reinterpret_cast<const char*>(buffer), count);
}

// A, B, 0 becomes 2, A, B: the text moves up over its own zero. The longest case has 255
// characters, the most a length byte can hold, and its last one, made with i = 254, lands at index
// 255.
TEST(RecordTextTest, AsciizToShortInPlace) {
  uint8_t field[8] = {'A', 'B', 0, 'x', 'y', 'z', 0, 0};
  support::AsciizToShort(field);
  EXPECT_EQ(Bytes(field, 6), std::string("\x02" "ABxyz", 6)) << "bytes after the zero stay";

  uint8_t empty[3] = {0, 'q', 'r'};
  support::AsciizToShort(empty);
  EXPECT_EQ(Bytes(empty, 3), std::string("\0qr", 3));

  uint8_t full[256];
  for (int i = 0; i < 255; ++i) full[i] = static_cast<uint8_t>('a' + i % 26);
  full[255] = 0;
  support::AsciizToShort(full);
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(full[1], 'a');
  EXPECT_EQ(full[255], static_cast<uint8_t>('a' + 254 % 26));
}

TEST(RecordTextTest, ShortToAsciizInPlace) {
  uint8_t field[6] = {3, 'a', 'b', 'c', 'X', 'Y'};
  support::ShortToAsciiz(field);
  EXPECT_EQ(Bytes(field, 6), std::string("abc\0XY", 6));

  uint8_t empty[2] = {0, 'q'};
  support::ShortToAsciiz(empty);
  EXPECT_EQ(Bytes(empty, 2), std::string("\0q", 2));
}

TEST(RecordTextTest, RoundTrip) {
  uint8_t field[36] = "Sysop of the Node";
  support::AsciizToShort(field);
  EXPECT_EQ(field[0], 17);
  support::ShortToAsciiz(field);
  EXPECT_STREQ(reinterpret_cast<const char*>(field), "Sysop of the Node");
}

}  // namespace
