// The stored message file: a 190-byte header followed by the text (lines
// ended by CR, kludge lines starting with byte 1, no NUL after the text).
//
// Header byte map (numbers 16-bit little-endian):
//   0   36 fromUserName   NUL-terminated, at most 35
//   36  36 toUserName     NUL-terminated, at most 35
//   72  72 subject        NUL-terminated, at most 71
//   144 20 dateTime       NUL-terminated, at most 19
//   164 timesRead  166 destNode  168 origNode  170 cost  172 origNet
//   174 destNet    176 destZone  178 origZone  180 destPoint 182 origPoint
//   184 replyTo    186 attribute 188 nextReply
#pragma once

#include <cstdint>
#include <string>

namespace netmail {

constexpr size_t kMsgHeaderSize = 190;
constexpr size_t kFromOffset = 0, kFromSize = 36;
constexpr size_t kToOffset = 36, kToSize = 36;
constexpr size_t kSubjectOffset = 72, kSubjectSize = 72;
constexpr size_t kDateTimeOffset = 144, kDateTimeSize = 20;
// The most characters each text field keeps: one byte of it is the NUL.
constexpr size_t kFromMax = kFromSize - 1;
constexpr size_t kToMax = kToSize - 1;
constexpr size_t kSubjectMax = kSubjectSize - 1;
constexpr size_t kDateTimeMax = kDateTimeSize - 1;
constexpr size_t kTimesReadOffset = 164;
constexpr size_t kDestNodeOffset = 166;
constexpr size_t kOrigNodeOffset = 168;
constexpr size_t kCostOffset = 170;
constexpr size_t kOrigNetOffset = 172;
constexpr size_t kDestNetOffset = 174;
constexpr size_t kDestZoneOffset = 176;
constexpr size_t kOrigZoneOffset = 178;
constexpr size_t kDestPointOffset = 180;
constexpr size_t kOrigPointOffset = 182;
constexpr size_t kReplyToOffset = 184;
constexpr size_t kAttributeOffset = 186;
constexpr size_t kNextReplyOffset = 188;

// Attribute bits.
enum : uint16_t {
  kMsgPrivate = 0x0001,
  kMsgCrash = 0x0002,
  kMsgSent = 0x0008,  // set by the mailer or tosser once the message went out
  kMsgFileAttached = 0x0010,
  kMsgKillSent = 0x0080,
  kMsgLocal = 0x0100,
  kMsgHold = 0x0200,
};
constexpr uint16_t OwnAttributes = kMsgPrivate | kMsgFileAttached | kMsgKillSent | kMsgLocal;

// The header in memory; texts as short strings, cut to their field's maximum
// when encoded.
struct MsgHeaderRecord {
  std::string fromUserName;  // at most 35
  std::string toUserName;    // at most 35
  std::string subject;       // at most 71
  std::string dateTime;      // at most 19
  uint16_t timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0,
           destZone = 0, origZone = 0, destPoint = 0, origPoint = 0, replyTo = 0,
           attribute = 0, nextReply = 0;
};

extern MsgHeaderRecord MsgHeader;

// Writes `header` as its 190-byte file form (texts cut, NUL, zero fill).
void EncodeMsgHeader(const MsgHeaderRecord& header, uint8_t out[kMsgHeaderSize]);

// Reads the file form; a text field without NUL gives all its bytes.
void DecodeMsgHeader(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header);

// Reads of the file form only what tells whether a message is one of the
// program's own pending attaches: `fromUserName`, `subject` and
// `attribute`, as DecodeMsgHeader reads them; the other fields keep what
// they held.
void DecodeOwnershipFields(const uint8_t in[kMsgHeaderSize], MsgHeaderRecord* header);

}  // namespace netmail
