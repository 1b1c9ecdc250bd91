// The message composer: fills MsgHeader and MessageText (kludge lines,
// template body, closing lines), writes the message as a new file with the
// next free number, and then reports it.
#include "netmail/composer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "netmail/stored_message.h"
#include "netmail/templates.h"
#include "platform/clock.h"
#include "support/activity_log.h"
#include "support/dates.h"
#include "support/environment_value.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace netmail {

namespace {

constexpr size_t kFlagsTextMax = 50;

constexpr char kKludge = '\x01';
constexpr char kCr = '\r';
constexpr std::string_view kKludgeText(&kKludge, 1);

// Writes `pieces` one after the other to `out`, the whole cut to `max`
// bytes; returns the bytes written. A message's lines are built of many
// short pieces, so they are copied straight to their place.
size_t PutPieces(char* out, size_t max, std::initializer_list<std::string_view> pieces) {
  size_t used = 0;
  for (const std::string_view piece : pieces) {
    const size_t kept = std::min(piece.size(), max - used);
    // Many pieces are one blank or one separator.
    if (kept == 1) {
      out[used] = piece[0];
    } else {
      std::memcpy(out + used, piece.data(), kept);
    }
    used += kept;
  }
  return used;
}

// Appends one text line made of `pieces`; the line is cut so that its
// carriage return always survives the 255-character limit of a short text.
// It is written in place at the text's end, cut where the text's room ends
// as appendText would cut it (the return goes first).
void AppendLine(std::initializer_list<std::string_view> pieces) {
  const size_t room = TextRoom();
  char* end = reinterpret_cast<char*>(MessageText.bytes + MessageText.used);
  size_t used = PutPieces(end, std::min(support::kShortTextMax - 1, room), pieces);
  if (used < room) end[used++] = kCr;
  MessageText.used += static_cast<uint32_t>(used);
}

std::string ClockText(const platform::DosTime& time) {
  return support::TwoDigits(time.hour) + ":" + support::TwoDigits(time.minute) + ":" +
         support::TwoDigits(time.second);
}

// The month abbreviations of the stored-message date field. Mail software
// reads these English names whatever language the program speaks, so the
// header never takes them from the language file.
constexpr const char* kHeaderMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "05 Dec 26  09:03:07": the day in two digits, as the stored-message
// standard has it, so that readers that take the date by position get it.
std::string HeaderDateTime(const platform::DosDate& date, const platform::DosTime& time) {
  std::string year = support::ZeroPadded(date.year, 4);
  const char* month = date.month >= 1 && date.month <= 12 ? kHeaderMonths[date.month - 1] : "";
  return support::CutTo(support::TwoDigits(date.day) + " " + month + " " + year.substr(2, 2) +
                   "  " + ClockText(time),
               kDateTimeMax);
}

// The date texts of one moment. Messages written within the same second
// share them, so they are built once a second, not once a message.
struct MomentTexts {
  bool valid = false;
  platform::DosDate date;
  platform::DosTime time;
  std::string header;  // HeaderDateTime
  std::string clock;   // ClockText
  std::string day;     // TwoDigits of the day
  std::string year;    // TwoDigits of the year (all its digits)
};

MomentTexts lastMoment;

const MomentTexts& TextsOfMoment(const platform::DosDate& date, const platform::DosTime& time) {
  MomentTexts& m = lastMoment;
  if (!(m.valid && m.date.year == date.year && m.date.month == date.month &&
        m.date.day == date.day && m.time.hour == time.hour && m.time.minute == time.minute &&
        m.time.second == time.second)) {
    m.date = date;
    m.time = time;
    m.header = HeaderDateTime(date, time);
    m.clock = ClockText(time);
    m.day = support::TwoDigits(date.day);
    m.year = support::TwoDigits(date.year);
    m.valid = true;
  }
  return m;
}

bool SameAddress(const support::FidoAddress& a, const support::FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// The address texts of a message, both with the point when either has one.
// A send job writes all its messages between the same two addresses, so
// they are built when the addresses change, not once a message.
struct AddressTexts {
  bool valid = false;       // the texts below belong to the two addresses
  support::FidoAddress destAddress;  // the addresses of the last message
  support::FidoAddress origAddress;
  std::string dest;         // FormatFidoAddress of destAddress
  std::string orig;         // FormatFidoAddress of origAddress
};

AddressTexts lastAddresses;

const AddressTexts& TextsOfAddresses(const support::FidoAddress& dest,
                                     const support::FidoAddress& orig) {
  AddressTexts& a = lastAddresses;
  if (!(a.valid && SameAddress(a.destAddress, dest) && SameAddress(a.origAddress, orig))) {
    const bool showPoint = dest.point != 0 || orig.point != 0;
    a.destAddress = dest;
    a.origAddress = orig;
    a.dest = support::FormatFidoAddress(dest, showPoint);
    a.orig = support::FormatFidoAddress(orig, showPoint);
    a.valid = true;
  }
  return a;
}

// The time zone variable's value: nothing in a run changes it.
struct {
  bool read = false;
  std::string value;
} zoneVariable;

}  // namespace

void ResetComposer() { zoneVariable = {}; }

std::string ProgramIdLineStart() {
  return kKludge + support::RevealedFixedText(support::ProgramIdText);
}

namespace {

uint16_t NoNumberLeft() {
  support::ShowAndLog('!', support::LanguageString(support::kLangNoFreeNumber));
  return 0;
}

// The message identifier's serial: the message number in four hex digits
// and the seconds since 1970 in eight, lower case.
constexpr size_t kSerialLength = 12;
struct SerialText {
  char digits[kSerialLength];
};

SerialText MsgSerial(uint16_t number) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  const uint64_t value = (static_cast<uint64_t>(number) << 32) | support::NowSecondsSince1970();
  SerialText serial;
  for (size_t i = 0; i < kSerialLength; ++i) {
    serial.digits[kSerialLength - 1 - i] = kLowerHex[(value >> (4 * i)) & 0xF];
  }
  return serial;
}

std::string_view SerialView(const SerialText& serial) {
  return std::string_view(serial.digits, kSerialLength);
}

// Where the serial stands in MessageText, so that a new number can replace
// it without building the text again.
struct SerialPlace {
  uint32_t offset;  // 0-based position of its first byte
  size_t length;    // bytes of it the line kept (a long identifier line is cut)
};

void PlaceSerial(const SerialPlace& place, const SerialText& serial) {
  std::memcpy(MessageText.bytes + place.offset, serial.digits, place.length);
}

void Report(std::string_view filePath, const Flavour& flavour, const std::string& destText,
            const std::string& origText, std::string_view domainSuffix) {
  // Quoted(filePath) after the language string and a blank.
  const std::string fileAttached = support::LanguageString(support::kLangFileAttached);
  char shown[support::kShortTextMax];
  support::ShowMessage(std::string_view(
      shown, PutPieces(shown, support::kShortTextMax, {fileAttached, " \"", filePath, "\""})));
  // Without a log the lines for it are not even built.
  if (!support::settings.logEnabled) return;
  const std::string attached = fileAttached + " " + support::Quoted(filePath);
  support::LogLine('+', support::CutTo(support::LanguageString(support::kLangMessageWritten) + " " +
                                           destText + std::string(domainSuffix) + " " +
                                           support::LanguageString(support::kLangFrom) + " " +
                                           origText + std::string(domainSuffix),
                                       support::kShortTextMax));
  support::LogLine('*', support::CutTo(LogBranchPrefix + attached, support::kShortTextMax));
  for (const FlavourEntry& entry : kFlavours) {
    if (!(flavour.*entry.flag)) continue;
    support::LogLine(
        '*', support::CutTo(LogBranchPrefix + support::LanguageString(support::kLangFlavour) + " " +
                                support::Quoted(entry.logWord),
                            support::kShortTextMax));
  }
}

}  // namespace

