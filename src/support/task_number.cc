#include "support/task_number.h"

#include <cstdint>

#include "platform/dos_names.h"
#include "support/environment_value.h"
#include "support/text.h"

namespace support {

std::string TaskExtension() {
  const std::string text = EnvValue("TASK");
  const int16_t value = static_cast<int16_t>(ParseIntLenient(text));
  if (value < 1 || value > 255) return "";
  // The text goes into a file name as it stands only when it is one valid
  // extension; anything else (a path, a dot, a blank) is replaced by the number.
  if (platform::IsValid83Name("A." + text)) return text;
  return IntToText(value);
}

}  // namespace support
