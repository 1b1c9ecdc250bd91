#include "platform/interrupts.h"

#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/screen.h"

namespace platform {

namespace {

// Where the simulated interrupt 15h handler lives (the BIOS's usual entry
// point); the bytes just before it are the only mapped memory.
constexpr uint16_t kInt15Segment = 0xF000;
constexpr uint16_t kInt15Offset = 0xF859;
constexpr int kBytesBeforeHandler = 5;

// Every other vector points at a bare return in the BIOS.
constexpr uint16_t kDummySegment = 0xF000;
constexpr uint16_t kDummyOffset = 0xFF53;

constexpr uint16_t kCarryFlag = 0x0001;

// The machine's answers and the log of calls issued.
struct MachineState {
  SimulatedMachine answers;
  std::vector<InterruptCall> log;
};

MachineState machine;

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

void Dos(Registers& regs) {
  const SimulatedMachine& m = machine.answers;
  switch (regs.ah()) {
    case 0x2B:  // set date; with CX:DX = "DE":"SQ" the DESQview installation check
      if (regs.al() == 0x01 && regs.cx == 0x4445 && regs.dx == 0x5351 && m.desqviewVersion != 0) {
        regs.setAl(0x00);
        regs.bx = m.desqviewVersion;
      } else {
        regs.setAl(0xFF);  // an invalid date, refused: the host date is never set
      }
      return;
    case 0x30:  // get DOS version
      regs.setAl(m.dosMajor);
      regs.setAh(m.dosMinor);
      regs.bx = 0;
      regs.cx = 0;
      return;
    case 0x35:  // get interrupt vector AL
      if (regs.al() == 0x15) {
        regs.es = kInt15Segment;
        regs.bx = kInt15Offset;
      } else {
        regs.es = kDummySegment;
        regs.bx = kDummyOffset;
      }
      return;
    case 0x65:  // get extended country information; 20h: upper-case DL
      if (regs.al() == 0x20) {
        regs.dx = (regs.dx & 0xFF00) | DosUpperChar(static_cast<uint8_t>(regs.dx & 0xFF));
        regs.flags &= ~kCarryFlag;
      } else {
        regs.ax = 0x0001;  // invalid function
        regs.flags |= kCarryFlag;
      }
      return;
    case 0xF4:  // the host that answers AX=F400h
      if (regs.al() == 0x00 && m.f400Al != 0) regs.setAl(m.f400Al);
      return;
    default:
      return;
  }
}

void Bios15(Registers& regs) {
  const SimulatedMachine& m = machine.answers;
  switch (regs.ax) {
    case 0x0000:
      regs.dx = m.int15ZeroDx;
      return;
    case 0x1000:  // give up the time slice
      YieldTimeSlice();
      return;
    case 0x1022:  // TopView version
      regs.bx = m.topviewVersion;
      return;
    default:
      return;
  }
}

void Multiplex(Registers& regs) {
  const SimulatedMachine& m = machine.answers;
  switch (regs.ax) {
    case 0x1000:  // SHARE installation check
      if (m.shareLoaded) regs.setAl(0xFF);
      return;
    case 0x1600:  // Windows enhanced mode installation check
      regs.setAl(m.windowsEnhancedAl);
      return;
    case 0x1680:  // release the time slice
      YieldTimeSlice();
      return;
    case 0x4680:  // Windows real and standard mode installation check
      if (m.windowsStandard) regs.ax = 0;
      return;
    case 0x4B02:  // task switcher installation check
      regs.ax = m.taskSwitcherAx;
      regs.es = m.taskSwitcherEs;
      regs.di = m.taskSwitcherDi;
      return;
    default:
      return;
  }
}

}  // namespace

SimulatedMachine& Machine() { return machine.answers; }

void ResetMachine() { machine.answers = SimulatedMachine(); }

const std::vector<InterruptCall>& InterruptLog() { return machine.log; }

void ClearInterruptLog() { machine.log.clear(); }

void Intr(uint8_t number, Registers& regs) {
  machine.log.push_back(InterruptCall{number, regs.ax});
  switch (number) {
    case 0x10:
      if (regs.ah() == 0x01) {  // set cursor shape
        Screen().cursorStart = static_cast<uint8_t>(regs.cx >> 8);
        Screen().cursorEnd = static_cast<uint8_t>(regs.cx & 0xFF);
      }
      return;
    case 0x15:
      Bios15(regs);
      return;
    case 0x21:
      Dos(regs);
      return;
    case 0x28:  // DOS idle
    case 0xF4:  // the F400h host's time-slice release
      YieldTimeSlice();
      return;
    case 0x2F:
      Multiplex(regs);
      return;
    default:
      return;
  }
}

void ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, unsigned count) {
  uint32_t handler = Linear(kInt15Segment, kInt15Offset);
  uint32_t start = Linear(segment, offset);
  for (unsigned i = 0; i < count; ++i) {
    uint32_t address = (start + i) & 0xFFFFF;
    uint32_t before = handler - address;
    out[i] = before >= 1 && before <= kBytesBeforeHandler
                 ? machine.answers.bytesBeforeInt15[kBytesBeforeHandler - before]
                 : 0;
  }
}

}  // namespace platform
