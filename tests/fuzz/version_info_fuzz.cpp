// The version-information reader: a damaged block never reads outside itself, and the strings of
// a built block read back as they were written.
// Input: taken as a block, and as key, NUL, value, NUL, ... for the strings of a built block.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "platform/core/VersionInfo.h"
#include "platform/core/VersionInfoBuilder.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The string table in which the built block is expected to hold its strings. The description below
// sets nothing but strings, so this must agree with what BuildVersionInfo uses by itself, or each
// look-up would miss.
constexpr std::string_view kTranslation = "041103A4";

// An empty value is exempt, since it need not point into the block. The text and number readers
// are called for their memory reads alone and their results are dropped; sixteen indexes reach
// past the end of a short value on purpose.
void checkInside(ombrell::VersionBlob blob, std::string_view subBlock) {
  const ombrell::VersionValue value = ombrell::VersionQueryValue(blob, subBlock);
  if (!value.bytes.empty())
    FUZZ_CHECK(value.bytes.data() >= blob.data() &&
               value.bytes.data() + value.bytes.size() <= blob.data() + blob.size());
  ombrell::VersionValueText(value);
  for (std::size_t i = 0; i < 16; ++i)
    ombrell::VersionValueDword(value, i);
}

// A backslash separates the parts of a look-up path, so a key holding one would be searched for as
// two parts.
bool isKey(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (const char c : key)
    if (c < '!' || c > '~' || c == '\\') return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// fromUtf8 puts U+FFFD in place of malformed bytes, so they do not survive the round trip: a lone
// FF comes back as EF BF BD.
bool isUtf8(std::string_view s) {
  const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const ombrell::VersionBlob blob(data, size);
  for (const std::string_view path :
       {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041103A4\\ProductName", "\\StringFileInfo",
        "\\a\\b\\c\\d", ""})
    checkInside(blob, path);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // The bound is inclusive so that a NUL at the very end still gives an empty last part: "a", NUL
  // yields "a" and "".
  for (std::size_t pos = 0; pos <= input.size();) {
    const std::size_t nul = std::min(input.find('\0', pos), input.size());
    parts.push_back(input.substr(pos, nul - pos));
    pos = nul + 1;
  }
  ombrell::VersionDescription description;
  std::set<std::string> keys;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string_view key = parts[i], value = parts[i + 1];
    // The insert stands last so that a pair refused for its value does not use up its key. Keys
    // differing only in ASCII case count as duplicates, because the upper-case look-up below could
    // not tell them apart.
    if (isKey(key) && isUtf8(value) && value.size() < 1024 && keys.insert(upper(key)).second)
      description.strings.emplace_back(key, value);
  }
  const std::vector<std::uint8_t> built = ombrell::BuildVersionInfo(description);
  for (const auto& [key, value] : description.strings) {
    const std::string path = "\\StringFileInfo\\" + std::string(kTranslation) + "\\" + key;
    FUZZ_CHECK(ombrell::VersionValueText(ombrell::VersionQueryValue(built, path)) == value);
    FUZZ_CHECK(ombrell::VersionValueText(ombrell::VersionQueryValue(built, upper(path))) == value);
  }
  return 0;
}
