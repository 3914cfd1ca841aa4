#include "SystemColours.h"

// Windows' standard values: the desktop has no such colours of its own.
TRgb SystemColour(int Index) {
  switch (Index) {
    case SystemColourIndex::WindowText:
      return {0, 0, 0};
    case SystemColourIndex::GrayText:
      return {128, 128, 128};
    case SystemColourIndex::ButtonHighlight:
      return {255, 255, 255};
    case SystemColourIndex::GradientActiveCaption:
      return {166, 202, 240};
    default:
      return {0, 0, 0};
  }
}
