// Multitasker probes, time-slice release and the file-sharing check against
// the answers of the simulated machine.
#include "support/multitasker.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/interrupts.h"

namespace {

// The simulated machine, the interrupt log and the variables of support outlive a test, so they
// are put back on both sides of it. A test may therefore set just the fields it needs and rely on
// defaults for the rest.
class MultitaskerTest : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }

  // The open modes go back to 0 and 2, the same values the share check is expected to leave when
  // SHARE is not found.
  static void Restore() {
    platform::ResetMachine();
    platform::ClearInterruptLog();
    support::MultitaskerKind = support::NoMultitasker;
    support::dosMajorVersion = 0;
    support::dosMinorVersion = 0;
    support::ReadOnlyOpenMode = 0;
    support::ReadWriteOpenMode = 2;
  }
};

// One simulated machine and the kind it must be taken for. The rows name just the answers that
// matter; fields left out keep the defaults of SimulatedMachine.
struct ProbeCase {
  const char* name;
  platform::SimulatedMachine machine;
  uint8_t kind;
};

// Rows with a single answer test a probe's condition, rows with two answers test the order. With
// DOS major 30 and int 15h DX 0798h both present, Int15Host must win, so the DOS 30 test comes
// later. Limits are tested from both sides: 0x021A is version 2 with 0x1A = 26 and passes, 0x0219
// is 2.25 and does not.
TEST_F(MultitaskerTest, ProbesInOrderWithTheirConditions) {
  const ProbeCase cases[] = {
      {"nothing answers", {}, support::NoMultitasker},
      {"DESQview 2.26", {.desqviewVersion = 0x021A}, support::DesqView},
      {"DESQview 2.60", {.desqviewVersion = 0x0260}, support::DesqView},
      {"DESQview 2.25 is not DESQview", {.desqviewVersion = 0x0219}, support::NoMultitasker},
      {"DESQview 2.25 leaves it to the later probes",
       {.desqviewVersion = 0x0219, .windowsEnhancedAl = 0x03},
       support::WindowsEnhanced},
      {"TopView", {.topviewVersion = 0x0100}, support::TopView},
      {"OS/2 2.x reports DOS 20", {.dosMajor = 20}, support::Os2},
      {"OS/2 is tried before Windows", {.dosMajor = 20, .windowsEnhancedAl = 0x03}, support::Os2},
      {"DESQview is tried before OS/2",
       {.dosMajor = 20, .desqviewVersion = 0x021A},
       support::DesqView},
      {"Windows enhanced 3.1", {.windowsEnhancedAl = 0x03}, support::WindowsEnhanced},
      {"Windows/386 answer 01h ignored", {.windowsEnhancedAl = 0x01}, support::NoMultitasker},
      {"Windows/386 answer FFh ignored", {.windowsEnhancedAl = 0xFF}, support::NoMultitasker},
      {"answer 80h is no enhanced Windows", {.windowsEnhancedAl = 0x80}, support::NoMultitasker},
      {"F400h host answering 1", {.f400Al = 1}, support::F400Host},
      {"F400h host answering 2", {.f400Al = 2}, support::F400Host},
      {"F400h answer 3 is no host", {.f400Al = 3}, support::NoMultitasker},
      {"Windows standard mode", {.windowsStandard = true}, support::WindowsStandard},
      {"task switcher with ES set",
       {.taskSwitcherAx = 0, .taskSwitcherEs = 0x1234},
       support::TaskSwitcher},
      {"task switcher with DI set",
       {.taskSwitcherAx = 0, .taskSwitcherDi = 0x0010},
       support::TaskSwitcher},
      {"task switcher without call-in address", {.taskSwitcherAx = 0}, support::NoMultitasker},
      {"task switcher address but AX not 0",
       {.taskSwitcherAx = 0x4B02, .taskSwitcherEs = 0x1234},
       support::NoMultitasker},
      {"MDOS+ signature", {.bytesBeforeInt15 = {'M', 'D', 'O', 'S', '+'}}, support::MdosPlus},
      {"signature compared case-sensitively",
       {.bytesBeforeInt15 = {'m', 'd', 'o', 's', '+'}},
       support::NoMultitasker},
      {"int 15h host", {.int15ZeroDx = 0x0798}, support::Int15Host},
      {"int 15h DX 0797h is no host", {.int15ZeroDx = 0x0797}, support::NoMultitasker},
      {"DOS major 30", {.dosMajor = 30}, support::DosMajor30},
      {"DOS major 30 is tried last", {.dosMajor = 30, .int15ZeroDx = 0x0798}, support::Int15Host},
  };
  for (const ProbeCase& c : cases) {
    // The whole machine is replaced, so no answer of the row before can reach this one.
    platform::Machine() = c.machine;
    // Neighbouring rows often expect the same kind. Without this marker a detection that wrote
    // nothing could pass on the value left by the row before.
    support::MultitaskerKind = 0xEE;
    support::DetectMultitasker();
    EXPECT_EQ(support::MultitaskerKind, c.kind) << c.name;
  }
}

