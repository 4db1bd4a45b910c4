#include "platform/core/SettingsStore.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/core/ConfigFiles.h"
#include "platform/core/FileWriteLock.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

// What the file gives back: a list of one item reads as its text, an empty list as nothing.
QStringList ListOf(const QVariant& stored) {
  if (!stored.isValid()) return {};
  if (stored.typeId() == QMetaType::QStringList) return stored.toStringList();
  if (stored.typeId() == QMetaType::QVariantList) return stored.toStringList();
  if (stored.typeId() == QMetaType::QString) return {stored.toString()};
  return {};
}

// Marks raw bytes that are not UTF-8; no UTF-8 text begins with it.
const QString kBytesMark = QStringLiteral("\u0001base64:");

// A reader knows the file has changed by its size or its modification time, to the millisecond:
// each write is given a later time than the one before it, also where the system's clock, which
// file times are taken from, moves on more coarsely than that.
void KeepWritesApart(const QString& path, const QDateTime& before) {
  if (!before.isValid()) return;
  QFile file(path);
  if (QFileInfo(path).lastModified().toUTC() > before || !file.open(QIODevice::ReadWrite)) return;
  file.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime);
}

// The list the file holds now, less what this program removed from the list it last read or wrote
// (before) and with what it added; each entry once.
QStringList MergedEntries(const QStringList& inFile, const QStringList& before, const QStringList& now) {
  const QSet<QString> had(before.begin(), before.end());
  const QSet<QString> has(now.begin(), now.end());
  QSet<QString> taken;
  QStringList merged;
  for (const QString& entry : inFile)
    if ((!had.contains(entry) || has.contains(entry)) && !taken.contains(entry)) {
      taken.insert(entry);
      merged << entry;
    }
  for (const QString& entry : now)
    if (!had.contains(entry) && !taken.contains(entry)) {
      taken.insert(entry);
      merged << entry;
    }
  return merged;
}

}  // namespace

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::UserFilePath() {
  return QFile::decodeName(QByteArray::fromStdString(JoinPath(ConfigFolder(), "ombrell.conf")));
}

void SettingsStore::Load() {
  unreadable_ = false;
  badKeys_.clear();
  const QFileInfo info(path_);
  const bool there = info.exists();
  // What is no regular file (a pipe, a device) is not read: reading it could wait without end.
  std::optional<QSettings> file;
  if (!there || info.isFile()) file.emplace(path_, QSettings::IniFormat);
  const QStringList keys = file ? file->allKeys() : QStringList();
  unreadable_ = there && (!file || !info.isReadable() || file->status() != QSettings::NoError ||
                          (keys.isEmpty() && info.size() > 0));
  for (SettingBase* setting : settings_) {
    setting->Reset();
    // A file not readable as settings is written whole at the next save.
    setting->written_ = unreadable_ ? QVariant() : setting->StoredDefault();
    if (!file || !file->contains(setting->key_)) continue;
    const QVariant stored = file->value(setting->key_);
    if (setting->Take(stored)) {
      setting->written_ = setting->Stored();
      // Entries left out are taken out of the file at the next save.
      if (setting->MergesEntries() && ListOf(stored).size() != ListOf(setting->written_).size()) {
        setting->rewrite_ = true;
        badKeys_ << setting->key_;
      }
    } else {
      setting->Reset();
      setting->written_ = stored;  // so that Save puts the default in its place
      badKeys_ << setting->key_;
    }
  }
}

