// The message composer: fills MsgHeader and MessageText (kludge lines,
// template body, closing lines), writes the message as a new file with the
// next free number, and then reports it.
#include "netmail/composer.h"

#include <algorithm>
#include <string>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "netmail/stored_message.h"
#include "netmail/templates.h"
#include "platform/clock.h"
#include "support/activity_log.h"
#include "support/dates.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace {

constexpr size_t kFlagsTextMax = 50;

constexpr char kKludge = '\x01';
constexpr char kCr = '\r';

// Appends one text line; the line is cut so that its carriage return always
// survives the 255-character limit of a short text.
void AppendLine(std::string_view content) {
  std::string line = CutTo(content, kShortTextMax - 1);
  line += kCr;
  appendText(line);
}

std::string ClockText(const platform::DosTime& time) {
  return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
}

// The month abbreviations of the stored-message date field. Mail software
// reads these English names whatever language the program speaks, so the
// header never takes them from the language file.
constexpr const char* kHeaderMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "05 Dec 26  09:03:07": the day in two digits, as the stored-message
// standard has it, so that readers that take the date by position get it.
std::string HeaderDateTime(const platform::DosDate& date, const platform::DosTime& time) {
  std::string year = ZeroPadded(date.year, 4);
  const char* month = date.month >= 1 && date.month <= 12 ? kHeaderMonths[date.month - 1] : "";
  return CutTo(TwoDigits(date.day) + " " + month + " " + year.substr(2, 2) +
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
    m.valid = true;
  }
  return m;
}

}  // namespace

std::string ProgramIdLineStart() { return kKludge + RevealHiddenText(ProgramIdText); }

namespace {

uint16_t NoNumberLeft() {
  ShowAndLog('!', LanguageString(kLangNoFreeNumber));
  return 0;
}

// The message identifier's serial: the message number in four hex digits
// and the seconds since 1970 in eight, lower case.
constexpr size_t kSerialLength = 12;
std::string MsgSerial(uint16_t number) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  const uint64_t value = (static_cast<uint64_t>(number) << 32) | NowSecondsSince1970();
  std::string serial(kSerialLength, '0');
  for (size_t i = 0; i < kSerialLength; ++i) {
    serial[kSerialLength - 1 - i] = kLowerHex[(value >> (4 * i)) & 0xF];
  }
  return serial;
}

// Where the serial stands in MessageText, so that a new number can replace
// it without building the text again.
struct SerialPlace {
  uint32_t offset;  // 0-based position of its first byte
  size_t length;    // bytes of it the line kept (a long identifier line is cut)
};

void PlaceSerial(const SerialPlace& place, const std::string& serial) {
  for (size_t i = 0; i < place.length; ++i) MessageText.bytes[place.offset + i] = serial[i];
}

void Report(std::string_view filePath, const Flavour& flavour, const std::string& destText,
            const std::string& origText, std::string_view domainSuffix) {
  std::string attached = LanguageString(kLangFileAttached) + " " + Quoted(filePath);
  ShowMessage(CutTo(attached, kShortTextMax));
  // Without a log the lines for it are not even built.
  if (!settings.logEnabled) return;
  LogLine('+', CutTo(LanguageString(kLangMessageWritten) + " " + destText +
                         std::string(domainSuffix) + " " + LanguageString(kLangFrom) + " " +
                         origText + std::string(domainSuffix),
                     kShortTextMax));
  LogLine('*', CutTo(LogBranchPrefix + attached, kShortTextMax));
  for (const FlavourEntry& entry : kFlavours) {
    if (!(flavour.*entry.flag)) continue;
    LogLine('*', CutTo(LogBranchPrefix + LanguageString(kLangFlavour) + " " +
                           Quoted(entry.logWord),
                       kShortTextMax));
  }
}

}  // namespace

