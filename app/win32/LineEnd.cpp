#include "ReadingLog.h"

// What Notepad and the other Windows programs write and expect.
std::string_view SystemLineEnd() {
  return "\r\n";
}
