// A fresh directory under the temporary directory, removed with everything in it: a scratch
// /dev, sysfs, /proc or lock directory for a test or a benchmark, a place for a log file.
#pragma once

#include <string>

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};
