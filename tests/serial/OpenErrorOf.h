// What a port's Open says when it fails.
#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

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

struct TOpenFailure {
  std::string Name;
  std::string Reason;
};

// Opens each name in turn on one port: each Open fails with its reason and leaves it closed.
inline void ExpectOpenFailures(std::initializer_list<TOpenFailure> Failures) {
  TComPort port;
  for (const TOpenFailure& failure : Failures) {
    SCOPED_TRACE(failure.Name);
    port.SetPort(failure.Name);
    EXPECT_EQ(OpenErrorOf(port), "TCOMPORT : cannot open " + failure.Name + "\r" + failure.Reason);
    EXPECT_FALSE(port.Active());
  }
}
