/*
 * Replaces the settings with a fresh RunSettings, so a field added there is reset too, then calls
 * three holders' own resets.
 */
#include "support/support_state.h"

#include "support/activity_log.h"
#include "support/link_refusals.h"
#include "support/run_settings.h"
#include "support/unreadable.h"

namespace support {

void ResetState() {
  settings = RunSettings();
  ResetLinkRefusals();
  ResetUnreadableReports();
  ResetActivityLog();
}

}  // namespace support
