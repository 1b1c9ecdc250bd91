#include "platform/dos_names.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace platform {

namespace {

// Unicode code points of the code page 437 bytes 128..255.
constexpr uint16_t kHighCodePoints[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// Upper-case forms of the bytes 128..165 (the code page's country table).
constexpr uint8_t kUpperHigh[38] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
};

// Lower-case forms of the bytes 128..165.
constexpr uint8_t kLowerHigh[38] = {
    0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
    0x8D, 0x84, 0x86, 0x82, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x94,
    0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4,
};

// The UTF-8 bytes of every code page 437 byte, built once at compile time.
struct Utf8Forms {
  char bytes[256][4] = {};
  uint8_t length[256] = {};
};

constexpr uint32_t CodePointOf(unsigned c) { return c < 128 ? c : kHighCodePoints[c - 128]; }

constexpr Utf8Forms MakeUtf8Forms() {
  Utf8Forms forms;
  for (unsigned c = 0; c < 256; ++c) {
    uint32_t cp = CodePointOf(c);
    char* out = forms.bytes[c];
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      forms.length[c] = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      forms.length[c] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      forms.length[c] = 3;
    }
  }
  return forms;
}

constexpr Utf8Forms kUtf8Forms = MakeUtf8Forms();

// The characters that no DOS file name may hold (besides blanks, control
// characters and the dot that separates the extension).
constexpr std::string_view kForbiddenNameChars = "/\\:*?\"<>|+,;=[].";

// Which bytes may stand in an 8.3 name, as a table: every listed entry's
// name is checked.
constexpr std::array<bool, 256> MakeNameChars() {
  std::array<bool, 256> allowed{};
  for (unsigned c = 33; c < 256; ++c) allowed[c] = c != 127;
  for (char c : kForbiddenNameChars) allowed[static_cast<uint8_t>(c)] = false;
  return allowed;
}
constexpr std::array<bool, 256> kNameChars = MakeNameChars();

bool IsNameChar(uint8_t c) { return kNameChars[c]; }

// Fills `out` with the 11-character form of a name or pattern: 8 name and 3
// extension characters padded with blanks, "*" turned into "?" up to the end
// of its field, characters past a field's width ignored.
void ToFieldForm(std::string_view text, char out[11]) {
  for (int i = 0; i < 11; ++i) out[i] = ' ';
  size_t dot = text.find('.');
  std::string_view name = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto fill = [](std::string_view field, char* dest, size_t width) {
    for (size_t i = 0; i < field.size() && i < width; ++i) {
      if (field[i] == '*') {
        for (size_t j = i; j < width; ++j) dest[j] = '?';
        return;
      }
      dest[i] = field[i];
    }
  };
  fill(name, out, 8);
  fill(ext, out + 8, 3);
}

}  // namespace

bool IsValid83Name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base) {
    if (!IsNameChar(static_cast<uint8_t>(c))) return false;
  }
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return false;
  for (char c : ext) {
    if (!IsNameChar(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

DosPatternForm MakeDosPatternForm(std::string_view pattern) {
  DosPatternForm form;
  ToFieldForm(pattern, form.fields);
  form.anyName = std::all_of(std::begin(form.fields), std::end(form.fields),
                             [](char c) { return c == '?'; });
  return form;
}

bool MatchesDosPatternForm(const DosPatternForm& form, std::string_view name) {
  if (form.anyName) return true;
  char have[11];
  ToFieldForm(name, have);
  for (int i = 0; i < 11; ++i) {
    if (form.fields[i] == '?') continue;
    if (DosUpperChar(static_cast<uint8_t>(form.fields[i])) !=
        DosUpperChar(static_cast<uint8_t>(have[i]))) {
      return false;
    }
  }
  return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  return MatchesDosPatternForm(MakeDosPatternForm(pattern), name);
}

std::string_view WithoutEmptyExtension(std::string_view name) {
  if (name.size() < 2 || name.back() != '.') return name;
  std::string_view base = name.substr(0, name.size() - 1);
  if (base.find('.') != std::string_view::npos || !IsValid83Name(base)) return name;
  return base;
}

bool HasWildcards(std::string_view pattern) {
  for (char c : pattern) {
    if (c == '*' || c == '?') return true;
  }
  return false;
}

uint8_t DosUpperChar(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 128 && c <= 165) return kUpperHigh[c - 128];
  return c;
}

std::string DosUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(DosUpperChar(static_cast<uint8_t>(c)));
  return out;
}

uint8_t DosLowerChar(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 128 && c <= 165) return kLowerHigh[c - 128];
  return c;
}

