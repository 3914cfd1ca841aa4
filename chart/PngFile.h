// A PNG file of 24-bit RGB pixels without an image library: the zlib stream holds the rows in
// stored (uncompressed) deflate blocks, which any PNG reader takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The CRC-32 of PNG chunks (and zip), and zlib's Adler-32.
uint32_t Crc32(std::string_view Bytes, uint32_t Crc = 0);
uint32_t Adler32(std::string_view Bytes);

// Rgb holds Height rows, top first, of Width pixels of three bytes (red, green, blue).
std::string PngOfRgb(int Width, int Height, std::string_view Rgb);
