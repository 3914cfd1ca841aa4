// A pseudo-terminal pair standing in for a serial cable: the code under test opens the slave
// path as its port, the test, benchmark or simulator plays the device on the master, which
// never blocks.
#pragma once

#include <chrono>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return FSlavePath; }
  int MasterFd() const { return FMaster; }
  // Raw from now on, so that the line discipline echoes nothing before the program under test
  // has set the port up itself (termios calls on the master act on the slave).
  void MakeRaw();
  // Writes all of Data to the master, waiting while the pty is full.
  void Write(const std::string& Data);
  // Reads from the master until Count bytes came or Timeout passed; returns what came.
  std::string Read(size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // Reads whatever arrives within Quiet after the last byte, up to Timeout in all.
  std::string ReadAvailable(std::chrono::milliseconds Quiet = std::chrono::milliseconds(50));
  // Closing the master hangs up the slave, as pulling a USB adapter does.
  void CloseMaster();

 private:
  int FMaster = -1;
  std::string FSlavePath;
};
