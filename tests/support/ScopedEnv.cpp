#include "tests/support/ScopedEnv.h"

#include <QByteArray>
#include <QtGlobal>
#include <utility>

namespace ombrell::test {

// Through Qt's calls, which hold its lock of the environment against its own readers.
ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (qEnvironmentVariableIsSet(name_.c_str())) old_ = qgetenv(name_.c_str()).toStdString();
  qputenv(name_.c_str(), QByteArray::fromStdString(value));
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    qputenv(name_.c_str(), QByteArray::fromStdString(*old_));
  } else {
    qunsetenv(name_.c_str());
  }
}

}  // namespace ombrell::test
