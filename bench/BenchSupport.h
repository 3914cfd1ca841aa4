// What the benchmarks share: statistics over rounds, the rows of the table that scripts/bench.sh
// prints, the cost of processes as /proc tells it. Pseudo-terminals, scratch directories and
// child processes come from support/.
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
// The echo benchmark fills the contender columns (TwoThread: the minimal program of TComPort's
// design); Ratio holds, for the others, whatever ratio explains their figure.
struct TBenchRow {
  std::string Figure{};
  std::string Value{};
  std::string Bare{};
  std::string TwoThread{};
  std::string LibSerialPort{};
  std::string QSerialPort{};
  std::string Ratio{};
  std::string VersusBestPeer{};
  std::string VersusTwoThread{};
  std::string Target{};
  std::string Met{};
  std::string Notes{};
};
// Tab-separated on stdout, one row per line, for scripts/bench.sh to gather.
void PrintRow(const TBenchRow& Row);
std::string Verdict(bool Met);

// Ends the benchmark with a message on stderr and exit code 1.
[[noreturn]] void Fail(const std::string& Message);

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
