// Turns the counter's byte stream into the text of the display: printable bytes build up a
// reading that overwrites the shown text from the left, a control byte ends the reading.
#pragma once

#include <functional>

#include "ComPort.h"

class TReadingDisplay {
 public:
  // Called after every received byte with the text the display now shows.
  using TCaptionSetter = std::function<void(const TByteString& Caption)>;

  // A reading keeps at most this many characters; the printable bytes after them, up to the
  // next control byte, are dropped. The label shows about fifteen, so a line that never sends a
  // control byte costs bounded memory and bounded work per byte.
  static constexpr size_t kReadingLimit = 256;

  // Called with each reading that a control byte ends and the display takes whole.
  using TReadingHandler = std::function<void(const TByteString& Reading)>;

  explicit TReadingDisplay(TCaptionSetter SetCaption);

  void SetOnReading(TReadingHandler Handler) { FOnReading = std::move(Handler); }

  // Handles Data byte by byte, so how the stream is chunked makes no difference.
  void Receive(const TByteString& Data);

  // Both live for the whole run: a reading cut off by closing the port goes on after reopening.
  const TByteString& ReadingBuffer() const { return FReadingBuffer; }
  const TByteString& DisplayText() const { return FDisplayText; }

 private:
  void ReceiveByte(char Byte);

  TCaptionSetter FSetCaption;
  TReadingHandler FOnReading;
  TByteString FReadingBuffer;
  TByteString FDisplayText;
};
