/*
 * Checks the code page that maps bytes to characters. Each of the 256 bytes maps to its own
 * character, and that character maps back to the byte. The test follows the Windows-1252 table and
 * keeps the bytes it leaves undefined as the C1 controls with the same number. It also checks
 * characters that have no byte, and system text, which is kept where it is valid UTF-8 and
 * otherwise re-encoded one character per byte.
 */
#include <gtest/gtest.h>

#include <set>

#include "CodePage.h"

namespace {

TEST(CodePage, EveryByteIsOneCharacterAndBack) {
  std::set<char16_t> characters;
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    const char16_t character = CharacterOfByte(byte);
    characters.insert(character);
    // The per-byte check proves that ByteOfCharacter undoes CharacterOfByte, and the set size
    // below proves that no two bytes share a character.
    EXPECT_EQ(ByteOfCharacter(character), byte) << "byte " << value;
  }
  EXPECT_EQ(characters.size(), 256u);
}

TEST(CodePage, Windows1252Characters) {
  const struct {
    uint8_t Byte;
    char16_t Character;
  } cases[] = {
      {0x00, u'\0'},  {0x0D, u'\r'},  {0x41, u'A'},   {0x7F, 0x007F}, {0x80, u'€'}, {0x81, 0x0081},
      {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x85, u'…'}, {0x99, u'™'},
      {0x9F, u'Ÿ'},   {0xA0, 0x00A0}, {0xE9, u'é'},   {0xFF, u'ÿ'},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(CharacterOfByte(testCase.Byte), testCase.Character) << "byte " << int(testCase.Byte);
  }
}

TEST(CodePage, CharactersWithoutAByte) {
  // U+0080 has no byte because byte 0x80 is taken by €; the char32_t values show that characters
  // beyond U+FFFF are refused as well.
  for (const char32_t character :
       {U'\u0080', U'\u0084', U'\u0100', U'\u20AD', U'\uFFFD', U'\U0001F600'}) {
    EXPECT_EQ(ByteOfCharacter(character), std::nullopt) << "U+" << std::hex << int(character);
  }
}

TEST(CodePage, TextOfBytesKeepsEveryByte) {
  // The explicit length keeps the embedded NUL; the UTF-8 pair C3 A9 is not joined into é but read
  // as Ã and ©.
  const TByteString bytes("a\0\x80\xC3\xA9z", 6);
  EXPECT_EQ(TextOfBytes(bytes), (std::u16string{u'a', u'\0', u'€', u'Ã', u'©', u'z'}));
}

TEST(CodePage, SystemTextIsUtf8WhereItIsElseACharacterPerByte) {
  const struct {
    TByteString Bytes;
    std::string Text;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"tty\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80", "tty\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Not UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
      {"tty\xe9", "tty\xc3\xa9"},
      {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a"},
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},
  };
  // Invalid input is re-encoded as a whole, not just at the bad byte: the cut sequence E2 82
  // becomes â (C3 A2) followed by ‚ (E2 80 9A).
  for (const auto& testCase : cases) {
    EXPECT_EQ(Utf8OfSystemText(testCase.Bytes), testCase.Text) << testCase.Bytes;
  }
}

}  // namespace
