/*
 * Timing, nearest-rank statistics, tab-separated table rows and /proc readings of process cost for
 * the benchmarks. MedianMilliseconds times Work once per round and hands the times to Median,
 * which is Percentile at 0.5. CostOf walks /proc/PID/task and sums every thread's entry through
 * AddTaskCost, while CostOfThread reads one thread the same way. Subtracting an earlier cost from
 * a later one gives the cost of the work in between. Fail ends the process when the task directory
 * or VmRSS cannot be read.
 */
#include "BenchSupport.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

double Percentile(std::vector<double> Values, double Fraction) {
  std::sort(Values.begin(), Values.end());
  // Nearest rank: with 4 values and Fraction 0.5 the rank is 2 and the index 1, the second
  // smallest; Fraction 0 gives rank 0, which maps to index 0.
  const double rank = std::ceil(Fraction * static_cast<double>(Values.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  // The min keeps a Fraction above 1 on the largest value.
  return Values[std::min(index, Values.size() - 1)];
}

double Median(const std::vector<double>& Values) {
  return Percentile(Values, 0.5);
}

double MedianMilliseconds(int Rounds, const std::function<void()>& Work) {
  std::vector<double> times;
  for (int round = 0; round < Rounds; ++round) {
    const auto start = TClock::now();
    Work();
    times.push_back(SecondsSince(start) * 1e3);
  }
  return Median(times);
}

std::string Fixed(double Value, int Decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
  return text;
}

std::string Spread(const std::vector<double>& Values, int Decimals) {
  const auto [low, high] = std::minmax_element(Values.begin(), Values.end());
  return Fixed(*low, Decimals) + ".." + Fixed(*high, Decimals);
}

void PrintRow(const TBenchRow& Row) {
  const std::string* fields[] = {
      &Row.Figure,          &Row.Value,       &Row.Bare,  &Row.TwoThread,
      &Row.LibSerialPort,   &Row.QSerialPort, &Row.Ratio, &Row.VersusBestPeer,
      &Row.VersusTwoThread, &Row.Target,      &Row.Met,   &Row.Notes};
  std::string line;
  for (const std::string* text : fields) {
    if (!line.empty()) {
      line += '\t';
    }
    // Empty fields print "-", so every line has twelve tab-separated fields for the script to
    // split.
    line += text->empty() ? std::string("-") : *text;
  }
  std::printf("%s\n", line.c_str());
  // Flushing sends each row to a pipe as soon as it is printed, not when the buffer fills.
  std::fflush(stdout);
}

std::string Verdict(bool Met) {
  return Met ? "yes" : "NO";
}

void Fail(const std::string& Message) {
  std::fprintf(stderr, "bench: %s\n", Message.c_str());
  std::exit(1);
}

namespace {

void AddTaskCost(const std::string& Task, TProcessCost& Cost) {
  // schedstat's first field is the time on a CPU in nanoseconds, finer than stat's ticks.
  std::ifstream schedstat(Task + "/schedstat");
  double nanoseconds = 0;
  // An unreadable schedstat leaves CpuSeconds unchanged rather than failing.
  if (schedstat >> nanoseconds) {
    Cost.CpuSeconds += nanoseconds / 1e9;
  }
  std::ifstream status(Task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    // A line whose second field is not a number leaves value at 0, and only the two switch
    // counters are kept.
    fields >> key >> value;
    if (key == "voluntary_ctxt_switches:") {
      Cost.Voluntary += value;
    } else if (key == "nonvoluntary_ctxt_switches:") {
      Cost.Involuntary += value;
    }
  }
}

}  // namespace

TProcessCost CostOf(pid_t Pid) {
  TProcessCost cost;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) {
    Fail("cannot read " + tasks);
  }
  while (const dirent* entry = readdir(directory)) {
    // Skips "." and "..", leaving the per-thread entries.
    if (entry->d_name[0] != '.') {
      AddTaskCost(tasks + "/" + entry->d_name, cost);
    }
  }
  closedir(directory);
  return cost;
}

TProcessCost CostOfThread(pid_t Pid, pid_t Thread) {
  TProcessCost cost;
  AddTaskCost("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Thread), cost);
  return cost;
}

long ResidentKibibytes(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // Six characters skip "VmRSS:"; stol skips the spaces and stops before " kB".
      return std::stol(line.substr(6));
    }
  }
  Fail("no VmRSS for process " + std::to_string(Pid));
}

TProcessCost operator-(const TProcessCost& After, const TProcessCost& Before) {
  return {After.CpuSeconds - Before.CpuSeconds, After.Voluntary - Before.Voluntary,
          After.Involuntary - Before.Involuntary};
}
