/*
 * Maps bytes to characters and back in one single-byte code page. Bytes 0x80 to 0x9F go through a
 * 32-entry table, and every other byte is its own code point. The UTF-16 and UTF-8 converters both
 * build on CharacterOfByte. System text is kept as it is only when the whole of it passes a strict
 * UTF-8 check.
 */
#include "CodePage.h"

#include <array>

namespace {

// Bytes 0x80 to 0x9F; the rest of the code page is Latin-1, byte value = code point.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr bool InHighControlRange(uint32_t Value) {
  return Value >= 0x80 && Value <= 0x9F;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const TByteString& Bytes) {
  size_t index = 0;
  while (index < Bytes.size()) {
    const auto lead = static_cast<unsigned char>(Bytes[index]);
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only
    // values past U+10FFFF, so they give length 0, as does a stray continuation byte.
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || index + length > Bytes.size()) {
      return false;
    }
    // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2 to 4. For C3 A9: 0xC3 & 0x1F
    // = 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(Bytes[index + next]);
      if ((byte & 0xC0) != 0x80) {
        return false;
      }
      value = value << 6 | (byte & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    index += length;
  }
  return true;
}

}  // namespace

char16_t CharacterOfByte(uint8_t Byte) {
  return InHighControlRange(Byte) ? kHighControlRange[Byte - 0x80] : Byte;
}

std::optional<uint8_t> ByteOfCharacter(char32_t Character) {
  if (Character <= 0xFF && !InHighControlRange(Character)) {
    return static_cast<uint8_t>(Character);
  }
  // Every other character is searched for in the table, which also finds the C1 code points the
  // table holds at their own byte positions.
  for (size_t index = 0; index < kHighControlRange.size(); ++index) {
    if (kHighControlRange[index] == Character) {
      return static_cast<uint8_t>(0x80 + index);
    }
  }
  return std::nullopt;
}

std::u16string TextOfBytes(const TByteString& Bytes) {
  std::u16string text;
  text.reserve(Bytes.size());
  for (const unsigned char byte : Bytes) {
    text += CharacterOfByte(byte);
  }
  return text;
}

std::string Utf8OfBytes(const TByteString& Bytes) {
  std::string text;
  text.reserve(Bytes.size());
  for (const unsigned char byte : Bytes) {
    const char16_t character = CharacterOfByte(byte);
    if (character < 0x80) {
      text += static_cast<char>(character);
    } else if (character < 0x800) {
      text += static_cast<char>(0xC0 | character >> 6);
      text += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | character >> 12);
      text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return text;
}

std::string Utf8OfSystemText(const TByteString& Bytes) {
  // All or nothing: one invalid sequence sends the whole text through the code page.
  return IsUtf8(Bytes) ? Bytes : Utf8OfBytes(Bytes);
}
