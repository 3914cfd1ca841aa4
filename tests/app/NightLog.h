// A night's log as --log writes it on Windows, for the chart windows' tests: readings a second
// apart from midnight of 1 May (up to 2,592,000 of them), drifting up 1 Hz every 10 minutes, with
// what goes wrong in one after the 101st row: an echoed code, a clock set back, a line that is no
// row.
#pragma once

#include <cstdio>
#include <string>

inline std::string NightLog(size_t Rows) {
  std::string text;
  for (size_t index = 0; index < Rows; ++index) {
    char row[64];
    std::snprintf(row, sizeof row, "2024-05-%02zuT%02zu:%02zu:%02zu.000+02:00,%zu\r\n",
                  1 + index / 86400, index / 3600 % 24, index / 60 % 60, index % 60,
                  7030000 + index % 13 + index / 600);
    text += row;
    if (index == 100) {
      text += "2024-05-01T00:01:40.500+02:00,D0P090010\r\n";
      text += "2024-05-01T00:00:00.000+02:00,7030000\r\n";
      text += "garbage\r\n";
    }
  }
  return text;
}
