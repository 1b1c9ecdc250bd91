// The process environment, as DOS programs see theirs.
#pragma once

#include <string>

namespace platform {

// Returns true and the value of the variable named exactly `name`, or false
// when it is not set.
bool HostEnv(const std::string& name, std::string* value);

}  // namespace platform