std::optional<QByteArray> SettingsStore::TextWith(
    const std::vector<std::pair<SettingBase*, QVariant>>& changed) const {
  // The toolkit writes the text, in a folder of this process's own, and the checked writer puts
  // it in place: the toolkit's own write does not tell whether the bytes reached the disk.
  // What is no regular file (a pipe, a device) is neither read nor replaced.
  const QFileInfo info(path_);
  if (info.exists() && !info.isFile()) return std::nullopt;
  const QTemporaryDir scratch;
  if (!scratch.isValid()) return std::nullopt;
  const QString scratchPath = scratch.filePath(QStringLiteral("ombrell.conf"));
  {
    // A format error of the file as read leaves out what cannot be read; the rest is kept.
    const QSettings file(path_, QSettings::IniFormat);
    QSettings out(scratchPath, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
      out.setValue(key, file.value(key));
    for (const auto& [setting, value] : changed) {
      if (setting->MergesEntries()) {
        // Compared as this program writes them, so that an entry written otherwise by an earlier
        // version is the same entry.
        out.setValue(setting->key_, MergedEntries(setting->ReadableEntries(file.value(setting->key_)),
                                                  ListOf(setting->written_), ListOf(value)));
      } else {
        out.setValue(setting->key_, value);
      }
    }
    out.sync();
    if (out.status() != QSettings::NoError) return std::nullopt;
  }
  int error = 0;
  const std::optional<std::string> bytes = ReadWholeFile(QFile::encodeName(scratchPath).toStdString(), error);
  if (!bytes) return std::nullopt;
  return QByteArray::fromStdString(*bytes);
}

bool SettingsStore::Save() {
  std::vector<std::pair<SettingBase*, QVariant>> changed;
  for (SettingBase* setting : settings_) {
    QVariant now = setting->Stored();
    if (now != setting->written_ || setting->rewrite_) changed.emplace_back(setting, std::move(now));
  }
  if (changed.empty()) return true;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // The file is read and written again with no other instance writing between.
  const FileWriteLock lock(QFile::encodeName(path_).toStdString());
  if (!lock.Locked()) return false;
  const QDateTime before = QFileInfo(path_).lastModified().toUTC();
  const std::optional<QByteArray> text = TextWith(changed);
  int error = 0;
  if (!text || !WriteFileSafely(QFile::encodeName(path_).toStdString(), text->toStdString(), error))
    return false;
  KeepWritesApart(path_, before);
  for (auto& [setting, value] : changed) {
    setting->written_ = std::move(value);
    setting->rewrite_ = false;
  }
  return true;
}

SettingBase::SettingBase(SettingsStore& store, QString key) : key_(std::move(key)) {
  store.Register(this);
}

QStringList SettingBase::ReadableEntries(const QVariant& stored) const {
  return ListOf(stored);
}

std::optional<bool> SettingCodec<bool>::Decode(const QVariant& stored) {
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  const QString text = stored.toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

std::optional<int> SettingCodec<int>::Decode(const QVariant& stored) {
  bool ok = false;
  const int value = stored.toString().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<int64_t> SettingCodec<int64_t>::Decode(const QVariant& stored) {
  bool ok = false;
  const qlonglong value = stored.toString().toLongLong(&ok);
  return ok ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<QString> SettingCodec<QString>::Decode(const QVariant& stored) {
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return stored.toString();
}

std::optional<QByteArray> SettingCodec<QByteArray>::Decode(const QVariant& stored) {
  if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
  return stored.toByteArray();
}

QVariant SettingCodec<std::vector<int>>::Encode(const std::vector<int>& value) {
  QStringList list;
  for (int item : value)
    list << QString::number(item);
  return list;
}

std::optional<std::vector<int>> SettingCodec<std::vector<int>>::Decode(const QVariant& stored) {
  std::vector<int> value;
  for (const QString& item : ListOf(stored)) {
    bool ok = false;
    value.push_back(item.trimmed().toInt(&ok));
    if (!ok) return std::nullopt;
  }
  return value;
}

QString StoredBytes(const std::string& bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (view.isValidUtf8() && !bytes.starts_with('\x01')) return QString::fromUtf8(view);
  return kBytesMark + QString::fromLatin1(view.toByteArray().toBase64());
}

std::optional<std::string> BytesStored(const QString& text) {
  if (!text.startsWith(kBytesMark)) return text.toStdString();
  const auto decoded = QByteArray::fromBase64Encoding(text.mid(kBytesMark.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return (*decoded).toStdString();
}

QVariant SettingCodec<std::vector<std::string>>::Encode(const std::vector<std::string>& value) {
  QStringList list;
  for (const std::string& item : value)
    list << StoredBytes(item);
  return list;
}

std::optional<std::vector<std::string>> SettingCodec<std::vector<std::string>>::Decode(
    const QVariant& stored) {
  std::vector<std::string> value;
  for (const QString& item : ListOf(stored))
    if (std::optional<std::string> bytes = BytesStored(item)) value.push_back(std::move(*bytes));
  return value;
}

QVariant SettingCodec<std::optional<int64_t>>::Encode(const std::optional<int64_t>& value) {
  return value ? QString::number(*value) : QString();
}

std::optional<std::optional<int64_t>> SettingCodec<std::optional<int64_t>>::Decode(const QVariant& stored) {
  const QString text = stored.toString();
  if (text.isEmpty()) return std::make_optional(std::optional<int64_t>());
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return std::make_optional(std::optional<int64_t>(value));
}

}  // namespace ombrell
