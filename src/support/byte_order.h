// Little-endian numbers in byte buffers, one byte at a time: the stored
// message header, the language file and its compiler all keep their numbers
// low byte first, and never cast a struct over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

inline uint16_t GetLe16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

inline uint32_t GetLe32(const uint8_t* in) {
  return GetLe16(in) | static_cast<uint32_t>(GetLe16(in + 2)) << 16;
}

inline void PutLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(uint8_t* out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value & 0xFFFF));
  PutLe16(out + 2, static_cast<uint16_t>(value >> 16));
}

// The same over the bytes of a file held as text, at byte `at`.
// REQUIRES: the number lies within `bytes`.
inline uint16_t GetLe16(std::string_view bytes, size_t at) {
  return GetLe16(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

inline uint32_t GetLe32(std::string_view bytes, size_t at) {
  return GetLe32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

// Appends the number to `out`.
inline void AppendLe16(std::string* out, uint16_t value) {
  uint8_t bytes[2];
  PutLe16(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline void AppendLe32(std::string* out, uint32_t value) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace support
