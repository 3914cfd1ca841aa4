/*
 * The line end saved CSV files use here: a lone newline.
 */
#include "ReadingLog.h"

std::string_view SystemLineEnd() {
  return "\n";
}