uint16_t ComposeMessage(uint16_t number, const Flavour& flavour, const FidoAddress& dest,
                        const FidoAddress& orig, std::string_view domainSuffix,
                        std::string_view filePath, std::string_view templateArgument) {
  const bool showPoint = dest.point != 0 || orig.point != 0;
  const std::string origText = FormatFidoAddress(orig, showPoint);
  const std::string destText = FormatFidoAddress(dest, showPoint);
  const std::string domain(domainSuffix);

  // Number 0 is never a new message: asked for, it is the number after
  // 65535 wrapped, and the numbers never wrap.
  if (number == 0) return NoNumberLeft();

  MsgHeader = MsgHeaderRecord{};
  clearText();
  const std::string programName = RevealHiddenText(ProgramName);
  const std::string versionText = RevealHiddenText(VersionText);
  std::string customFrom;
  std::string customTo;

  const std::string templateFile = TemplateForFile(templateArgument, filePath);
  if (!templateFile.empty()) {
    ReadTemplateDirectives(templateFile, destText, &customFrom, &customTo);
  }

  if (customFrom.find('%') != std::string::npos) customFrom.clear();
  MsgHeader.fromUserName =
      CutTo(!customFrom.empty() ? customFrom : programName, kFromMax);
  if (customTo.find('%') != std::string::npos) customTo.clear();
  MsgHeader.toUserName =
      CutTo(!customTo.empty()
                ? customTo
                : programName + " " + LanguageString(kLangDefaultToName),
            kToMax);
  MsgHeader.subject = CutTo(filePath, kSubjectMax);

  // Read once: the header, the routing line and the macros share this moment.
  const platform::DosDate date = platform::GetDate();
  const platform::DosTime time = platform::GetTime();
  const std::string monthName = CutTo(MonthName(date.month), 3);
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
  std::string flagsText = "FIL KFS PVT K/S";
  for (const FlavourEntry& entry : kFlavours) {
    if (!(flavour.*entry.flag)) continue;
    attribute |= entry.attributeBit;
    flagsText += entry.flagsWord;
  }
  MsgHeader.attribute = attribute;
  flagsText = CutTo(flagsText, kFlagsTextMax);

  const std::string kludge(1, kKludge);
  if (dest.point != 0) AppendLine(kludge + "TOPT " + IntToText(dest.point));
  if (orig.point != 0) AppendLine(kludge + "FMPT " + IntToText(orig.point));
  AppendLine(kludge + RevealHiddenText(ZoneLineKeyword) + " " + destText + " " + origText);
  const std::string msgIdLine =
      kludge + RevealHiddenText(MsgIdKeyword) + " " + origText + domain + " ";
  const SerialPlace serial{MessageText.used + static_cast<uint32_t>(msgIdLine.size()),
                           msgIdLine.size() < kShortTextMax - 1
                               ? std::min(kSerialLength, kShortTextMax - 1 - msgIdLine.size())
                               : 0};
  AppendLine(msgIdLine + MsgSerial(number));
  AppendLine(ProgramIdLineStart() + " " + versionText);
  const std::string zoneValue = EnvValue(RevealHiddenText(TimeZoneVariable));
  if (!zoneValue.empty()) {
    AppendLine(kludge + RevealHiddenText(TimeZoneKeyword) + " " + zoneValue);
  }
  AppendLine(kludge + RevealHiddenText(FlagsKeyword) + "  " + flagsText);
  AppendLine(kludge + RevealHiddenText(RouteKeyword) + " " + programName +
             " " + versionText + " " + origText + domain + ", " + monthName +
             " " + TwoDigits(date.day) + ", " + TwoDigits(date.year) + " " +
             RevealHiddenText(RouteTimeWord) + " " + moment.clock + " " + settings.timeZone);

  if (!templateFile.empty()) {
    const std::string closing = std::string(2, kCr) + LanguageString(kLangClosing) +
                                std::string(2, kCr) + RevealHiddenText(ClosingText) + " " +
                                versionText + kCr;
    MacroValues values;
    values.customFrom = customFrom;
    values.customTo = customTo;
    values.destAddress = destText;
    values.origAddress = origText;
    values.filePath = std::string(filePath);
    values.dayName = CutTo(WeekdayName(date.weekday), 3);
    values.monthName = monthName;
    values.day = date.day;
    values.year = date.year;
    values.hour = time.hour;
    values.minute = time.minute;
    values.second = time.second;
    // The body leaves room for the closing lines, so they always fit.
    AppendTemplateBody(templateFile, values, static_cast<uint32_t>(closing.size()));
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
