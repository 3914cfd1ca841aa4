// What a port's Open says when it fails.
#pragma once

#include <string>

#include "ComPort.h"

// The message of the EComError that Port.Open raises; "(opened)" when it opens.
inline std::string OpenErrorOf(TComPort& Port) {
  try {
    Port.Open();
  } catch (const EComError& error) {
    return error.what();
  }
  return "(opened)";
}
