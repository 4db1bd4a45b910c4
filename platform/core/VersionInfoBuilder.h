#pragma once
// Writing version information in the VS_VERSIONINFO layout: used at build time to embed the
// program's own block, and by tests to make damaged or partial blocks.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ombrell {

// One node of the tree; keys and text values are UTF-8 here and UTF-16LE in the output.
struct VersionNode {
  std::string key;
  bool text = true;
  std::vector<std::uint8_t> value;  // already encoded
  std::uint16_t valueLength = 0;    // UTF-16 units for text, bytes for binary
  std::vector<VersionNode> children;
};

VersionNode VersionTextNode(const std::string& key, const std::string& value);
VersionNode VersionBinaryNode(const std::string& key, std::vector<std::uint8_t> value);
VersionNode VersionBlockNode(const std::string& key, std::vector<VersionNode> children);

std::vector<std::uint8_t> VersionSerialize(const VersionNode& node);

struct VersionNumber {
  std::uint16_t major = 0, minor = 0, patch = 0, build = 0;
};

// "3.2.3" or "3.2.3.0"; missing parts are 0, anything unreadable makes the whole number 0.
VersionNumber VersionNumberFromText(const std::string& text);

// The 52-byte VS_FIXEDFILEINFO of an application.
std::vector<std::uint8_t> VersionFixedFileInfo(VersionNumber file, VersionNumber product);

struct VersionDescription {
  VersionNumber fileVersion;
  VersionNumber productVersion;
  std::uint16_t language = 0x0411;
  std::uint16_t codePage = 0x03A4;
  bool withTranslation = true;
  std::vector<std::pair<std::string, std::string>> strings;
};

// The whole block: VS_VERSION_INFO, StringFileInfo with one string table named after the
// translation, and VarFileInfo\Translation (left out when withTranslation is false).
std::vector<std::uint8_t> BuildVersionInfo(const VersionDescription& description);

}  // namespace ombrell
