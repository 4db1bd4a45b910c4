// The clipboard's file-drop block: what the copy command builds parses back to the same list, and
// any block that parses, rebuilt, parses to the same names again.
// Input: taken as a block, and as names separated by NUL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "components/widgets/CP.h"
#include "platform/widgets/FileClipboard.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<char> block(data, data + size);
  if (const auto names = ombrell::NamesOfDropFilesBlock(block)) {
    for (const std::string& name : *names)
      FUZZ_CHECK(!name.empty() && name.find('\0') == std::string::npos);
    FUZZ_CHECK(ombrell::NamesOfDropFilesBlock(ombrell::TCP::MakeDropFilesBlock(*names)) == names);
  }

  // An empty name would end the list early; the copy command never has one.
  std::vector<std::string> names;
  std::string current;
  for (const char c : block) {
    if (c != '\0') {
      current.push_back(c);
    } else if (!current.empty()) {
      names.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) names.push_back(current);
  const std::vector<char> built = ombrell::TCP::MakeDropFilesBlock(names);
  FUZZ_CHECK(ombrell::NamesOfDropFilesBlock(built) == names);
  return 0;
}
