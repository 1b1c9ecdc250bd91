#include "support/io_check.h"

#include "platform/fatal.h"

void CheckIo(bool ok, const int& error) {
  if (!ok) platform::RunTimeError(error);
}
