#pragma once
// Settings that last from one run to the next: typed values, each with its key, its default and
// the values it takes, kept in one INI file (by default in the user's configuration folder).
//
// A value is one member of a class that owns a SettingsStore:
//
//   SettingsStore store{SettingsStore::UserFilePath()};
//   Setting<int> mode{store, "search/mode", 0, InRange(0, 6)};
//
// Load reads every value: one missing takes its default, and so does one that cannot be read as its
// type or is not among the values it takes (the store tells which, so that the program can say so
// once); of a list of entries (EntryListSetting) only the entries that cannot be read are left out.
// Save writes the values that changed since, and only those: two programs that share the file
// each keep what the other changed, and of a list of entries, each keeps the entries the other
// added or removed. The file itself is written whole under a lock, never half, and a save that
// did not reach the disk says so.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrell {

class SettingBase;

class SettingsStore {
 public:
  explicit SettingsStore(QString filePath);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // ombrell.conf in the program's configuration folder (ConfigFolder).
  static QString UserFilePath();
  const QString& FilePath() const { return path_; }

  void Load();
  // False when the file cannot be written (the values are kept, and written at the next Save).
  bool Save();

  // What Load met: a file there but not readable as settings (every value then has its default),
  // and the keys whose values were not taken.
  bool Unreadable() const { return unreadable_; }
  const QStringList& BadKeys() const { return badKeys_; }

 private:
  friend class SettingBase;
  void Register(SettingBase* setting) { settings_.push_back(setting); }
  // The file's text as it is now with the values changed; nothing when it cannot be made.
  std::optional<QByteArray> TextWith(const std::vector<std::pair<SettingBase*, QVariant>>& changed) const;

  QString path_;
  std::vector<SettingBase*> settings_;
  bool unreadable_ = false;
  QStringList badKeys_;
};

class SettingBase {
 public:
  SettingBase(SettingsStore& store, QString key);
  virtual ~SettingBase() = default;
  SettingBase(const SettingBase&) = delete;
  SettingBase& operator=(const SettingBase&) = delete;

  const QString& Key() const { return key_; }

 protected:
  // Whether the value is a list of entries each of its own (EntryListSetting), and its entries as
  // stored, each as this program writes it, those it cannot read left out.
  virtual bool MergesEntries() const { return false; }
  virtual QStringList ReadableEntries(const QVariant& stored) const;
  // Takes the value as stored; false when it is not one the setting takes (it keeps its default).
  virtual bool Take(const QVariant& stored) = 0;
  virtual QVariant Stored() const = 0;
  virtual QVariant StoredDefault() const = 0;
  virtual void Reset() = 0;

 private:
  friend class SettingsStore;
  QString key_;
  // As it is in the file, as far as this program knows; a value not there stands for the
  // default, so that a default is never written over what another program has put there since.
  QVariant written_;
  // Written at the next save even if unchanged (the file holds entries that cannot be read).
  bool rewrite_ = false;
};

// How a type is kept in the file. Each returns nothing when the stored value is not of the type.
template <class T>
struct SettingCodec;

template <>
struct SettingCodec<bool> {
  static QVariant Encode(bool value) { return value; }
  static std::optional<bool> Decode(const QVariant& stored);
};
template <>
struct SettingCodec<int> {
  static QVariant Encode(int value) { return value; }
  static std::optional<int> Decode(const QVariant& stored);
};
template <>
struct SettingCodec<int64_t> {
  static QVariant Encode(int64_t value) { return QVariant::fromValue<qlonglong>(value); }
  static std::optional<int64_t> Decode(const QVariant& stored);
};
template <>
struct SettingCodec<QString> {
  static QVariant Encode(const QString& value) { return value; }
  static std::optional<QString> Decode(const QVariant& stored);
};
template <>
struct SettingCodec<QByteArray> {
  static QVariant Encode(const QByteArray& value) { return value; }
  static std::optional<QByteArray> Decode(const QVariant& stored);
};
template <>
struct SettingCodec<std::vector<int>> {
  static QVariant Encode(const std::vector<int>& value);
  static std::optional<std::vector<int>> Decode(const QVariant& stored);
};
// Texts of raw bytes (paths, patterns): as text where they are UTF-8, else their bytes in base64;
// an item that is neither is left out.
template <>
struct SettingCodec<std::vector<std::string>> {
  static QVariant Encode(const std::vector<std::string>& value);
  static std::optional<std::vector<std::string>> Decode(const QVariant& stored);
};
// An empty text for none.
template <>
struct SettingCodec<std::optional<int64_t>> {
  static QVariant Encode(const std::optional<int64_t>& value);
  static std::optional<std::optional<int64_t>> Decode(const QVariant& stored);
};

// The same raw bytes as one text of the file, and back (nothing when it is not such a text).
QString StoredBytes(const std::string& bytes);
std::optional<std::string> BytesStored(const QString& text);

template <class T>
class Setting : public SettingBase {
 public:
  using Valid = std::function<bool(const T&)>;

  Setting(SettingsStore& store, QString key, T fallback, Valid valid = {})
      : SettingBase(store, std::move(key)),
        fallback_(fallback),
        value_(std::move(fallback)),
        valid_(std::move(valid)) {}

  const T& Get() const { return value_; }
  const T& Default() const { return fallback_; }
  // A value it does not take leaves it as it is; false then.
  bool Set(T value) {
    if (valid_ && !valid_(value)) return false;
    value_ = std::move(value);
    return true;
  }

 protected:
  bool Take(const QVariant& stored) override {
    std::optional<T> value = SettingCodec<T>::Decode(stored);
    if (!value || (valid_ && !valid_(*value))) return false;
    value_ = std::move(*value);
    return true;
  }
  QVariant Stored() const override { return SettingCodec<T>::Encode(value_); }
  QVariant StoredDefault() const override { return SettingCodec<T>::Encode(fallback_); }
  void Reset() override { value_ = fallback_; }

 private:
  const T fallback_;
  T value_;
  Valid valid_;
};

// A setting whose value is a list of entries each of its own (folders, patterns): its codec leaves
// out the items it cannot read (Load names the setting then), and a save merges into the list the
// file holds now what this program added to it and removed from it since it last read or wrote it.
template <class T>
class EntryListSetting final : public Setting<T> {
 public:
  using Setting<T>::Setting;

 protected:
  bool MergesEntries() const override { return true; }
  QStringList ReadableEntries(const QVariant& stored) const override {
    const std::optional<T> value = SettingCodec<T>::Decode(stored);
    return value ? SettingCodec<T>::Encode(*value).toStringList() : QStringList();
  }
};

// The values a number setting takes: low to high, both included.
template <class T>
std::function<bool(const T&)> InRange(T low, T high) {
  return [low, high](const T& value) { return low <= value && value <= high; };
}

}  // namespace ombrell
