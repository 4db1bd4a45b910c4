#pragma once
// An environment variable set for a test while the object lives; then it is as it was again, or
// unset if it was not set before, however the test ended.
#include <optional>
#include <string>

namespace ombrell::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace ombrell::test