uint16_t ComposeMessage(uint16_t number, const Flavour& flavour, const support::FidoAddress& dest,
                        const support::FidoAddress& orig, std::string_view domainSuffix,
                        std::string_view filePath, std::string_view templateArgument) {
  const AddressTexts& addresses = TextsOfAddresses(dest, orig);
  const std::string& origText = addresses.orig;
  const std::string& destText = addresses.dest;
  const std::string_view domain = domainSuffix;

  // Number 0 is never a new message: asked for, it is the number after
  // 65535 wrapped, and the numbers never wrap.
  if (number == 0) return NoNumberLeft();

  MsgHeader = MsgHeaderRecord{};
  clearText();
  const std::string& programName = support::RevealedFixedText(support::ProgramName);
  const std::string& versionText = support::RevealedFixedText(support::VersionText);
  std::string customFrom;
  std::string customTo;

  templateUnreadable = false;
  const std::string templateFile = TemplateForFile(templateArgument, filePath);
  if (!templateFile.empty()) {
    ReadTemplateDirectives(templateFile, destText, &customFrom, &customTo);
  }
  if (templateUnreadable) return 0;

  // The header's texts are stored into the strings already there, which
  // keep their room from message to message.
  if (customFrom.find('%') != std::string::npos) customFrom.clear();
  support::AssignCut(&MsgHeader.fromUserName, !customFrom.empty() ? customFrom : programName,
                     kFromMax);
  if (customTo.find('%') != std::string::npos) customTo.clear();
  if (!customTo.empty()) {
    support::AssignCut(&MsgHeader.toUserName, customTo, kToMax);
  } else {
    std::string& to = MsgHeader.toUserName;
    to = programName;
    to += ' ';
    to += support::LanguageString(support::kLangDefaultToName);
    if (to.size() > kToMax) to.resize(kToMax);
  }
  support::AssignCut(&MsgHeader.subject, filePath, kSubjectMax);

  // Read once: the header, the routing line and the macros share this moment.
  const platform::DosDate date = platform::GetDate();
  const platform::DosTime time = platform::GetTime();
  const std::string monthName = support::CutTo(support::MonthName(date.month), 3);
  const MomentTexts& moment = TextsOfMoment(date, time);
  MsgHeader.dateTime = moment.header;

  MsgHeader.destNode = dest.node;
  MsgHeader.origNode = orig.node;
  MsgHeader.origNet = orig.net;
  MsgHeader.destNet = dest.net;
  MsgHeader.destZone = dest.zone;
  MsgHeader.origZone = orig.zone;
  MsgHeader.destPoint = dest.point;
  MsgHeader.origPoint = orig.point;
  uint16_t attribute = OwnAttributes;
  // The flags text, cut to its maximum as it grows.
  char flags[kFlagsTextMax];
  size_t flagsUsed = std::string_view("FIL KFS PVT K/S").copy(flags, kFlagsTextMax);
  for (const FlavourEntry& entry : kFlavours) {
    if (!(flavour.*entry.flag)) continue;
    attribute |= entry.attributeBit;
    flagsUsed += std::string_view(entry.flagsWord).copy(flags + flagsUsed,
                                                        kFlagsTextMax - flagsUsed);
  }
  MsgHeader.attribute = attribute;
  const std::string_view flagsText(flags, flagsUsed);

  if (dest.point != 0) {
    char digits[support::kIntTextMax];
    AppendLine(
        {kKludgeText, "TOPT ", std::string_view(digits, support::PutIntText(digits, dest.point))});
  }
  if (orig.point != 0) {
    char digits[support::kIntTextMax];
    AppendLine(
        {kKludgeText, "FMPT ", std::string_view(digits, support::PutIntText(digits, orig.point))});
  }
  AppendLine({kKludgeText, support::RevealedFixedText(support::ZoneLineKeyword), " ", destText, " ",
              origText});
  const std::string& msgIdKeyword = support::RevealedFixedText(support::MsgIdKeyword);
  // The line up to its serial: kludge byte, keyword, blank, origin, domain, blank.
  const size_t beforeSerial = 1 + msgIdKeyword.size() + 1 + origText.size() + domain.size() + 1;
  const SerialPlace serial{MessageText.used + static_cast<uint32_t>(beforeSerial),
                           beforeSerial < support::kShortTextMax - 1
                               ? std::min(kSerialLength, support::kShortTextMax - 1 - beforeSerial)
                               : 0};
  AppendLine(
      {kKludgeText, msgIdKeyword, " ", origText, domain, " ", SerialView(MsgSerial(number))});
  AppendLine({kKludgeText, support::RevealedFixedText(support::ProgramIdText), " ", versionText});
  if (!zoneVariable.read) {
    zoneVariable.value = support::EnvValue(support::RevealedFixedText(support::TimeZoneVariable));
    zoneVariable.read = true;
  }
  const std::string& zoneValue = zoneVariable.value;
  if (!zoneValue.empty()) {
    AppendLine({kKludgeText, support::RevealedFixedText(support::TimeZoneKeyword), " ", zoneValue});
  }
  AppendLine({kKludgeText, support::RevealedFixedText(support::FlagsKeyword), "  ", flagsText});
  AppendLine({kKludgeText,
              support::RevealedFixedText(support::RouteKeyword),
              " ",
              programName,
              " ",
              versionText,
              " ",
              origText,
              domain,
              ", ",
              monthName,
              " ",
              moment.day,
              ", ",
              moment.year,
              " ",
              support::RevealedFixedText(support::RouteTimeWord),
              " ",
              moment.clock,
              " ",
              support::settings.timeZone});

  if (!templateFile.empty()) {
    const std::string closing =
        std::string(2, kCr) + support::LanguageString(support::kLangClosing) + std::string(2, kCr) +
        support::RevealedFixedText(support::ClosingText) + " " + versionText + kCr;
    MacroValues values;
    values.customFrom = customFrom;
    values.customTo = customTo;
    values.destAddress = destText;
    values.origAddress = origText;
    values.filePath = std::string(filePath);
    values.dayName = support::CutTo(support::WeekdayName(date.weekday), 3);
    values.monthName = monthName;
    values.day = date.day;
    values.year = date.year;
    values.hour = time.hour;
    values.minute = time.minute;
    values.second = time.second;
    // The body leaves room for the closing lines, so they always fit.
    AppendTemplateBody(templateFile, values, static_cast<uint32_t>(closing.size()));
    if (templateUnreadable) return 0;
    appendText(closing);
  }

  // A number taken since the folder scan (by the mailer, or another run)
  // is passed over; only the identifier line holds the number.
  while (!WriteNewMessage(number)) {
    if (number == UINT16_MAX) return NoNumberLeft();
    ++number;
    PlaceSerial(serial, MsgSerial(number));
  }
  Report(filePath, flavour, destText, origText, domainSuffix);
  return number;
}

}  // namespace netmail
