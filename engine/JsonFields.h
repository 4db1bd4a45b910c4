#pragma once
// The fields that the saved result list and the ignore list write alike: a path's bytes, a file's
// identity to the nanosecond, and its file system. 64-bit numbers are written as decimal texts: JSON readers
// hold numbers as doubles, which keep 53 bits.
#include <QJsonObject>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/FileIdentity.h"

namespace ombrell {

// The bytes as UTF-8: themselves where they are, else the text the list shows for them.
std::string Utf8Text(std::string_view bytes);

// "path":"…" (UTF-8, as shown where the bytes are not UTF-8), and then ,"path_base64":"…" with the
// bytes themselves where they are not.
void AppendJsonPath(std::string& out, std::string_view path);
// The path's bytes back; false where the fields are missing or broken, or the path is not
// absolute or holds a NUL.
bool PathFromJson(const QJsonObject& object, std::string& path);

// "device":…,"inode":"…","modified_ns":"…","changed_ns":"…","created_ns":"…","links":…,
// "birth_time":… (whether created is a birth time); the size is each format's own field.
void AppendJsonIdentity(std::string& out, const FileIdentity& identity);
// The identity back (a regular file), size left as it is; false where a field is missing or out
// of range.
bool IdentityFromJson(const QJsonObject& object, FileIdentity& identity);

// ,"file_system":"…": the key of the file system that holds the file (FileSystemKey), which tells
// it again where its device number has changed since.
void AppendJsonFileSystem(std::string& out, std::string_view key);
// The key back; where there is none (a list of an earlier version), the key of the device number
// the identity records. False where the field is there but holds no key.
bool FileSystemFromJson(const QJsonObject& object, const FileIdentity& identity, std::string& key);

// A whole number written as a decimal text, or as a JSON number that holds it exactly.
bool Int64FromJson(const QJsonValue& value, int64_t& number);
bool Uint64FromJson(const QJsonValue& value, uint64_t& number);

}  // namespace ombrell
