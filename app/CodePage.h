// The single-byte code page the panel shows serial bytes in and turns typed characters into:
// Windows-1252. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 code
// points of the same value, so every byte is exactly one character and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ComPort.h"

char16_t CharacterOfByte(uint8_t Byte);
// The byte that stands for Character, or nothing when the code page has no byte for it.
std::optional<uint8_t> ByteOfCharacter(char32_t Character);
// One character per byte, never merging or dropping any.
std::u16string TextOfBytes(const TByteString& Bytes);
// The same characters in UTF-8.
std::string Utf8OfBytes(const TByteString& Bytes);
// Text the system hands over as bytes (port names, its messages) in UTF-8: the bytes as they
// are where they are UTF-8 already, else one code-page character per byte. Port names in the
// list and in the boxes all follow this one rule.
std::string Utf8OfSystemText(const TByteString& Bytes);
