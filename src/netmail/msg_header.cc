// The 190-byte header of a stored message, encoded and decoded field by field
// at the offsets of msg_header.h; numbers little-endian, texts NUL-terminated
// in a zero-filled field.
#include "netmail/msg_header.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"
#include "support/record_text.h"

MsgHeaderRecord MsgHeader;

namespace {

// A short string, its length byte first, as AsciizToShort and
// ShortToAsciiz convert it; every header field fits with its NUL.
constexpr size_t kShortBufferSize = 257;

// Every text field keeps one byte for its NUL.
void PutText(uint8_t* out, size_t offset, size_t fieldSize, const std::string& text) {
  uint8_t buffer[kShortBufferSize] = {};
  const size_t length = std::min(text.size(), fieldSize - 1);
  buffer[0] = static_cast<uint8_t>(length);
  std::memcpy(buffer + 1, text.data(), length);
  ShortToAsciiz(buffer);
  std::memcpy(out + offset, buffer, length + 1);
}

// The characters before the first NUL; a field without NUL gives all its
// bytes, since the buffer has a zero after them.
std::string GetText(const uint8_t* in, size_t offset, size_t fieldSize) {
  uint8_t buffer[kShortBufferSize] = {};
  std::memcpy(buffer, in + offset, fieldSize);
  AsciizToShort(buffer);
  return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

}  // namespace

void EncodeMsgHeader(const MsgHeaderRecord& header, uint8_t out[kMsgHeaderSize]) {
  std::memset(out, 0, kMsgHeaderSize);
  PutText(out, kFromOffset, kFromSize, header.fromUserName);
  PutText(out, kToOffset, kToSize, header.toUserName);
  PutText(out, kSubjectOffset, kSubjectSize, header.subject);
  PutText(out, kDateTimeOffset, kDateTimeSize, header.dateTime);
  PutLe16(out + kTimesReadOffset, header.timesRead);
  PutLe16(out + kDestNodeOffset, header.destNode);
  PutLe16(out + kOrigNodeOffset, header.origNode);
  PutLe16(out + kCostOffset, header.cost);
  PutLe16(out + kOrigNetOffset, header.origNet);
  PutLe16(out + kDestNetOffset, header.destNet);
  PutLe16(out + kDestZoneOffset, header.destZone);
  PutLe16(out + kOrigZoneOffset, header.origZone);
  PutLe16(out + kDestPointOffset, header.destPoint);
  PutLe16(out + kOrigPointOffset, header.origPoint);
  PutLe16(out + kReplyToOffset, header.replyTo);
  PutLe16(out + kAttributeOffset, header.attribute);
  PutLe16(out + kNextReplyOffset, header.nextReply);
}

void DecodeMsgHeader(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header) {
  header->fromUserName = GetText(in, kFromOffset, kFromSize);
  header->toUserName = GetText(in, kToOffset, kToSize);
  header->subject = GetText(in, kSubjectOffset, kSubjectSize);
  header->dateTime = GetText(in, kDateTimeOffset, kDateTimeSize);
  header->timesRead = GetLe16(in + kTimesReadOffset);
  header->destNode = GetLe16(in + kDestNodeOffset);
  header->origNode = GetLe16(in + kOrigNodeOffset);
  header->cost = GetLe16(in + kCostOffset);
  header->origNet = GetLe16(in + kOrigNetOffset);
  header->destNet = GetLe16(in + kDestNetOffset);
  header->destZone = GetLe16(in + kDestZoneOffset);
  header->origZone = GetLe16(in + kOrigZoneOffset);
  header->destPoint = GetLe16(in + kDestPointOffset);
  header->origPoint = GetLe16(in + kOrigPointOffset);
  header->replyTo = GetLe16(in + kReplyToOffset);
  header->attribute = GetLe16(in + kAttributeOffset);
  header->nextReply = GetLe16(in + kNextReplyOffset);
}
