/*
 * Shifts a text by one byte inside its own buffer, which needs length + 1 bytes; the ranges
 * overlap, hence memmove.
 */
#include "support/record_text.h"

#include <cstring>

namespace support {

void AsciizToShort(uint8_t* buffer) {
  size_t length = 0;
  while (length < 255 && buffer[length] != 0) ++length;
  std::memmove(buffer + 1, buffer, length);
  // Stored after the move, because it overwrites the first character.
  buffer[0] = static_cast<uint8_t>(length);
}

void ShortToAsciiz(uint8_t* buffer) {
  const size_t length = buffer[0];
  std::memmove(buffer, buffer + 1, length);
  buffer[length] = 0;
}

}  // namespace support
