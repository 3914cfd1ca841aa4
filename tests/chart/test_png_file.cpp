// The PNG writer read back by hand: signature, chunks with their CRCs worked out bit by bit,
// the header, and the zlib stream's stored blocks joined again into the filtered rows.
#include <gtest/gtest.h>

#include <string>

#include "PngFile.h"

namespace {

uint32_t BigEndian(const std::string& Bytes, size_t At) {
  uint32_t value = 0;
  for (size_t index = 0; index < 4; ++index) {
    value = (value << 8) | static_cast<uint8_t>(Bytes.at(At + index));
  }
  return value;
}

// Bit by bit, without the writer's table.
uint32_t SlowCrc32(const std::string& Bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char byte : Bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    }
  }
  return ~crc;
}

struct TChunk {
  std::string Type;
  std::string Data;
};

std::vector<TChunk> ChunksOf(const std::string& Png) {
  std::vector<TChunk> chunks;
  size_t at = 8;
  while (at < Png.size()) {
    const uint32_t size = BigEndian(Png, at);
    TChunk chunk{Png.substr(at + 4, 4), Png.substr(at + 8, size)};
    EXPECT_EQ(BigEndian(Png, at + 8 + size), SlowCrc32(chunk.Type + chunk.Data)) << chunk.Type;
    chunks.push_back(std::move(chunk));
    at += 12 + size;
  }
  EXPECT_EQ(at, Png.size());
  return chunks;
}

// The data of a zlib stream made only of stored blocks; fails the test on anything else.
std::string StoredData(const std::string& Zlib) {
  EXPECT_EQ(Zlib.at(0) & 0x0F, 8) << "deflate";
  EXPECT_EQ(((static_cast<uint8_t>(Zlib[0]) << 8) | static_cast<uint8_t>(Zlib[1])) % 31, 0);
  std::string data;
  size_t at = 2;
  for (bool last = false; !last;) {
    const auto header = static_cast<uint8_t>(Zlib.at(at));
    EXPECT_EQ(header & 0x06, 0) << "a stored block";
    last = (header & 1) != 0;
    const size_t size =
        static_cast<uint8_t>(Zlib.at(at + 1)) | static_cast<uint8_t>(Zlib.at(at + 2)) << 8;
    const size_t complement =
        static_cast<uint8_t>(Zlib.at(at + 3)) | static_cast<uint8_t>(Zlib.at(at + 4)) << 8;
    EXPECT_EQ(size ^ 0xFFFF, complement);
    data += Zlib.substr(at + 5, size);
    at += 5 + size;
  }
  uint32_t low = 1;
  uint32_t high = 0;
  for (const char byte : data) {
    low = (low + static_cast<uint8_t>(byte)) % 65521;
    high = (high + low) % 65521;
  }
  EXPECT_EQ(BigEndian(Zlib, at), (high << 16) | low);
  EXPECT_EQ(at + 4, Zlib.size());
  return data;
}

TEST(PngFile, ChecksumsOfTheirKnownVectors) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Adler32("Wikipedia"), 0x11E60398u);
  EXPECT_EQ(Adler32(""), 1u);
  // Long enough that the sums must be reduced on the way.
  const std::string ones(100000, '\xFF');
  uint32_t low = 1;
  uint32_t high = 0;
  for (const char byte : ones) {
    low = (low + static_cast<uint8_t>(byte)) % 65521;
    high = (high + low) % 65521;
  }
  EXPECT_EQ(Adler32(ones), (high << 16) | low);
}

TEST(PngFile, ReadsBackAsTheRowsGiven) {
  // A pixel, a row of a few, and an image whose rows need more than one stored block.
  const struct {
    int Width;
    int Height;
  } cases[] = {{1, 1}, {5, 3}, {300, 200}};
  for (const auto& size : cases) {
    SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
    std::string rgb;
    for (int y = 0; y < size.Height; ++y) {
      for (int x = 0; x < size.Width; ++x) {
        rgb += static_cast<char>(x * 7);
        rgb += static_cast<char>(y * 13);
        rgb += static_cast<char>(x ^ y);
      }
    }
    const std::string png = PngOfRgb(size.Width, size.Height, rgb);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::vector<TChunk> chunks = ChunksOf(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    ASSERT_EQ(chunks[0].Data.size(), 13u);
    EXPECT_EQ(BigEndian(chunks[0].Data, 0), static_cast<uint32_t>(size.Width));
    EXPECT_EQ(BigEndian(chunks[0].Data, 4), static_cast<uint32_t>(size.Height));
    EXPECT_EQ(chunks[0].Data.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
    EXPECT_EQ(chunks[1].Type, "IDAT");
    EXPECT_EQ(chunks[2].Type, "IEND");
    EXPECT_TRUE(chunks[2].Data.empty());
    const std::string rows = StoredData(chunks[1].Data);
    const size_t rowBytes = 3 * static_cast<size_t>(size.Width);
    ASSERT_EQ(rows.size(), (rowBytes + 1) * static_cast<size_t>(size.Height));
    for (int y = 0; y < size.Height; ++y) {
      const size_t at = static_cast<size_t>(y) * (rowBytes + 1);
      EXPECT_EQ(rows[at], '\0') << "row " << y << " unfiltered";
      EXPECT_EQ(rows.substr(at + 1, rowBytes),
                rgb.substr(static_cast<size_t>(y) * rowBytes, rowBytes));
    }
  }
}

}  // namespace
