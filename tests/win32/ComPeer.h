// The Linux peer that plays the serial devices of the Windows tests (com_peer.py): COM1 is its
// control port (one command line out, one answer line back), COM2, COM3, COM4 and COM10 are
// devices it can echo, hold, feed, drain, collect, unplug and plug again.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "MainLoop.h"

// Bytes as the peer's commands write them: two lower-case hex digits each.
inline std::string Hex(const std::string& Bytes) {
  std::string text;
  char digits[3];
  for (const unsigned char byte : Bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Bytes from their hex digits, as the peer answers them.
inline std::string FromHex(const std::string& Digits) {
  std::string bytes;
  for (size_t index = 0; index + 1 < Digits.size(); index += 2) {
    bytes += static_cast<char>(std::stoi(Digits.substr(index, 2), nullptr, 16));
  }
  return bytes;
}

class TPeer {
 public:
  TPeer() {
    FHandle =
        CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("the peer's control port COM1 does not open");
    }
    DCB block{};
    block.DCBlength = sizeof block;
    GetCommState(FHandle, &block);
    block.BaudRate = 9600;
    block.ByteSize = 8;
    block.Parity = NOPARITY;
    block.StopBits = ONESTOPBIT;
    block.fBinary = TRUE;
    SetCommState(FHandle, &block);
    // A read returns what has come, or waits at most 10 ms for a first byte.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 10, 0, 0};
    SetCommTimeouts(FHandle, &timeouts);
  }
  ~TPeer() { CloseHandle(FHandle); }

  // Sends Command and returns the answer, running the main loop meanwhile: the ports under test
  // need it while the peer works.
  std::string Ask(const std::string& Command, TestMainLoop& Loop) {
    using namespace std::chrono_literals;
    const std::string line = Command + "\n";
    DWORD written = 0;
    WriteFile(FHandle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      DWORD read = 0;
      if (ReadFile(FHandle, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        FAnswer.append(buffer, read);
      }
      if (const size_t end = FAnswer.find('\n'); end != std::string::npos) {
        std::string answer = FAnswer.substr(0, end);
        FAnswer.erase(0, end + 1);
        return answer;
      }
      Loop.RunFor(1ms);
    }
    return "no answer to " + Command;
  }

 private:
  HANDLE FHandle;
  std::string FAnswer;
};
