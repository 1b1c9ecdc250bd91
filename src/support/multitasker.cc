// Multitasker detection, time-slice release and the file-sharing check,
// over the software interrupt services.
#include "support/multitasker.h"

#include <cstring>

#include "platform/interrupts.h"

namespace support {

// Holds NoMultitasker until DetectMultitasker has run, so ReleaseTimeSlice called earlier falls
// back to int 28h.
uint8_t MultitaskerKind = NoMultitasker;
// Stays 0 until ReadDosVersion runs. DetectShare tests it, so ReadDosVersion has to come first;
// with 0 the SHARE query is skipped and the plain open modes are chosen.
uint8_t dosMajorVersion = 0;
uint8_t dosMinorVersion = 0;
uint8_t ReadOnlyOpenMode = 0;
uint8_t ReadWriteOpenMode = 2;

namespace {

using platform::Intr;
using platform::Registers;

constexpr uint16_t kDesqViewMinVersion = 0x021A;  // 2.26
constexpr uint8_t kOs2DosMajor = 20;
constexpr uint8_t kDosMajor30 = 30;
constexpr uint16_t kInt15HostDx = 0x0798;
constexpr char kMdosSignature[] = "MDOS+";  // the five bytes before its int 15h entry

constexpr uint8_t kShareOpenRead = 0x40;       // read only, deny none
constexpr uint8_t kShareOpenReadWrite = 0x42;  // read and write, deny none
constexpr uint8_t kPlainOpenRead = 0;          // read only, compatibility
constexpr uint8_t kPlainOpenReadWrite = 2;     // read and write, compatibility

Registers CallWithAx(uint8_t number, uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  Intr(number, regs);
  return regs;
}

// Function 2Bh sets the date, with the year in CX. 4445h is year 17477, which plain DOS refuses
// with AL = FFh, leaving the clock alone. Any other AL means the call was taken over, and only
// then does BX count as a version: major in the high byte, minor in the low one, so one comparison
// orders versions.
bool DesqViewAnswers() {
  Registers regs;
  regs.ax = 0x2B01;
  regs.cx = 0x4445;  // "DS"
  regs.dx = 0x5351;  // "QS"
  Intr(0x21, regs);
  return regs.al() != 0xFF && regs.bx >= kDesqViewMinVersion;
}

bool TopViewAnswers() {
  Registers regs;
  regs.ax = 0x1022;
  regs.bx = 0;
  Intr(0x15, regs);
  return regs.bx != 0;
}

// Asks DOS afresh instead of reading dosMajorVersion, so DetectMultitasker does not depend on
// ReadDosVersion having run.
uint8_t DosVersionMajor() { return CallWithAx(0x21, 0x3000).al(); }

// Windows 3 and later return their major version in AL, for example 03h, which passes the test.
bool WindowsEnhancedAnswers() {
  const uint8_t al = CallWithAx(0x2F, 0x1600).al();
  // 00h and 80h: no enhanced-mode Windows; 01h and FFh: the old Windows/386.
  return al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
}

bool F400HostAnswers() {
  const uint8_t al = CallWithAx(0x21, 0xF400).al();
  return al == 1 || al == 2;
}

bool WindowsStandardAnswers() { return CallWithAx(0x2F, 0x4680).ax == 0; }

// BX, ES and DI are cleared first, so a nonzero ES:DI afterwards was put there by whoever
// answered. AX = 0 alone is not accepted.
bool TaskSwitcherAnswers() {
  Registers regs;
  regs.ax = 0x4B02;
  regs.bx = 0;
  regs.es = 0;
  regs.di = 0;
  Intr(0x2F, regs);
  return regs.ax == 0 && (regs.es != 0 || regs.di != 0);
}

bool MdosPlusAnswers() {
  const Registers vector = CallWithAx(0x21, 0x3515);  // ES:BX = int 15h entry
  uint8_t bytes[5];
  // The subtraction is cut back to 16 bits because an offset stays within its segment: BX = 0100h
  // reads from 00FBh.
  platform::ReadMemory(vector.es, static_cast<uint16_t>(vector.bx - 5), bytes, sizeof bytes);
  return std::memcmp(bytes, kMdosSignature, sizeof bytes) == 0;
}

bool Int15HostAnswers() { return CallWithAx(0x15, 0x0000).dx == kInt15HostDx; }

}  // namespace

void ReadDosVersion() {
  const Registers regs = CallWithAx(0x21, 0x3000);
  dosMajorVersion = regs.al();
  dosMinorVersion = regs.ah();
}

// The first probe that answers decides, so the order is part of the result. DESQview also offers
// TopView's interface and must be asked before it. The test for DOS major 30 comes last, so a host
// that answers a probe of its own wins over the bare version number.
void DetectMultitasker() {
  if (DesqViewAnswers()) {
    MultitaskerKind = DesqView;
  } else if (TopViewAnswers()) {
    MultitaskerKind = TopView;
  } else if (DosVersionMajor() == kOs2DosMajor) {
    MultitaskerKind = Os2;
  } else if (WindowsEnhancedAnswers()) {
    MultitaskerKind = WindowsEnhanced;
  } else if (F400HostAnswers()) {
    MultitaskerKind = F400Host;
  } else if (WindowsStandardAnswers()) {
    MultitaskerKind = WindowsStandard;
  } else if (TaskSwitcherAnswers()) {
    MultitaskerKind = TaskSwitcher;
  } else if (MdosPlusAnswers()) {
    MultitaskerKind = MdosPlus;
  } else if (Int15HostAnswers()) {
    MultitaskerKind = Int15Host;
  } else if (DosVersionMajor() == kDosMajor30) {
    MultitaskerKind = DosMajor30;
  } else {
    MultitaskerKind = NoMultitasker;
  }
}

void ReleaseTimeSlice() {
  switch (MultitaskerKind) {
    case DesqView:
      CallWithAx(0x15, 0x1000);
      break;
    case TopView:
      // Onto the multitasker's stack, give up the slice, back again.
      CallWithAx(0x15, 0x101A);
      CallWithAx(0x15, 0x1000);
      CallWithAx(0x15, 0x1025);
      break;
    case Os2:
    case WindowsEnhanced:
      // OS/2 and enhanced-mode Windows share this release call.
      CallWithAx(0x2F, 0x1680);
      break;
    case F400Host:
      // The host's service takes no arguments; AL still holds the kind.
      CallWithAx(0xF4, F400Host);
      break;
    case MdosPlus:
      CallWithAx(0x15, 0x0000);
      break;
    // Returns without an interrupt, unlike the kinds below, which reach int 28h.
    case DosMajor30:
      break;
    case NoMultitasker:
    case WindowsStandard:
    case TaskSwitcher:
    case Int15Host:
    default:
      // Int 28h is the DOS idle interrupt, which lets resident programs work while this one waits.
      // It takes no function number, so the 0 in AX has no meaning.
      CallWithAx(0x28, 0x0000);
      break;
  }
}

bool DetectShare() {
  bool loaded = false;
  // File sharing arrived with DOS 3, so an older version is not asked and counts as having no
  // SHARE.
  if (dosMajorVersion >= 3) loaded = CallWithAx(0x2F, 0x1000).al() == 0xFF;
  ReadOnlyOpenMode = loaded ? kShareOpenRead : kPlainOpenRead;
  ReadWriteOpenMode = loaded ? kShareOpenReadWrite : kPlainOpenReadWrite;
  return loaded;
}

}  // namespace support
