/*
 * Finds a value by walking the block in place: the path is split at its backslashes, and each part
 * is looked up among the children of the node found before it. ParseNode reads one node and
 * confines its key, value and children to the node's own end, which must itself lie within the
 * limit given. The values returned are views into the caller's bytes, so the block must outlive
 * them; the two readers at the end decode such a view.
 */
#include "platform/core/VersionInfo.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrell {
namespace {

constexpr std::size_t kHeaderBytes = 6;

std::size_t AlignTo32Bits(std::size_t offset) {
  // Rounds up to a multiple of 4: 38 -> 40, 40 -> 40.
  return (offset + 3) & ~std::size_t{3};
}

std::uint16_t ReadWord(VersionBlob blob, std::size_t offset) {
  return static_cast<std::uint16_t>(blob[offset] | (blob[offset + 1] << 8));
}

// A node located inside the blob; offsets are from the blob's start, where alignment is counted.
struct Node {
  std::u16string key;
  VersionValue value;
  std::size_t childrenBegin = 0;
  // Padding after the node is not included; the next sibling starts at this offset rounded up.
  std::size_t end = 0;
};

std::optional<Node> ParseNode(VersionBlob blob, std::size_t begin, std::size_t limit) {
  if (begin + kHeaderBytes > limit) return std::nullopt;
  const std::uint16_t length = ReadWord(blob, begin);
  // The lower bound also keeps FindChild moving: a node of length 0 would be read again for ever.
  if (length < kHeaderBytes || begin + length > limit) return std::nullopt;
  Node node;
  node.end = begin + length;
  const std::uint16_t valueLength = ReadWord(blob, begin + 2);
  node.value.text = ReadWord(blob, begin + 4) == 1;

  std::size_t at = begin + kHeaderBytes;
  for (;;) {
    if (at + 2 > node.end) return std::nullopt;  // the key is not terminated inside the node
    const std::uint16_t unit = ReadWord(blob, at);
    at += 2;
    if (unit == 0) break;
    node.key.push_back(static_cast<char16_t>(unit));
  }

  // Rounding up can step past the end of a node without a value, and subspan needs an offset
  // inside the blob.
  const std::size_t valueBegin = std::min(AlignTo32Bits(at), node.end);
  // Text lengths count units, so 5 means 10 bytes; a value that claims more than the node holds is
  // cut at its end.
  const std::size_t valueBytes = node.value.text ? std::size_t{valueLength} * 2 : valueLength;
  const std::size_t valueEnd = std::min(valueBegin + valueBytes, node.end);
  node.value.bytes = blob.subspan(valueBegin, valueEnd - valueBegin);
  // Counted from the bytes kept, so it agrees with them after a cut.
  node.value.length = node.value.text ? static_cast<std::uint16_t>(node.value.bytes.size() / 2)
                                      : static_cast<std::uint16_t>(node.value.bytes.size());
  node.childrenBegin = std::min(AlignTo32Bits(valueEnd), node.end);
  return node;
}

std::optional<Node> FindChild(VersionBlob blob, const Node& parent, const QString& key) {
  std::size_t at = parent.childrenBegin;
  while (at < parent.end) {
    std::optional<Node> child = ParseNode(blob, at, parent.end);
    // Without this child's length the next sibling cannot be found, so the search ends.
    if (!child) return std::nullopt;
    if (QString::fromStdU16String(child->key).compare(key, Qt::CaseInsensitive) == 0) return child;
    at = AlignTo32Bits(child->end);
  }
  return std::nullopt;
}

std::vector<QString> PathParts(std::string_view subBlock) {
  std::vector<QString> parts;
  // "\" leaves no parts at all, and the query then answers with the root's own value.
  for (const QString& part : QString::fromUtf8(subBlock.data(), static_cast<qsizetype>(subBlock.size()))
                                 .split(u'\\', Qt::SkipEmptyParts))
    parts.push_back(part);
  return parts;
}

}  // namespace

VersionValue VersionQueryValue(VersionBlob info, std::string_view subBlock) {
  std::optional<Node> node = ParseNode(info, 0, info.size());
  for (const QString& part : PathParts(subBlock)) {
    if (!node) break;
    node = FindChild(info, *node, part);
  }
  return node ? node->value : VersionValue{};
}

std::string VersionValueText(const VersionValue& value) {
  if (!value.text) return {};
  std::u16string units;
  // An odd byte at the end is left aside.
  for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(value.bytes[i] | (value.bytes[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return QString::fromStdU16String(units).toStdString();
}

std::uint32_t VersionValueDword(const VersionValue& value, std::size_t index) {
  const std::size_t at = index * 4;
  if (value.text || at + 4 > value.bytes.size()) return 0;
  return std::uint32_t{value.bytes[at]} | std::uint32_t{value.bytes[at + 1]} << 8 |
         std::uint32_t{value.bytes[at + 2]} << 16 | std::uint32_t{value.bytes[at + 3]} << 24;
}

}  // namespace ombrell
