/*
 * Checks that a message header encodes to a fixed 190-byte layout and decodes back to the same
 * values. Each test works on a raw byte array, either filled by the encoder or set by hand, and
 * compares it with literal offsets before or after decoding. Four text fields take bytes 0 to 163,
 * and thirteen two-byte numbers follow from 164 to 189. Cut texts and fields without a NUL are
 * tested separately, because the encoder keeps a terminator while the decoder has to manage
 * without one.
 */
#include "netmail/msg_header.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Offsets and sizes are written out as the stored-message layout gives them,
// not taken from the header's constants, so that a wrong constant shows.

// The field's bytes as they stand, NULs included.
std::string FieldAt(const uint8_t* bytes, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes + offset), size);
}

// `text`, a NUL and zero fill to `size` bytes.
std::string ZeroFilled(const std::string& text, size_t size) {
  // `text` must not be longer than `size`: the subtraction is unsigned and would wrap to a huge
  // count, which makes std::string throw.
  return text + std::string(size - text.size(), '\0');
}

TEST(MsgHeaderTest, EncodesEveryFieldAtItsOffsetLittleEndian) {
  netmail::MsgHeaderRecord header;
  header.fromUserName = "File Robot@NA";
  header.toUserName = "Sysop";
  header.subject = "C:\\FILES\\README.TXT";
  header.dateTime = "05 Dec 26  09:03:07";
  // Pointers to members let one table drive the filling, the byte checks and the decoding. No byte
  // value occurs twice in it, so swapped bytes or swapped fields cannot pass.
  const struct {
    uint16_t netmail::MsgHeaderRecord::*field;
    size_t offset;
    uint16_t value;
  } numbers[] = {
      {&netmail::MsgHeaderRecord::timesRead, 164, 0x0102},
      {&netmail::MsgHeaderRecord::destNode, 166, 0x0304},
      {&netmail::MsgHeaderRecord::origNode, 168, 0x0506},
      {&netmail::MsgHeaderRecord::cost, 170, 0x0708},
      {&netmail::MsgHeaderRecord::origNet, 172, 0x090A},
      {&netmail::MsgHeaderRecord::destNet, 174, 0x0B0C},
      {&netmail::MsgHeaderRecord::destZone, 176, 0x0D0E},
      {&netmail::MsgHeaderRecord::origZone, 178, 0x0F10},
      {&netmail::MsgHeaderRecord::destPoint, 180, 0x1112},
      {&netmail::MsgHeaderRecord::origPoint, 182, 0x1314},
      {&netmail::MsgHeaderRecord::replyTo, 184, 0x1516},
      {&netmail::MsgHeaderRecord::attribute, 186, 0x1718},
      {&netmail::MsgHeaderRecord::nextReply, 188, 0xFF1A},
  };
  for (const auto& n : numbers) header.*n.field = n.value;

  uint8_t bytes[netmail::kMsgHeaderSize];
  // A non-zero fill makes bytes that the encoder leaves unwritten show up as 0xEE where zero fill
  // is expected.
  std::memset(bytes, 0xEE, sizeof bytes);
  netmail::EncodeMsgHeader(header, bytes);

  EXPECT_EQ(FieldAt(bytes, 0, 36), ZeroFilled("File Robot@NA", 36));
  EXPECT_EQ(FieldAt(bytes, 36, 36), ZeroFilled("Sysop", 36));
  EXPECT_EQ(FieldAt(bytes, 72, 72), ZeroFilled("C:\\FILES\\README.TXT", 72));
  EXPECT_EQ(FieldAt(bytes, 144, 20), ZeroFilled("05 Dec 26  09:03:07", 20));
  for (const auto& n : numbers) {
    // The low byte comes first: 0x0102 at offset 164 gives 0x02 there and 0x01 at 165.
    EXPECT_EQ(bytes[n.offset], n.value & 0xFF) << "offset " << n.offset;
    EXPECT_EQ(bytes[n.offset + 1], n.value >> 8) << "offset " << n.offset;
  }

  netmail::MsgHeaderRecord decoded;
  netmail::DecodeMsgHeader(bytes, &decoded);
  EXPECT_EQ(decoded.fromUserName, header.fromUserName);
  EXPECT_EQ(decoded.toUserName, header.toUserName);
  EXPECT_EQ(decoded.subject, header.subject);
  EXPECT_EQ(decoded.dateTime, header.dateTime);
  for (const auto& n : numbers) EXPECT_EQ(decoded.*n.field, n.value) << "offset " << n.offset;
}

TEST(MsgHeaderTest, TextsAreCutToTheirFieldsAndKeepTheirNul) {
  const struct {
    const char* name;
    std::string netmail::MsgHeaderRecord::*field;
    size_t offset, size;
  } fields[] = {
      {"from", &netmail::MsgHeaderRecord::fromUserName, 0, 36},
      {"to", &netmail::MsgHeaderRecord::toUserName, 36, 36},
      {"subject", &netmail::MsgHeaderRecord::subject, 72, 72},
      {"dateTime", &netmail::MsgHeaderRecord::dateTime, 144, 20},
  };
  for (const auto& f : fields) {
    // For a field of 36 the texts have 35, 36 and 45 characters: the longest that fits, one that
    // would take the NUL's place, and one that would run into the next field. All three must leave
    // 35 characters and a NUL.
    for (size_t extra : {0, 1, 10}) {
      netmail::MsgHeaderRecord header;
      std::string text;
      for (size_t i = 0; i < f.size - 1 + extra; ++i) text += static_cast<char>('A' + i % 26);
      header.*f.field = text;
      uint8_t bytes[netmail::kMsgHeaderSize];
      netmail::EncodeMsgHeader(header, bytes);
      EXPECT_EQ(FieldAt(bytes, f.offset, f.size), text.substr(0, f.size - 1) + '\0')
          << f.name << " +" << extra;
      // Only this field is set, so every other byte stays zero.
      std::string rest =
          FieldAt(bytes, 0, f.offset) + FieldAt(bytes, f.offset + f.size, 190 - f.offset - f.size);
      EXPECT_EQ(rest, std::string(190 - f.size, '\0')) << f.name << " +" << extra;
      netmail::MsgHeaderRecord decoded;
      netmail::DecodeMsgHeader(bytes, &decoded);
      EXPECT_EQ(decoded.*f.field, text.substr(0, f.size - 1)) << f.name << " +" << extra;
    }
  }
}

TEST(MsgHeaderTest, DecodedFieldWithoutNulGivesAllItsBytesAndNoMore) {
  uint8_t bytes[netmail::kMsgHeaderSize];
  std::memset(bytes, 0, sizeof bytes);
  // With no zero byte from offset 0 to 164, a decoder that looks for a NUL beyond a field's end
  // would return the following fields' letters as well.
  std::memset(bytes, 'F', 36);
  std::memset(bytes + 36, 'T', 36);
  std::memset(bytes + 72, 'S', 72);
  std::memset(bytes + 144, 'D', 20);
  bytes[164] = 'X';  // timesRead
  netmail::MsgHeaderRecord decoded;
  netmail::DecodeMsgHeader(bytes, &decoded);
  EXPECT_EQ(decoded.fromUserName, std::string(36, 'F'));
  EXPECT_EQ(decoded.toUserName, std::string(36, 'T'));
  EXPECT_EQ(decoded.subject, std::string(72, 'S'));
  EXPECT_EQ(decoded.dateTime, std::string(20, 'D'));
  EXPECT_EQ(decoded.timesRead, 'X');
}

}  // namespace
