// What the benchmarks share: statistics over rounds, the rows of the table that scripts/bench.sh
// prints, pseudo-terminal pairs, child processes and their cost as /proc tells it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point Start);
// The median time of Rounds runs of Work, in milliseconds.
double MedianMilliseconds(int Rounds, const std::function<void()>& Work);

// Nearest-rank percentile (Fraction 0.5 is the median); Values must not be empty.
double Percentile(std::vector<double> Values, double Fraction);
double Median(const std::vector<double>& Values);
// "lowest..highest" of Values with the given decimals: how much the rounds disagreed.
std::string Spread(const std::vector<double>& Values, int Decimals);
std::string Fixed(double Value, int Decimals);

// One line of the table. Empty fields print as "-". Met is "yes", "NO" or empty (no target).
// The echo benchmark fills the contender columns; Ratio holds, for the others, whatever ratio
// explains their figure.
struct TBenchRow {
  std::string Figure{};
  std::string Value{};
  std::string Bare{};
  std::string LibSerialPort{};
  std::string QSerialPort{};
  std::string Ratio{};
  std::string VersusBestPeer{};
  std::string Target{};
  std::string Met{};
  std::string Notes{};
};
// Tab-separated on stdout, one row per line, for scripts/bench.sh to gather.
void PrintRow(const TBenchRow& Row);
std::string Verdict(bool Met);

// Ends the benchmark with a message on stderr and exit code 1.
[[noreturn]] void Fail(const std::string& Message);

// A pseudo-terminal pair in raw mode: the program under test opens SlavePath, the benchmark
// plays the device on the master.
class TPtyLink {
 public:
  TPtyLink();
  ~TPtyLink();
  TPtyLink(const TPtyLink&) = delete;
  TPtyLink& operator=(const TPtyLink&) = delete;

  int Master() const { return FMaster; }
  const std::string& SlavePath() const { return FSlavePath; }

 private:
  int FMaster = -1;
  std::string FSlavePath;
};

// A fresh directory under the temporary directory, removed with all it holds.
class TScratchDirectory {
 public:
  TScratchDirectory();
  ~TScratchDirectory();
  TScratchDirectory(const TScratchDirectory&) = delete;
  TScratchDirectory& operator=(const TScratchDirectory&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// A program started with arguments; it is sent SIGTERM and reaped when destroyed, if
// Stop was not called first. With CaptureOutput its standard output comes to ReadLine.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& Arguments,
                  const std::vector<std::string>& ExtraEnvironment = {},
                  bool CaptureOutput = false);
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  pid_t Pid() const { return FPid; }
  // The next line the program prints, without its newline; fails the benchmark when none comes
  // within TimeoutSeconds.
  std::string ReadLine(double TimeoutSeconds);
  // Sends SIGTERM, waits, and returns the exit code (128 + signal if a signal ended it).
  int Stop();

 private:
  pid_t FPid = -1;
  int FOutput = -1;
  std::string FPending;
};

// CPU time and context switches of a whole process, summed over its threads.
struct TProcessCost {
  double CpuSeconds = 0;
  long Voluntary = 0;
  long Involuntary = 0;
};
TProcessCost CostOf(pid_t Pid);
// The same for one thread of it (the main thread's id is the process id).
TProcessCost CostOfThread(pid_t Pid, pid_t Thread);
// The process's resident memory, in KiB.
long ResidentKibibytes(pid_t Pid);
TProcessCost operator-(const TProcessCost& After, const TProcessCost& Before);
