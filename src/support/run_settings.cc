// The run-wide settings; ResetRunState puts them back to their start values.
#include "support/run_settings.h"

namespace support {

RunSettings settings;

}  // namespace support
