// The software interrupt services of DOS, the BIOS and the multitaskers over
// a register record. On this host they are answered by a simulated machine:
// a plain record of answers that tests set. The host's own answers are DOS
// 5.00, no multitasker, the file-sharing extension loaded, and the code page
// 437 country case mapping. Every call is recorded, so tests can check which
// interrupts a piece of the program issued.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, ds = 0, es = 0;
  uint16_t flags = 0;

  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  void setAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void setAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
};

// The answers of the simulated machine. Each probe's answer is given by the
// fields below; the defaults are the host's answers.
struct SimulatedMachine {
  uint8_t dosMajor = 5;              // int 21h AX=3000h: AL
  uint8_t dosMinor = 0;              // int 21h AX=3000h: AH
  uint16_t desqviewVersion = 0;      // int 21h AX=2B01h CX=4445h DX=5351h: 0 = absent, else BX
  uint16_t topviewVersion = 0;       // int 15h AX=1022h: BX afterwards (0 = absent)
  uint8_t windowsEnhancedAl = 0;     // int 2Fh AX=1600h: AL afterwards
  uint8_t f400Al = 0;                // int 21h AX=F400h: AL afterwards (0 = unchanged)
  bool windowsStandard = false;      // int 2Fh AX=4680h: AX becomes 0 when true
  uint16_t taskSwitcherAx = 0x4B02;  // int 2Fh AX=4B02h: AX afterwards
  uint16_t taskSwitcherEs = 0;       // int 2Fh AX=4B02h: ES afterwards
  uint16_t taskSwitcherDi = 0;       // int 2Fh AX=4B02h: DI afterwards
  uint8_t bytesBeforeInt15[5] = {0, 0, 0, 0, 0};  // memory just before the int 15h handler
  uint16_t int15ZeroDx = 0;          // int 15h AX=0000h: DX afterwards
  bool shareLoaded = true;           // int 2Fh AX=1000h: AL = FFh when true
};

// The machine's answers; tests change them and call ResetMachine afterwards.
SimulatedMachine& Machine();
void ResetMachine();

// One interrupt call as issued.
struct InterruptCall {
  uint8_t number;  // interrupt number
  uint16_t ax;     // AX on entry
};

// The calls issued since the last ClearInterruptLog.
const std::vector<InterruptCall>& InterruptLog();
void ClearInterruptLog();

// Issues software interrupt `number` with the registers `regs`, which hold the
// answer afterwards. Idle calls (int 28h, int 15h AX=1000h, int 2Fh AX=1680h,
// int F4h) yield the processor to the host. Int 10h AH=01h sets the screen
// model's cursor shape (CH start line, CL end line). Int 21h AX=6520h
// upper-cases DL by the country table.
void Intr(uint8_t number, Registers& regs);

// Reads `count` bytes of memory at segment:offset of the simulated machine.
// Only the bytes before the interrupt 15h handler (whose vector int 21h
// AH=35h AL=15h reports) are mapped; every other byte reads 0.
void ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, unsigned count);

}  // namespace platform
