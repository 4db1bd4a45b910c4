#pragma once
// A scratch folder for tests, removed with everything in it when the object goes.
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrell::test {

class TempDir {
 public:
  TempDir();
  // Below base instead of the system's folder for temporary files.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

  // Creates the file (and its parent folders) with the given bytes; returns its full path.
  std::string writeFile(std::string_view relative, std::string_view bytes = {}) const;
  // Creates the folder and its parents; returns its full path.
  std::string makeDir(std::string_view relative) const;

 private:
  std::string path_;
};

// Whether the tests run with root rights (permission tests are skipped then).
bool runningAsRoot();

// Seconds since 1970 of a UTC calendar time.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Whether anything is at path; a symbolic link counts as itself.
bool pathExists(const std::string& path);
// The whole content of a file, empty when it cannot be read.
std::string fileContents(const std::string& path);

}  // namespace ombrell::test
