/*
 * Sends software interrupts to a simulated DOS machine and checks the registers that come back.
 * The tests go through Call, which fills four registers, runs Intr on them and returns the changed
 * set; some then look at memory, the screen's cursor or the interrupt log. The machine's settings
 * and the log outlive a single test, so the fixture resets both beforehand and the machine once
 * more afterwards.
 */
#include "platform/interrupts.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace {

using platform::Intr;
using platform::Machine;
using platform::Registers;

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetMachine();
    platform::ClearInterruptLog();
  }
  void TearDown() override { platform::ResetMachine(); }
};

// Intr writes its answers into regs in place, so the result mixes changed registers with those the
// handler left alone. Registers without a parameter here start at the defaults of Registers.
Registers Call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  Intr(number, regs);
  return regs;
}

TEST_F(Interrupts, HostAnswersEveryProbeAsAPlainDos5) {
  Registers version = Call(0x21, 0x3000);
  EXPECT_EQ(version.al(), 5);
  EXPECT_EQ(version.ah(), 0);
  EXPECT_EQ(Call(0x21, 0x2B01, 0, 0x4445, 0x5351).al(), 0xFF) << "DESQview";
  EXPECT_EQ(Call(0x15, 0x1022).bx, 0) << "TopView";
  EXPECT_EQ(Call(0x2F, 0x1600).al(), 0) << "Windows enhanced mode";
  // Unlike the probes above, this one counts as unanswered when ax comes back as it was sent.
  EXPECT_EQ(Call(0x21, 0xF400).ax, 0xF400) << "F400h host";
  EXPECT_EQ(Call(0x2F, 0x4680).ax, 0x4680) << "Windows standard mode";
  Registers switcher = Call(0x2F, 0x4B02);
  EXPECT_EQ(switcher.ax, 0x4B02) << "task switcher";
  EXPECT_EQ(switcher.es, 0);
  EXPECT_EQ(switcher.di, 0);
  EXPECT_NE(Call(0x15, 0x0000).dx, 0x0798);
  EXPECT_EQ(Call(0x2F, 0x1000).al(), 0xFF) << "SHARE";

  Registers vector = Call(0x21, 0x3515);
  uint8_t before[5];
  // The five bytes end just before the handler at es:bx. The subtraction is done in int, so the
  // cast brings it back into the segment: a bx of 3 would give -2, which becomes 0xFFFE.
  platform::ReadMemory(vector.es, static_cast<uint16_t>(vector.bx - 5), before, 5);
  EXPECT_NE(std::memcmp(before, "MDOS+", 5), 0);
}

TEST_F(Interrupts, SimulatedMachineAnswersAsSet) {
  // These values differ from the answers of a plain machine, so a setting that is ignored shows up
  // as a failure below.
  Machine().dosMajor = 20;
  Machine().dosMinor = 30;
  Machine().desqviewVersion = 0x021A;
  Machine().topviewVersion = 0x0100;
  Machine().windowsEnhancedAl = 0x03;
  Machine().f400Al = 2;
  Machine().windowsStandard = true;
  Machine().taskSwitcherAx = 0;
  Machine().taskSwitcherEs = 0x1234;
  Machine().taskSwitcherDi = 0x5678;
  std::memcpy(Machine().bytesBeforeInt15, "MDOS+", 5);
  Machine().int15ZeroDx = 0x0798;
  Machine().shareLoaded = false;

  Registers version = Call(0x21, 0x3000);
  EXPECT_EQ(version.al(), 20);
  EXPECT_EQ(version.ah(), 30);
  Registers desqview = Call(0x21, 0x2B01, 0, 0x4445, 0x5351);
  EXPECT_EQ(desqview.al(), 0);
  EXPECT_EQ(desqview.bx, 0x021A);
  EXPECT_EQ(Call(0x21, 0x2B01, 0, 0x1234, 0x5351).al(), 0xFF) << "a plain set date";
  EXPECT_EQ(Call(0x15, 0x1022).bx, 0x0100);
  EXPECT_EQ(Call(0x2F, 0x1600).al(), 0x03);
  EXPECT_EQ(Call(0x21, 0xF400).al(), 2);
  EXPECT_EQ(Call(0x2F, 0x4680).ax, 0);
  Registers switcher = Call(0x2F, 0x4B02);
  EXPECT_EQ(switcher.ax, 0);
  EXPECT_EQ(switcher.es, 0x1234);
  EXPECT_EQ(switcher.di, 0x5678);
  EXPECT_EQ(Call(0x15, 0x0000).dx, 0x0798);
  EXPECT_EQ(Call(0x2F, 0x1000).al(), 0x00);

  Registers vector = Call(0x21, 0x3515);
  uint8_t before[6];
  platform::ReadMemory(vector.es, static_cast<uint16_t>(vector.bx - 5), before, 6);
  EXPECT_EQ(std::memcmp(before, "MDOS+", 5), 0);
  EXPECT_EQ(before[5], 0) << "the handler itself is not mapped";

  platform::ResetMachine();
  EXPECT_EQ(Call(0x21, 0x3000).al(), 5);
}

TEST_F(Interrupts, CountryUpperCaseAndCursorShape) {
  struct Case {
    const char* name;
    uint8_t in, out;
  } cases[] = {
      {"ASCII letter", 'a', 'A'}, {"e acute", 0x82, 'E'}, {"a umlaut", 0x84, 0x8E},
      {"n tilde", 0xA4, 0xA5},    {"digit", '7', '7'},    {"box drawing", 0xC9, 0xC9},
  };
  for (const Case& c : cases) {
    // The high byte 0x12 must survive: 'a' goes in as 0x1261 and comes back as 0x1241.
    Registers regs = Call(0x21, 0x6520, 0, 0, static_cast<uint16_t>(0x1200 | c.in));
    EXPECT_EQ(regs.dx, 0x1200 | c.out) << c.name;
    EXPECT_EQ(regs.flags & 1, 0) << c.name;
  }

  // The high byte of cx is the start line and the low byte the end line, so 0x0607 gives 6 and 7.
  Call(0x10, 0x0100, 0, 0x2000);
  EXPECT_EQ(platform::Screen().cursorStart, 0x20);
  EXPECT_EQ(platform::Screen().cursorEnd, 0x00);
  Call(0x10, 0x0100, 0, 0x0607);
  EXPECT_EQ(platform::Screen().cursorStart, 6);
  EXPECT_EQ(platform::Screen().cursorEnd, 7);
}

TEST_F(Interrupts, EveryCallIsLogged) {
  Call(0x21, 0x3000);
  Call(0x28, 0x0000);
  Call(0x2F, 0x1680);
  const auto& log = platform::InterruptLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].number, 0x21);
  // The version call overwrites ax with its answer, so the log has to hold ax as it was on entry.
  EXPECT_EQ(log[0].ax, 0x3000);
  EXPECT_EQ(log[1].number, 0x28);
  EXPECT_EQ(log[2].number, 0x2F);
  EXPECT_EQ(log[2].ax, 0x1680);
  platform::ClearInterruptLog();
  EXPECT_TRUE(platform::InterruptLog().empty());
}

}  // namespace
