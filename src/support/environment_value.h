// The environment as the program reads it: names upper-cased and cut as DOS
// keeps them.
#pragma once

#include <string>
#include <string_view>

namespace support {

// The value (at most 255 characters) of the variable named `name` upper-cased
// and cut to 31 characters; empty when it is not set.
std::string EnvValue(std::string_view name);

}  // namespace support
