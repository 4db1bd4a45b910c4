/*
 * Turns paths, file identities and file system keys into JSON text and back. The Append functions
 * add bare fields to a string, so the caller supplies the braces and any comma not written here.
 * The FromJson functions read from a parsed object and answer false on input they can't accept. An
 * object's identity has to be read before its file system key, because a missing key is derived
 * from the identity's device number.
 */
#include "engine/JsonFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/ResultExport.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FileSystemKey.h"

namespace ombrell {

namespace {

// Above this, doubles step by 2 or more, so a larger one may not be the number that was written.
constexpr double kExactDoubles = 9007199254740992.0;  // 2^53

template <class Number>
bool NumberFromJson(const QJsonValue& value, Number& number) {
  if (value.isString()) {
    const QByteArray text = value.toString().toLatin1();
    const char* end = text.constData() + text.size();
    // from_chars skips no leading space and takes no plus sign, and at == end refuses leftovers:
    // "12a" stops at the "a" and fails. A minus sign fails for an unsigned Number.
    const auto [at, error] = std::from_chars(text.constData(), end, number);
    return !text.isEmpty() && error == std::errc() && at == end;
  }
  if (!value.isDouble()) return false;
  const double d = value.toDouble();
  // Both limits are tested before the cast, which is undefined for a value outside Number's range.
  // Up to 2^53 fits either 64-bit type, so only the lower end depends on Number: -1 passes for
  // int64_t and fails for uint64_t.
  if (std::floor(d) != d || std::fabs(d) > kExactDoubles) return false;
  if (d < static_cast<double>(std::numeric_limits<Number>::min())) return false;
  number = static_cast<Number>(d);
  return true;
}

}  // namespace

std::string Utf8Text(std::string_view bytes) {
  if (QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8())
    return std::string(bytes);
  const QByteArray utf8 = DisplayText(bytes).toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void AppendJsonPath(std::string& out, std::string_view path) {
  const std::string text = Utf8Text(path);
  out.append("\"path\":");
  AppendJsonString(out, text);
  // Valid UTF-8 comes back from Utf8Text unchanged, so a difference means that the text is for
  // display and can't lead back to the file.
  if (text != path) {
    const QByteArray encoded = QByteArray(path.data(), static_cast<qsizetype>(path.size())).toBase64();
    out.append(",\"path_base64\":\"").append(encoded.constData(), encoded.size()).push_back('"');
  }
}

bool PathFromJson(const QJsonObject& object, std::string& path) {
  const QJsonValue encoded = object.value(QStringLiteral("path_base64"));
  // The encoded bytes win over "path", which is only display text beside them. A "path_base64"
  // that is there but no string is refused, not passed over in favour of "path".
  if (encoded.isString()) {
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    path.assign(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
  } else if (encoded.isUndefined() && object.value(QStringLiteral("path")).isString()) {
    path = object.value(QStringLiteral("path")).toString().toStdString();
  } else {
    return false;
  }
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

void AppendJsonIdentity(std::string& out, const FileIdentity& identity) {
  out.append("\"device\":").append(std::to_string(identity.device));
  out.append(",\"inode\":\"").append(std::to_string(identity.inode));
  out.append("\",\"modified_ns\":\"").append(std::to_string(identity.modified));
  out.append("\",\"changed_ns\":\"").append(std::to_string(identity.changed));
  out.append("\",\"created_ns\":\"").append(std::to_string(identity.created));
  out.append("\",\"links\":").append(std::to_string(identity.links));
  out.append(",\"birth_time\":").append(identity.hasBirthTime ? "true" : "false");
}

bool IdentityFromJson(const QJsonObject& object, FileIdentity& identity) {
  int64_t device = 0;
  int64_t links = 0;
  if (!Int64FromJson(object.value(QStringLiteral("device")), device) || device < 0 ||
      device > std::numeric_limits<uint32_t>::max())
    return false;
  if (!Int64FromJson(object.value(QStringLiteral("links")), links) || links < 0 ||
      links >= (int64_t{1} << 30))
    return false;
  const QJsonValue birthTime = object.value(QStringLiteral("birth_time"));
  if (!birthTime.isBool()) return false;
  // These write straight into identity, so a false return can leave it partly filled: use it only
  // after true.
  if (!Uint64FromJson(object.value(QStringLiteral("inode")), identity.inode) ||
      !Int64FromJson(object.value(QStringLiteral("modified_ns")), identity.modified) ||
      !Int64FromJson(object.value(QStringLiteral("changed_ns")), identity.changed) ||
      !Int64FromJson(object.value(QStringLiteral("created_ns")), identity.created))
    return false;
  identity.device = static_cast<uint32_t>(device);
  identity.links = static_cast<uint32_t>(links);
  identity.regular = true;
  identity.hasBirthTime = birthTime.toBool();
  return true;
}

void AppendJsonFileSystem(std::string& out, std::string_view key) {
  out.append(",\"file_system\":");
  AppendJsonString(out, key);
}

bool FileSystemFromJson(const QJsonObject& object, const FileIdentity& identity, std::string& key) {
  const QJsonValue field = object.value(QStringLiteral("file_system"));
  if (field.isUndefined()) {
    key = DeviceFileSystemKey(identity.device);
    return true;
  }
  // key is overwritten before it is checked, so it holds nothing usable after false. A field that
  // is no string gives an empty key here and fails the isString test.
  key = field.toString().toStdString();
  return field.isString() && IsFileSystemKey(key);
}

bool Int64FromJson(const QJsonValue& value, int64_t& number) {
  return NumberFromJson(value, number);
}

bool Uint64FromJson(const QJsonValue& value, uint64_t& number) {
  return NumberFromJson(value, number);
}

}  // namespace ombrell
