#include "PngFile.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t crc = index;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    table[index] = crc;
  }
  return table;
}();

// A stored block holds at most this many bytes.
constexpr size_t kStoredBlock = 65535;

void AppendBigEndian(std::string& Out, uint32_t Value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    Out += static_cast<char>((Value >> shift) & 0xFF);
  }
}

void AppendChunk(std::string& Out, std::string_view Type, std::string_view Data) {
  AppendBigEndian(Out, static_cast<uint32_t>(Data.size()));
  const size_t typeAt = Out.size();
  Out += Type;
  Out += Data;
  AppendBigEndian(Out, Crc32(std::string_view(Out).substr(typeAt)));
}

std::string ZlibStored(std::string_view Data) {
  // Deflate without a preset dictionary, 32 KiB window; the check bits make 0x7801 a multiple
  // of 31.
  std::string out("\x78\x01", 2);
  size_t at = 0;
  do {
    const size_t size = std::min(kStoredBlock, Data.size() - at);
    const bool last = at + size == Data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(size & 0xFF);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(~size & 0xFF);
    out += static_cast<char>((~size >> 8) & 0xFF);
    out += Data.substr(at, size);
    at += size;
  } while (at < Data.size());
  AppendBigEndian(out, Adler32(Data));
  return out;
}

}  // namespace

uint32_t Crc32(std::string_view Bytes, uint32_t Crc) {
  Crc = ~Crc;
  for (const char byte : Bytes) {
    Crc = kCrcTable[(Crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (Crc >> 8);
  }
  return ~Crc;
}

uint32_t Adler32(std::string_view Bytes) {
  constexpr uint32_t kModulus = 65521;
  // 5552 bytes are the most that cannot overflow the sums before the modulus is taken.
  constexpr size_t kRun = 5552;
  uint32_t low = 1;
  uint32_t high = 0;
  for (size_t at = 0; at < Bytes.size(); at += kRun) {
    for (const char byte : Bytes.substr(at, kRun)) {
      low += static_cast<uint8_t>(byte);
      high += low;
    }
    low %= kModulus;
    high %= kModulus;
  }
  return (high << 16) | low;
}

std::string PngOfRgb(int Width, int Height, std::string_view Rgb) {
  const size_t rowBytes = 3 * static_cast<size_t>(Width);
  // Each row after its filter byte, 0: no filter.
  std::string rows;
  rows.reserve((rowBytes + 1) * static_cast<size_t>(Height));
  for (int row = 0; row < Height; ++row) {
    rows += '\0';
    rows += Rgb.substr(static_cast<size_t>(row) * rowBytes, rowBytes);
  }
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(Width));
  AppendBigEndian(header, static_cast<uint32_t>(Height));
  // Bit depth 8, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", ZlibStored(rows));
  AppendChunk(png, "IEND", {});
  return png;
}