// An interrupt reduced to its number and AX, the two values compared here. The defaulted
// comparison is what lets EXPECT_EQ compare whole vectors of calls.
struct Call {
  uint8_t number;
  uint16_t ax;
  bool operator==(const Call&) const = default;
};

// Reads the log without clearing it, so a test has to clear it just before the step it wants to
// measure.
std::vector<Call> IssuedCalls() {
  std::vector<Call> calls;
  for (const platform::InterruptCall& call : platform::InterruptLog()) {
    calls.push_back({call.number, call.ax});
  }
  return calls;
}

// The kind is set directly, without detection. Comparing vectors checks count and order too:
// TopView must issue 101Ah, 1000h and 1025h in that sequence, and DosMajor30 must issue nothing.
TEST_F(MultitaskerTest, ReleaseTimeSliceIssuesTheKindsCalls) {
  const struct {
    uint8_t kind;
    std::vector<Call> calls;
  } cases[] = {
      {support::NoMultitasker, {{0x28, 0x0000}}},
      {support::DesqView, {{0x15, 0x1000}}},
      {support::TopView, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
      {support::Os2, {{0x2F, 0x1680}}},
      {support::WindowsEnhanced, {{0x2F, 0x1680}}},
      {support::F400Host, {{0xF4, 0x0005}}},
      {support::WindowsStandard, {{0x28, 0x0000}}},
      {support::TaskSwitcher, {{0x28, 0x0000}}},
      {support::MdosPlus, {{0x15, 0x0000}}},
      {support::Int15Host, {{0x28, 0x0000}}},
      {support::DosMajor30, {}},
  };
  for (const auto& c : cases) {
    support::MultitaskerKind = c.kind;
    platform::ClearInterruptLog();
    support::ReleaseTimeSlice();
    // The kind is a uint8_t and would be printed as a character without the cast.
    EXPECT_EQ(IssuedCalls(), c.calls) << "kind " << int(c.kind);
  }
}

TEST_F(MultitaskerTest, DetectedKindDrivesTheRelease) {
  platform::Machine().windowsEnhancedAl = 0x04;
  support::DetectMultitasker();
  // Cleared after the detection, so that interrupts issued while probing are not counted as
  // releases.
  platform::ClearInterruptLog();
  support::ReleaseTimeSlice();
  support::ReleaseTimeSlice();
  // Two releases must give two equal calls, so the first one may not use up the detected kind.
  EXPECT_EQ(IssuedCalls(), (std::vector<Call>{{0x2F, 0x1680}, {0x2F, 0x1680}}));
}

// With SHARE found both modes grow by 64: 0 becomes 64 and 2 becomes 66. The DOS 2 row has SHARE
// loaded and still expects false and no interrupt, which shows that the version is looked at
// first.
TEST_F(MultitaskerTest, ShareCheckSetsTheOpenModes) {
  const struct {
    const char* name;
    uint8_t dosMajor;
    bool shareLoaded;
    bool expectShare;
    uint8_t readOnly, readWrite;
    bool expectInt2F;
  } cases[] = {
      {"DOS 2.x never asks", 2, true, false, 0, 2, false},
      {"DOS 3 with SHARE", 3, true, true, 64, 66, true},
      {"DOS 5 without SHARE", 5, false, false, 0, 2, true},
  };
  for (const auto& c : cases) {
    platform::ResetMachine();
    platform::Machine().dosMajor = c.dosMajor;
    platform::Machine().dosMinor = 11;
    platform::Machine().shareLoaded = c.shareLoaded;
    support::ReadDosVersion();
    EXPECT_EQ(support::dosMajorVersion, c.dosMajor) << c.name;
    EXPECT_EQ(support::dosMinorVersion, 11) << c.name;
    // Markers, so that the modes 0 and 2 count only if DetectShare itself writes them.
    support::ReadOnlyOpenMode = 0xEE;
    support::ReadWriteOpenMode = 0xEE;
    // Cleared after ReadDosVersion, which leaves just the interrupts of the share check in the
    // log.
    platform::ClearInterruptLog();
    EXPECT_EQ(support::DetectShare(), c.expectShare) << c.name;
    EXPECT_EQ(support::ReadOnlyOpenMode, c.readOnly) << c.name;
    EXPECT_EQ(support::ReadWriteOpenMode, c.readWrite) << c.name;
    const std::vector<Call> expected =
        c.expectInt2F ? std::vector<Call>{{0x2F, 0x1000}} : std::vector<Call>{};
    EXPECT_EQ(IssuedCalls(), expected) << c.name;
  }
}

// Sets no field at all, so it pins the defaults that ResetMachine leaves: DOS 5, no multitasker
// answering and SHARE loaded.
TEST_F(MultitaskerTest, HostMachineIsPlainDos5) {
  support::ReadDosVersion();
  support::DetectMultitasker();
  EXPECT_EQ(support::dosMajorVersion, 5);
  EXPECT_EQ(support::MultitaskerKind, support::NoMultitasker);
  EXPECT_TRUE(support::DetectShare());
  EXPECT_EQ(support::ReadOnlyOpenMode, 64);
  EXPECT_EQ(support::ReadWriteOpenMode, 66);
}

}  // namespace
