// The test knobs' one home: every piece of the host layer that a planned
// fault reaches reads it here, so none depends on another for it.
#include "platform/fault_plans.h"

namespace platform {

PlannedFault& PlannedIoFault() {
  static PlannedFault fault;
  return fault;
}

PlannedReadFault& PlannedReadIoFault() {
  static PlannedReadFault fault;
  return fault;
}

}  // namespace platform