std::string DosLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(DosLowerChar(static_cast<uint8_t>(c)));
  return out;
}

std::string_view Cp437CharUtf8(uint8_t c) {
  return std::string_view(kUtf8Forms.bytes[c], kUtf8Forms.length[c]);
}

void AppendCp437AsUtf8(std::string* out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // The bytes below 128 are their own form: a run of them is copied at once.
    size_t run = i;
    while (run < text.size() && static_cast<uint8_t>(text[run]) < 0x80) ++run;
    out->append(text.data() + i, run - i);
    if (run == text.size()) break;
    *out += Cp437CharUtf8(static_cast<uint8_t>(text[run]));
    i = run + 1;
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCp437AsUtf8(&out, text);
  return out;
}

namespace {

// The UTF-8 sequence that starts at text[i]: true with its code point in
// `*cp` when it is valid (no overlong form, no surrogate, nothing past
// U+10FFFF). `*length` is how many bytes it takes, also when it is not: a
// sequence cut short (by the end or by a byte that does not continue it) is
// one bad character, and a byte that starts none is one by itself.
bool DecodeUtf8(std::string_view text, size_t i, uint32_t* cp, size_t* length) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  size_t wanted = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    wanted = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    wanted = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    wanted = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    wanted = 4;
    value = lead & 0x07;
  }
  size_t k = 1;
  while (k < wanted && i + k < text.size() &&
         (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80) {
    value = (value << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    ++k;
  }
  *length = k;
  *cp = value;
  return wanted != 0 && k == wanted && !(wanted == 2 && value < 0x80) &&
         !(wanted == 3 && value < 0x800) && !(wanted == 4 && (value < 0x10000 || value > 0x10FFFF)) &&
         !(value >= 0xD800 && value <= 0xDFFF);
}

// The code page 437 byte of the code point `cp`; false when it has none.
bool Cp437ByteOf(uint32_t cp, char* byte) {
  if (cp < 0x80) {
    *byte = static_cast<char>(cp);
    return true;
  }
  for (int k = 0; k < 128; ++k) {
    if (kHighCodePoints[k] == cp) {
      *byte = static_cast<char>(128 + k);
      return true;
    }
  }
  return false;
}

// Control characters: below 32, 127 and the C1 range.
bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

bool Utf8ToCp437(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t length = 0;
    char byte = 0;
    if (!DecodeUtf8(text, i, &cp, &length) || !Cp437ByteOf(cp, &byte)) return false;
    out->push_back(byte);
    i += length;
  }
  return true;
}

std::string Utf8ToCp437Shown(std::string_view text) {
  std::string shown;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t length = 0;
    char byte = 0;
    const bool valid = DecodeUtf8(text, i, &cp, &length);
    shown += valid && cp >= 0x20 && cp != 0x7F && Cp437ByteOf(cp, &byte) ? byte : '?';
    i += length;
  }
  return shown;
}

std::string Utf8Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t length = 0;
    if (DecodeUtf8(text, i, &cp, &length) && !IsControl(cp)) {
      shown.append(text.substr(i, length));
    } else {
      shown += '?';
    }
    i += length;
  }
  return shown;
}

}  // namespace platform
