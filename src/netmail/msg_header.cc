// The 190-byte header of a stored message, encoded and decoded field by field
// at the offsets of msg_header.h; numbers little-endian, texts NUL-terminated
// in a zero-filled field.
#include "netmail/msg_header.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"

MsgHeaderRecord MsgHeader;

namespace {

// Every text field keeps one byte for its NUL, which the zero fill of the
// header already holds.
void PutText(uint8_t* out, size_t offset, size_t fieldSize, const std::string& text) {
  const size_t length = std::min(text.size(), fieldSize - 1);
  std::memcpy(out + offset, text.data(), length);
}

// The characters before the first NUL, stored into `*text` in the room it
// already has; a field without NUL gives all its bytes.
void GetText(const uint8_t* in, size_t offset, size_t fieldSize, std::string* text) {
  const uint8_t* field = in + offset;
  const void* nul = std::memchr(field, 0, fieldSize);
  const size_t length = nul != nullptr ? static_cast<const uint8_t*>(nul) - field : fieldSize;
  text->assign(reinterpret_cast<const char*>(field), length);
}

// The header's fields in the order of its byte map.
struct TextField {
  std::string MsgHeaderRecord::*text;
  size_t offset, size;
};
constexpr TextField kTextFields[] = {
    {&MsgHeaderRecord::fromUserName, kFromOffset, kFromSize},
    {&MsgHeaderRecord::toUserName, kToOffset, kToSize},
    {&MsgHeaderRecord::subject, kSubjectOffset, kSubjectSize},
    {&MsgHeaderRecord::dateTime, kDateTimeOffset, kDateTimeSize},
};

struct NumberField {
  uint16_t MsgHeaderRecord::*number;
  size_t offset;
};
constexpr NumberField kNumberFields[] = {
    {&MsgHeaderRecord::timesRead, kTimesReadOffset},
    {&MsgHeaderRecord::destNode, kDestNodeOffset},
    {&MsgHeaderRecord::origNode, kOrigNodeOffset},
    {&MsgHeaderRecord::cost, kCostOffset},
    {&MsgHeaderRecord::origNet, kOrigNetOffset},
    {&MsgHeaderRecord::destNet, kDestNetOffset},
    {&MsgHeaderRecord::destZone, kDestZoneOffset},
    {&MsgHeaderRecord::origZone, kOrigZoneOffset},
    {&MsgHeaderRecord::destPoint, kDestPointOffset},
    {&MsgHeaderRecord::origPoint, kOrigPointOffset},
    {&MsgHeaderRecord::replyTo, kReplyToOffset},
    {&MsgHeaderRecord::attribute, kAttributeOffset},
    {&MsgHeaderRecord::nextReply, kNextReplyOffset},
};

}  // namespace

void EncodeMsgHeader(const MsgHeaderRecord& header, uint8_t out[kMsgHeaderSize]) {
  std::memset(out, 0, kMsgHeaderSize);
  for (const TextField& field : kTextFields) {
    PutText(out, field.offset, field.size, header.*field.text);
  }
  for (const NumberField& field : kNumberFields) {
    PutLe16(out + field.offset, header.*field.number);
  }
}

void DecodeMsgHeader(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header) {
  for (const TextField& field : kTextFields) {
    GetText(in, field.offset, field.size, &(header->*field.text));
  }
  for (const NumberField& field : kNumberFields) {
    header->*field.number = GetLe16(in + field.offset);
  }
}
