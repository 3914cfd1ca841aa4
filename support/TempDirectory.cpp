/*
 * Creates a fresh owner-only directory under the system's temporary directory with a random name
 * and removes it and everything in it on destruction.
 */
#include "TempDirectory.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

TempDirectory::TempDirectory() {
  // A name nobody else has: create_directory fails rather than take one that exists.
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Up to 100 random names; create_directory returns false when the name already exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() / ("qrp-panel-" + std::to_string(random()));
    if (fs::create_directory(path)) {
      fs::permissions(path, fs::perms::owner_all);
      FPath = path.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDirectory::~TempDirectory() {
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::error_code ignored;
  fs::remove_all(FPath, ignored);
}
