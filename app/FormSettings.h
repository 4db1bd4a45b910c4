#pragma once
// FormSettings: the settings window "設定", opened by TB_Settings. Its pages: 除外 (folders and name
// patterns to leave out, hidden folders), サイズと種類 (the smallest and largest size, the extensions
// to take only or to leave out), 保護 (the protected folders), 結果 (which groups a search keeps,
// and which files make the content modes' groups) and キャッシュ (whether content searches use the
// verdict cache, and its clearing, done at once).
// It edits a copy of the choices; OK hands them back, キャンセル leaves them as they were.
//
// To add a setting: put its control on a page in the page's Build… function (AddCheck and AddRow
// lay it out under the others, with its objectName and accessible name), show its value in
// ShowChoices and read it back in Choices.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/GroupFilter.h"
#include "engine/ProtectedFolders.h"
#include "engine/ResultSettings.h"
#include "engine/TargetFilter.h"
#include "platform/core/ScopedDialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace ombrell {

class TVerdictCache;

struct TSettingsChoices {
  TFilterChoices filters;
  TGroupChoices groups;
  TProtectedFolders protectedFolders;
  TResultSettings results;
  bool useCache = true;     // the content mode takes earlier searches' verdicts and keeps its own
  std::string cacheFolder;  // where キャッシュを消去 clears them (empty: the user's); not edited

  friend bool operator==(const TSettingsChoices&, const TSettingsChoices&) = default;
};

class FormSettings : public QDialog {
  Q_OBJECT
 public:
  // cache: the one the searches use, which the page キャッシュ clears (nullptr: one of its own).
  FormSettings(QWidget* parent, const TSettingsChoices& choices, TVerdictCache* cache = nullptr);
  ~FormSettings() override;

  TSettingsChoices Choices() const;

  QTabWidget* PageControl1;
  // 除外
  QWidget* TabExclude;
  QListWidget* lstExcludedFolders;
  QPushButton* btnAddExcludedFolder;
  QPushButton* btnRemoveExcludedFolder;
  QPlainTextEdit* memoPatterns;
  QCheckBox* chkHiddenFolders;
  // サイズと種類
  QWidget* TabSizeAndType;
  QCheckBox* chkMinSize;
  QSpinBox* edtMinSize;
  QComboBox* cmbMinSizeUnit;
  QCheckBox* chkMaxSize;
  QSpinBox* edtMaxSize;
  QComboBox* cmbMaxSizeUnit;
  QLineEdit* edtOnlyExtensions;
  QLineEdit* edtSkipExtensions;
  // 保護
  QWidget* TabProtect;
  QListWidget* lstProtectedFolders;
  QPushButton* btnAddProtectedFolder;
  QPushButton* btnRemoveProtectedFolder;
  // 結果
  QWidget* TabResults;
  QCheckBox* chkAcrossFolders;
  QCheckBox* chkWithProtected;
  QCheckBox* chkHardLinksAsFiles;
  QCheckBox* chkHideSharedGroups;
  // キャッシュ
  QWidget* TabCache;
  QCheckBox* chkUseCache;
  QPushButton* btnClearCache;
  QLabel* lblCacheCleared;  // what the last clearing did
  QLabel* lblCacheFolder;   // what the cache does, and where it is

  QPushButton* btnOK;
  QPushButton* btnCancel;

  void btnAddExcludedFolderClick();
  void btnRemoveExcludedFolderClick();
  void btnAddProtectedFolderClick();
  void btnRemoveProtectedFolderClick();
  void btnClearCacheClick();
  void btnOKClick();
  // Folders chosen or dropped: those that are folders are added, each once.
  void AddExcludedFolders(const std::vector<std::string>& folders);
  void AddProtectedFolders(const std::vector<std::string>& folders);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* AddPage(const char* name, const QString& caption);
  QCheckBox* AddCheck(QWidget* page, const char* name, const QString& caption);
  // A labelled row of controls on a page.
  void AddRow(QWidget* page, const QString& label, const std::vector<QWidget*>& controls);
  QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption,
                         void (FormSettings::*handler)());
  void BuildExcludePage();
  void BuildSizeAndTypePage();
  void BuildProtectPage();
  void BuildResultsPage();
  void BuildCachePage();
  void BuildButtons(QVBoxLayout* layout);
  void ShowChoices(const TSettingsChoices& choices);
  void ShowProtectedFolders();
  std::optional<int64_t> SizeOf(const QCheckBox* enabled, const QSpinBox* value, const QComboBox* unit) const;
  void ShowSize(const std::optional<int64_t>& size, QCheckBox* enabled, QSpinBox* value, QComboBox* unit);
  std::vector<std::string> DroppedFolders(QEvent* event) const;

  TProtectedFolders FProtected;
  std::string FCacheFolder;
  TVerdictCache* FCache;
  std::unique_ptr<TVerdictCache> FOwnCache;
};

// The settings window behind an interface, so that tests can answer it from a script.
class SettingsDialogs {
 public:
  virtual ~SettingsDialogs() = default;
  // Shows the settings window over parent; the choices made, or nothing when it was cancelled.
  // cache: the searches' cache, which the window may clear.
  virtual std::optional<TSettingsChoices> Edit(QWidget* parent, const TSettingsChoices& choices,
                                               TVerdictCache& cache) = 0;
};

class WidgetSettingsDialogs final : public SettingsDialogs {
 public:
  std::optional<TSettingsChoices> Edit(QWidget* parent, const TSettingsChoices& choices,
                                       TVerdictCache& cache) override;
};

using ScopedSettingsDialogs = ScopedDialogs<SettingsDialogs>;

// The real window unless a replacement is in force.
SettingsDialogs& CurrentSettingsDialogs();

}  // namespace ombrell
