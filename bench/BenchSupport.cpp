#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

double Percentile(std::vector<double> Values, double Fraction) {
  std::sort(Values.begin(), Values.end());
  const double rank = std::ceil(Fraction * static_cast<double>(Values.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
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
      &Row.Figure, &Row.Value,          &Row.Bare,   &Row.LibSerialPort, &Row.QSerialPort,
      &Row.Ratio,  &Row.VersusBestPeer, &Row.Target, &Row.Met,           &Row.Notes};
  std::string line;
  for (const std::string* text : fields) {
    if (!line.empty()) {
      line += '\t';
    }
    line += text->empty() ? std::string("-") : *text;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Verdict(bool Met) {
  return Met ? "yes" : "NO";
}

void Fail(const std::string& Message) {
  std::fprintf(stderr, "bench: %s\n", Message.c_str());
  std::exit(1);
}

TPtyLink::TPtyLink() {
  FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) {
    Fail(std::string("posix_openpt: ") + std::strerror(errno));
  }
  FSlavePath = ptsname(FMaster);
  // A stream writes as much as fits and reads in between: a blocking write would wait for an
  // echo that waits for us to read.
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  // Termios calls on the master act on the slave: raw from the start, so nothing is echoed by
  // the line discipline before the program under test has configured the port itself.
  termios settings{};
  tcgetattr(FMaster, &settings);
  cfmakeraw(&settings);
  tcsetattr(FMaster, TCSANOW, &settings);
}

TPtyLink::~TPtyLink() {
  close(FMaster);
}

TScratchDirectory::TScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qrp-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    Fail("mkdtemp failed");
  }
  FPath = pattern;
}

TScratchDirectory::~TScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

TChild::TChild(const std::vector<std::string>& Arguments,
               const std::vector<std::string>& ExtraEnvironment, bool CaptureOutput) {
  std::vector<char*> argv;
  for (const std::string& argument : Arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    envp.push_back(*variable);
  }
  for (const std::string& variable : ExtraEnvironment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int output[2] = {-1, -1};
  if (CaptureOutput) {
    if (pipe2(output, O_CLOEXEC) != 0) {
      Fail("pipe failed");
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  }
  const int error = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Fail("cannot start " + Arguments[0] + ": " + std::strerror(error));
  }
  if (CaptureOutput) {
    close(output[1]);
    FOutput = output[0];
  }
}

std::string TChild::ReadLine(double TimeoutSeconds) {
  const auto start = TClock::now();
  for (;;) {
    if (const size_t end = FPending.find('\n'); end != std::string::npos) {
      std::string line = FPending.substr(0, end);
      FPending.erase(0, end + 1);
      return line;
    }
    const double left = TimeoutSeconds - SecondsSince(start);
    pollfd pfd{FOutput, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, static_cast<int>(left * 1e3) + 1) != 1) {
      Fail("no line from the program within " + Fixed(TimeoutSeconds, 1) + " s");
    }
    char buffer[512];
    const ssize_t n = read(FOutput, buffer, sizeof buffer);
    if (n <= 0) {
      Fail("the program ended its output early");
    }
    FPending.append(buffer, static_cast<size_t>(n));
  }
}

TChild::~TChild() {
  if (FPid > 0) {
    Stop();
  }
}

int TChild::Stop() {
  kill(FPid, SIGTERM);
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
  if (FOutput >= 0) {
    close(FOutput);
    FOutput = -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

void AddTaskCost(const std::string& Task, TProcessCost& Cost) {
  // schedstat's first field is the time on a CPU in nanoseconds, finer than stat's ticks.
  std::ifstream schedstat(Task + "/schedstat");
  double nanoseconds = 0;
  if (schedstat >> nanoseconds) {
    Cost.CpuSeconds += nanoseconds / 1e9;
  }
  std::ifstream status(Task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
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
      return std::stol(line.substr(6));
    }
  }
  Fail("no VmRSS for process " + std::to_string(Pid));
}

TProcessCost operator-(const TProcessCost& After, const TProcessCost& Before) {
  return {After.CpuSeconds - Before.CpuSeconds, After.Voluntary - Before.Voluntary,
          After.Involuntary - Before.Involuntary};
}
