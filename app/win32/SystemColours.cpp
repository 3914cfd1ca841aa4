/*
 * Splits the system colour at Index into TRgb's red, green and blue.
 */
#include <windows.h>

#include "SystemColours.h"

TRgb SystemColour(int Index) {
  const COLORREF colour = GetSysColor(Index);
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}
