#include "support/io_check.h"

#include "platform/fatal.h"

namespace support {

void CheckIo(bool ok, const int& error) {
  if (!ok) platform::RunTimeError(error);
}

}  // namespace support
