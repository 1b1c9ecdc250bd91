/*
 * Puts the shared hostFacts back to its default-constructed value.
 */
#include "platform/platform_state.h"

#include "platform/files_internal.h"

namespace platform {

// Assigning a whole new object leaves no field to list here.
void ResetState() { hostFacts = HostFacts(); }

}  // namespace platform
