// The parts of the Linux serial device that tests reach: the device with its holders looked for
// where a TLinuxSystem says, and the driver's error counters.
#pragma once

#include <linux/serial.h>

#include <cstdint>
#include <memory>
#include <string>

#include "linux/PortHolders.h"
#include "platform/SerialDevice.h"

std::unique_ptr<TSerialDevice> CreateLinuxSerialDevice(TLinuxSystem System);

// The LineError flags for what the driver counted between two samples of its counters. Parity
// errors count only while parity checking is on.
uint32_t LineErrorsBetween(const serial_icounter_struct& Before,
                           const serial_icounter_struct& After, bool ParityChecked);

// Err when the driver counted a line error of LineErrorsBetween other than a break.
uint32_t ErrorEvents(const serial_icounter_struct& Before, const serial_icounter_struct& After,
                     bool ParityChecked);
// The modem-line change events for what the driver counted between two samples.
uint32_t ModemLineEvents(const serial_icounter_struct& Before, const serial_icounter_struct& After);
