// The parts of the Linux serial device that discovery and tests reach: the device with its
// holders looked for where a TLinuxSystem says, the probe, and the driver's error counters.
#pragma once

#include <linux/serial.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PortHolders_linux.h"
#include "platform/SerialDevice.h"

std::unique_ptr<TSerialDevice> CreateLinuxSerialDevice(TLinuxSystem System);

// Whether Name would open now (0), else the error its Open would give: the checks and the
// exclusive open of the device's Open, undone at once, with OpenDevices gathered once for a whole
// listing. Takes no lock file, and opens nothing when the port is found held.
int ProbeOpen(const std::string& Name, const TLinuxSystem& System, const TOpenDevices& OpenDevices);

// The LineError flags for what the driver counted between two samples of its counters. Parity
// errors count only while parity checking is on.
uint32_t LineErrorsBetween(const serial_icounter_struct& Before,
                           const serial_icounter_struct& After, bool ParityChecked);

// Err when the driver counted a line error of LineErrorsBetween other than a break.
uint32_t ErrorEvents(const serial_icounter_struct& Before, const serial_icounter_struct& After,
                     bool ParityChecked);
// The modem-line change events for what the driver counted between two samples.
uint32_t ModemLineEvents(const serial_icounter_struct& Before, const serial_icounter_struct& After);
