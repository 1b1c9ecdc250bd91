// The 190-byte header of a stored message, encoded and decoded field by field
// at the offsets of msg_header.h; numbers little-endian, texts NUL-terminated
// in a zero-filled field.
#include "netmail/msg_header.h"

#include <algorithm>
#include <cstring>

MsgHeaderRecord MsgHeader;

namespace {

// Every text field keeps one byte for its NUL.
void PutText(uint8_t* out, size_t offset, size_t fieldSize, const std::string& text) {
  size_t length = std::min(text.size(), fieldSize - 1);
  std::memcpy(out + offset, text.data(), length);
  out[offset + length] = 0;
}

// The characters before the first NUL; a field without NUL gives all its bytes.
std::string GetText(const uint8_t* in, size_t offset, size_t fieldSize) {
  const uint8_t* start = in + offset;
  const uint8_t* end = std::find(start, start + fieldSize, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
}

void PutWord(uint8_t* out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* in, size_t offset) {
  return static_cast<uint16_t>(in[offset] | (in[offset + 1] << 8));
}

}  // namespace

void EncodeMsgHeader(const MsgHeaderRecord& header, uint8_t out[kMsgHeaderSize]) {
  std::memset(out, 0, kMsgHeaderSize);
  PutText(out, kFromOffset, kFromSize, header.fromUserName);
  PutText(out, kToOffset, kToSize, header.toUserName);
  PutText(out, kSubjectOffset, kSubjectSize, header.subject);
  PutText(out, kDateTimeOffset, kDateTimeSize, header.dateTime);
  PutWord(out, kTimesReadOffset, header.timesRead);
  PutWord(out, kDestNodeOffset, header.destNode);
  PutWord(out, kOrigNodeOffset, header.origNode);
  PutWord(out, kCostOffset, header.cost);
  PutWord(out, kOrigNetOffset, header.origNet);
  PutWord(out, kDestNetOffset, header.destNet);
  PutWord(out, kDestZoneOffset, header.destZone);
  PutWord(out, kOrigZoneOffset, header.origZone);
  PutWord(out, kDestPointOffset, header.destPoint);
  PutWord(out, kOrigPointOffset, header.origPoint);
  PutWord(out, kReplyToOffset, header.replyTo);
  PutWord(out, kAttributeOffset, header.attribute);
  PutWord(out, kNextReplyOffset, header.nextReply);
}

void DecodeMsgHeader(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header) {
  header->fromUserName = GetText(in, kFromOffset, kFromSize);
  header->toUserName = GetText(in, kToOffset, kToSize);
  header->subject = GetText(in, kSubjectOffset, kSubjectSize);
  header->dateTime = GetText(in, kDateTimeOffset, kDateTimeSize);
  header->timesRead = GetWord(in, kTimesReadOffset);
  header->destNode = GetWord(in, kDestNodeOffset);
  header->origNode = GetWord(in, kOrigNodeOffset);
  header->cost = GetWord(in, kCostOffset);
  header->origNet = GetWord(in, kOrigNetOffset);
  header->destNet = GetWord(in, kDestNetOffset);
  header->destZone = GetWord(in, kDestZoneOffset);
  header->origZone = GetWord(in, kOrigZoneOffset);
  header->destPoint = GetWord(in, kDestPointOffset);
  header->origPoint = GetWord(in, kOrigPointOffset);
  header->replyTo = GetWord(in, kReplyToOffset);
  header->attribute = GetWord(in, kAttributeOffset);
  header->nextReply = GetWord(in, kNextReplyOffset);
}
