// The log reader on any bytes: never a crash, the same series however the file is cut into
// pieces, every row accounted for by the series, and its times never going back.
#include <string_view>

#include "FuzzInput.h"
#include "LogReader.h"

namespace {

struct TRead {
  TReadingSeries Series;
  TLogParser Parser{Series};
};

// Reads File in pieces of PieceSize bytes.
void Read(TRead& Into, std::string_view File, size_t PieceSize) {
  for (size_t at = 0; at < File.size(); at += PieceSize) {
    Into.Parser.Feed(File.substr(at, PieceSize));
  }
  Into.Parser.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput input(Data, Size);
  const size_t pieceSize = 1 + input.Byte() % 64;
  const std::string_view file(reinterpret_cast<const char*>(Data), Size);
  TRead whole;
  TRead pieces;
  Read(whole, file, file.size() + 1);
  Read(pieces, file, pieceSize);
  const TLogCounts& counts = whole.Parser.Counts();
  FUZZ_CHECK(counts.Rows == pieces.Parser.Counts().Rows);
  FUZZ_CHECK(counts.NotRows == pieces.Parser.Counts().NotRows);
  FUZZ_CHECK(counts.TimesBack == pieces.Parser.Counts().TimesBack);
  FUZZ_CHECK(whole.Series.Times() == pieces.Series.Times());
  FUZZ_CHECK(whole.Series.Offsets() == pieces.Series.Offsets());
  FUZZ_CHECK(whole.Series.Count() + whole.Series.NotANumberCount() +
                 whole.Series.OtherScaleCount() ==
             counts.Rows);
  for (size_t index = 1; index < whole.Series.Count(); ++index) {
    FUZZ_CHECK(whole.Series.Seconds(index) >= whole.Series.Seconds(index - 1));
  }
  FUZZ_CHECK(whole.Parser.SeriesStart().has_value() == pieces.Parser.SeriesStart().has_value());
  return 0;
}
