#include "ReadingDisplay.h"

TReadingDisplay::TReadingDisplay(TCaptionSetter SetCaption) : FSetCaption(std::move(SetCaption)) {}

void TReadingDisplay::Receive(const TByteString& Data) {
  for (const char byte : Data) {
    ReceiveByte(byte);
  }
}

void TReadingDisplay::ReceiveByte(char Byte) {
  if (static_cast<unsigned char>(Byte) > 31) {
    if (FReadingBuffer.size() == kReadingLimit) {
      FSetCaption(FDisplayText);
      return;
    }
    FReadingBuffer += Byte;
    if (FReadingBuffer.size() < FDisplayText.size()) {
      // The new characters overwrite the old reading from the left; the rest of it stays.
      FDisplayText.replace(0, FReadingBuffer.size(), FReadingBuffer);
    } else {
      FDisplayText = FReadingBuffer;
    }
  } else {
    // Only a reading of two or more characters replaces the display.
    if (FReadingBuffer.size() > 1) {
      FDisplayText = FReadingBuffer;
      if (FOnReading) {
        FOnReading(FReadingBuffer);
      }
    }
    FReadingBuffer.clear();
  }
  FSetCaption(FDisplayText);
}
