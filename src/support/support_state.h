// Where support's program-wide state lives, and the reset a run starts with.
// The holders stay beside the code that owns them, so that no piece has to
// include a header of every other:
// - settings (run_settings.h): the RunSettings the settings pass fills;
// - statusScreen (message_window.h): what the drawn layout leaves;
// - MultitaskerKind, dosMajorVersion, dosMinorVersion, ReadOnlyOpenMode,
//   ReadWriteOpenMode (multitasker.h): found once at start-up, before the
//   reset, and so not reset by it;
// - the log's header flag (activity_log.cc), the folders told about once
//   (link_refusals.cc, unreadable.cc), the language file's index and the
//   revealed texts (language.cc, hidden_text.cc), the bar (message_window.cc):
//   private to their files.
#pragma once

namespace support {

// Puts the settings, the log's run state and the once-per-run reports back
// to their start values. The language file's index stays loaded, and the
// multitasker, the open modes and the status screen stay as found.
void ResetState();

}  // namespace support
