/*
 * Looks up an environment variable by its normalized name; only a to z are upper-cased, and unset
 * and empty variables both give empty text.
 */
#include "support/environment_value.h"

#include "platform/environment.h"
#include "support/text.h"

namespace support {

namespace {

constexpr size_t kEnvNameMax = 31;

}  // namespace

std::string EnvValue(std::string_view name) {
  std::string upper = CutTo(name, kEnvNameMax);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string value;
  if (!platform::HostEnv(upper, &value)) return "";
  return CutTo(value, kShortTextMax);
}

}  // namespace support
