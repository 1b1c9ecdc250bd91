// Multitasker detection, giving up time slices, and the open modes chosen by
// the file-sharing check.
#pragma once

#include <cstdint>

namespace support {

enum MultitaskerKindValue : uint8_t {
  NoMultitasker = 0, DesqView = 1, TopView = 2, Os2 = 3, WindowsEnhanced = 4,
  F400Host = 5, WindowsStandard = 6, TaskSwitcher = 7, MdosPlus = 8, Int15Host = 9,
  DosMajor30 = 10,
};

extern uint8_t MultitaskerKind;    // set once by DetectMultitasker
extern uint8_t dosMajorVersion;    // read once at start-up
extern uint8_t dosMinorVersion;
extern uint8_t ReadOnlyOpenMode;   // 0, or 64 with SHARE
extern uint8_t ReadWriteOpenMode;  // 2, or 66 with SHARE

void ReadDosVersion();
void DetectMultitasker();
void ReleaseTimeSlice();
// Returns whether SHARE is loaded; sets both open modes.
bool DetectShare();

}  // namespace support
