// What waking a thread on another CPU costs the machine while a benchmark runs. On this kind of
// virtual machine such a wake-up costs the waker some tens of microseconds, and in some spells
// milliseconds; a panel run in such a spell costs the panel and its X server several times
// what the runs beside it cost, so the benchmark reports the probe's figure beside each run.
#pragma once

#include <thread>
#include <vector>

class TWakeProbe {
 public:
  // Two threads on the first two CPUs the process may use wake each other every 50 ms until
  // Stop. With one CPU there is nothing to measure and the share stays 0.
  TWakeProbe();
  ~TWakeProbe();
  TWakeProbe(const TWakeProbe&) = delete;
  TWakeProbe& operator=(const TWakeProbe&) = delete;

  void Stop();
  // After Stop: the share of the wake-ups, in percent, that cost the waker over 1 ms of CPU.
  double SlowSharePercent() const;

 private:
  void Wake(int Cpu);
  void Answer(int Cpu);

  int FStop = -1;
  int FToAnswerer = -1;
  int FToWaker = -1;
  bool FStopped = false;
  std::vector<double> FWakeSeconds;
  std::thread FWaker;
  std::thread FAnswerer;
};
