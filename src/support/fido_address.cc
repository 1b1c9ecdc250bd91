#include "support/fido_address.h"

#include "support/text.h"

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

}  // namespace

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
