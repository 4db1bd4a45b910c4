/*
 * Builds a tree of nodes in memory and writes it depth first as one run of little-endian bytes.
 * The node makers settle the value bytes and the value length; serializing adds what depends on
 * position, the padding and the total length of a node. BuildVersionInfo joins the two steps, with
 * the fixed numbers as the root's value and the strings and the translation as its children.
 */
#include "platform/core/VersionInfoBuilder.h"

#include <QString>
#include <QStringList>
#include <cstdio>

namespace ombrell {
namespace {

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t word) {
  out.push_back(static_cast<std::uint8_t>(word & 0xFF));
  out.push_back(static_cast<std::uint8_t>(word >> 8));
}

void PutDword(std::vector<std::uint8_t>& out, std::uint32_t dword) {
  PutWord(out, static_cast<std::uint16_t>(dword & 0xFFFF));
  PutWord(out, static_cast<std::uint16_t>(dword >> 16));
}

// Writes the terminating zero unit too, so it is part of a text value and of its length.
void PutUtf16(std::vector<std::uint8_t>& out, const std::string& utf8) {
  for (char16_t unit : QString::fromStdString(utf8).toStdU16String())
    PutWord(out, unit);
  PutWord(out, 0);
}

// Counts from the start of out, so the root node must be the first thing in it.
void PadTo32Bits(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0)
    out.push_back(0);
}

// Stores the low 16 bits only: a node must stay under 65536 bytes for its length to be right.
void SetWord(std::vector<std::uint8_t>& out, std::size_t at, std::size_t word) {
  out[at] = static_cast<std::uint8_t>(word & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
}

// Appends the node at the current (32-bit aligned) end of out.
void AppendNode(std::vector<std::uint8_t>& out, const VersionNode& node) {
  // An offset, not a pointer, since out may move as it grows.
  const std::size_t begin = out.size();
  PutWord(out, 0);  // wLength, filled in below
  PutWord(out, node.valueLength);
  PutWord(out, node.text ? 1 : 0);
  PutUtf16(out, node.key);
  PadTo32Bits(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // Padding goes in before a child, not after it: it counts in the parent's length but not in
    // that of the child before, and the block does not end with padding after the last child.
    PadTo32Bits(out);
    AppendNode(out, child);
  }
  // Known only now, as it covers the header, key, padding, value and children.
  SetWord(out, begin, out.size() - begin);
}

// 3.2 gives 0x00030002.
std::uint32_t HighWords(VersionNumber v) {
  return std::uint32_t{v.major} << 16 | v.minor;
}
std::uint32_t LowWords(VersionNumber v) {
  return std::uint32_t{v.patch} << 16 | v.build;
}

std::string TranslationName(std::uint16_t language, std::uint16_t codePage) {
  // Eight hex digits and the closing zero: 0x0411 and 0x03A4 give "041103A4".
  char name[9];
  std::snprintf(name, sizeof name, "%04X%04X", language, codePage);
  return name;
}

}  // namespace

VersionNode VersionTextNode(const std::string& key, const std::string& value) {
  VersionNode node{key, true, {}, 0, {}};
  if (value.empty()) return node;  // an empty value is stored with length 0
  PutUtf16(node.value, value);
  // The closing zero counts: "3.2" takes 8 bytes and has length 4.
  node.valueLength = static_cast<std::uint16_t>(node.value.size() / 2);
  return node;
}

VersionNode VersionBinaryNode(const std::string& key, std::vector<std::uint8_t> value) {
  const auto length = static_cast<std::uint16_t>(value.size());
  return VersionNode{key, false, std::move(value), length, {}};
}

VersionNode VersionBlockNode(const std::string& key, std::vector<VersionNode> children) {
  // A block only holds children: no value, and a value length of 0.
  return VersionNode{key, true, {}, 0, std::move(children)};
}

std::vector<std::uint8_t> VersionSerialize(const VersionNode& node) {
  std::vector<std::uint8_t> out;
  AppendNode(out, node);
  return out;
}

VersionNumber VersionNumberFromText(const std::string& text) {
  VersionNumber number;
  std::uint16_t* parts[] = {&number.major, &number.minor, &number.patch, &number.build};
  const QStringList fields = QString::fromStdString(text).split(u'.');
  // An empty text still splits into one field, an empty one, which fails as a number below and
  // gives 0.0.0.0.
  if (fields.size() > 4) return {};
  for (qsizetype i = 0; i < fields.size(); ++i) {
    bool ok = false;
    const uint value = fields[i].toUInt(&ok);
    if (!ok || value > 0xFFFF) return {};
    *parts[i] = static_cast<std::uint16_t>(value);
  }
  return number;
}

std::vector<std::uint8_t> VersionFixedFileInfo(VersionNumber file, VersionNumber product) {
  std::vector<std::uint8_t> out;
  PutDword(out, 0xFEEF04BD);  // dwSignature
  PutDword(out, 0x00010000);  // dwStrucVersion
  PutDword(out, HighWords(file));
  PutDword(out, LowWords(file));
  PutDword(out, HighWords(product));
  PutDword(out, LowWords(product));
  PutDword(out, 0x3F);  // dwFileFlagsMask
  PutDword(out, 0);     // dwFileFlags
  PutDword(out, 0);     // dwFileOS: VOS_UNKNOWN, this is not a Windows binary
  PutDword(out, 1);     // dwFileType: VFT_APP
  PutDword(out, 0);     // dwFileSubtype
  PutDword(out, 0);     // dwFileDateMS
  PutDword(out, 0);     // dwFileDateLS
  return out;
}

std::vector<std::uint8_t> BuildVersionInfo(const VersionDescription& description) {
  std::vector<VersionNode> strings;
  for (const auto& [key, value] : description.strings)
    strings.push_back(VersionTextNode(key, value));

  VersionNode root = VersionBinaryNode(
      "VS_VERSION_INFO", VersionFixedFileInfo(description.fileVersion, description.productVersion));
  root.children.push_back(VersionBlockNode(
      "StringFileInfo",
      {VersionBlockNode(TranslationName(description.language, description.codePage), std::move(strings))}));
  if (description.withTranslation) {
    std::vector<std::uint8_t> translation;
    // Language first, as in the table's name: 0x0411 and 0x03A4 become the bytes 11 04 A4 03.
    PutWord(translation, description.language);
    PutWord(translation, description.codePage);
    root.children.push_back(VersionBlockNode("VarFileInfo", {VersionBinaryNode("Translation", translation)}));
  }
  return VersionSerialize(root);
}

}  // namespace ombrell
