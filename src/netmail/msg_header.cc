// The 190-byte header of a stored message, encoded and decoded field by field
// at the offsets of msg_header.h; numbers little-endian, texts NUL-terminated
// in a zero-filled field.
#include "netmail/msg_header.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"
#include "support/record_text.h"

namespace netmail {

MsgHeaderRecord MsgHeader;

namespace {

// The widest text field; its NUL and the short string's length byte fit
// beside it.
constexpr size_t kTextFieldMax = kSubjectSize;
constexpr size_t kFieldBufferSize = kTextFieldMax + 1;
static_assert(kFromSize <= kTextFieldMax && kToSize <= kTextFieldMax &&
              kDateTimeSize <= kTextFieldMax);

// Every text field keeps one byte for its NUL.
void PutText(uint8_t* out, size_t offset, size_t fieldSize, const std::string& text) {
  uint8_t buffer[kFieldBufferSize];
  const size_t length = std::min(text.size(), fieldSize - 1);
  buffer[0] = static_cast<uint8_t>(length);
  std::memcpy(buffer + 1, text.data(), length);
  support::ShortToAsciiz(buffer);
  std::memcpy(out + offset, buffer, length + 1);
}

// The characters before the first NUL (what AsciizToShort keeps), stored
// into `*text` in the room it already has; a field without NUL gives all
// its bytes.
void GetText(const uint8_t* in, size_t offset, size_t fieldSize, std::string* text) {
  const char* field = reinterpret_cast<const char*>(in + offset);
  const void* nul = std::memchr(field, 0, fieldSize);
  const size_t length = nul == nullptr ? fieldSize : static_cast<const char*>(nul) - field;
  // Sized, then filled: cheaper than assign's general replace.
  text->resize(length);
  std::memcpy(text->data(), field, length);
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
    support::PutLe16(out + field.offset, header.*field.number);
  }
}

void DecodeOwnershipFields(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header) {
  GetText(in, kFromOffset, kFromSize, &header->fromUserName);
  GetText(in, kSubjectOffset, kSubjectSize, &header->subject);
  header->attribute = support::GetLe16(in + kAttributeOffset);
}

void DecodeMsgHeader(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header) {
  for (const TextField& field : kTextFields) {
    GetText(in, field.offset, field.size, &(header->*field.text));
  }
  for (const NumberField& field : kNumberFields) {
    header->*field.number = support::GetLe16(in + field.offset);
  }
}

}  // namespace netmail
