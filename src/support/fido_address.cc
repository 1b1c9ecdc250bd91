#include "support/fido_address.h"

#include "support/text.h"

namespace support {

namespace {

// ParseIntLenient of the text before the first `separator` (0 when there is
// none); `rest` loses everything up to and including that separator.
uint16_t TakeField(std::string_view* rest, char separator) {
  const size_t at = rest->find(separator);
  if (at == std::string_view::npos) return 0;
  const int32_t value = ParseIntLenient(rest->substr(0, at));
  rest->remove_prefix(at + 1);
  return static_cast<uint16_t>(value);
}

// Returns true iff `text` starts with one to five decimal digits of a value
// that fits 16 bits, and takes them off it.
bool TakeDecimal(std::string_view* text) {
  size_t digits = 0;
  uint32_t value = 0;
  while (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9') {
    value = value * 10 + static_cast<uint32_t>((*text)[digits] - '0');
    if (value > 0xFFFF) return false;
    ++digits;
  }
  text->remove_prefix(digits);
  return digits > 0;
}

// Returns true iff `text` starts with `separator`, and takes it off.
bool TakeSeparator(std::string_view* text, char separator) {
  if (text->empty() || text->front() != separator) return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

bool IsAddressWord(std::string_view text) {
  if (text.empty()) return true;
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    if (at + 1 == text.size()) return false;  // "@" without a domain
    text = text.substr(0, at);
  }
  // The zone is optional: "2/3" is net 2, node 3 in zone 0.
  if (text.find(':') != std::string_view::npos) {
    if (!TakeDecimal(&text) || !TakeSeparator(&text, ':')) return false;
  }
  if (!TakeDecimal(&text) || !TakeSeparator(&text, '/') || !TakeDecimal(&text)) return false;
  if (TakeSeparator(&text, '.') && !TakeDecimal(&text)) return false;
  return text.empty();
}

FidoAddress ParseFidoAddress(std::string_view text) {
  FidoAddress address;
  std::string_view rest = text;
  address.zone = TakeField(&rest, ':');
  address.net = TakeField(&rest, '/');
  const size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    address.node = static_cast<uint16_t>(ParseIntLenient(rest.substr(0, dot)));
    address.point = static_cast<uint16_t>(ParseIntLenient(rest.substr(dot + 1)));
  } else {
    address.node = static_cast<uint16_t>(ParseIntLenient(rest));
  }
  return address;
}

std::string FormatFidoAddress(const FidoAddress& address, bool showPoint) {
  // Four numbers and three separators, written in place.
  char text[4 * kIntTextMax + 3];
  size_t used = PutIntText(text, address.zone);
  text[used++] = ':';
  used += PutIntText(text + used, address.net);
  text[used++] = '/';
  used += PutIntText(text + used, address.node);
  if (showPoint) {
    text[used++] = '.';
    used += PutIntText(text + used, address.point);
  }
  return std::string(text, used);
}

}  // namespace support
