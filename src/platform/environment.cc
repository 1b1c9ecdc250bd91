/*
 * Copies one environment variable into a string, telling unset from empty.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

bool HostEnv(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  // When unset, `*value` keeps its old content.
  if (found == nullptr) return false;
  *value = found;
  return true;
}

}  // namespace platform
