/*
 * Runs the settings dialog on a copy of the choices: the constructor builds the pages, ShowChoices
 * fills the controls, and Choices reads them back into a new value once OK has passed its size
 * check. The excluded folders live in their list's items, which carry the raw path beside the
 * shown text. The protected folders live in FProtected, and their list is redrawn from it after
 * each change, so row numbers match its entries. Folders come from a chooser or from drops caught
 * by the event filter, and both ways end in the same two Add functions. Clearing the cache stands
 * apart: it acts at once and Cancel does not undo it.
 */
#include "app/FormSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "app/MessageTexts.h"
#include "engine/VerdictCache.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DropFiles.h"
#include "platform/core/VerdictStore.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

// One entry of the unit boxes: the text shown and the factor that turns the number beside it into
// bytes.
struct SizeUnit {
  const char* caption;
  int64_t bytes;
};

// Kept in ascending order because ShowSize searches from the end for the largest fitting unit. The
// position is also the combo box index, which SizeOf uses to look up the factor. The GB product,
// 1073741824, still fits an int; a larger unit would have to be computed in 64 bits.
constexpr SizeUnit kSizeUnits[] = {
    {"バイト", 1}, {"KB", 1024}, {"MB", 1024 * 1024}, {"GB", 1024 * 1024 * 1024}};

// Joined to the shown text alone, so it never becomes part of the path stored in the item.
const QString kMissing = QStringLiteral("（見つかりません）");

// Holds the path's raw bytes. The shown text is decoded and may carry a suffix, so it cannot serve
// as the path.
constexpr int kPathRole = Qt::UserRole;

// Gives "jpg, png" for two entries, the comma-separated form that Choices hands to ExtensionList
// on the way back.
QString JoinedExtensions(const std::vector<std::string>& extensions) {
  QStringList texts;
  for (const std::string& extension : extensions)
    texts << QString::fromStdString(extension);
  return texts.join(QStringLiteral(", "));
}

std::string RawPath(const QListWidgetItem* item) {
  return item->data(kPathRole).toByteArray().toStdString();
}

// Returns the paths in row order, so the order of the excluded folders survives from ShowChoices
// to Choices.
std::vector<std::string> PathsOf(const QListWidget* list) {
  std::vector<std::string> paths;
  for (int row = 0; row < list->count(); ++row)
    paths.push_back(RawPath(list->item(row)));
  return paths;
}

// Constructing the item with the list appends it as the last row and makes the list its owner.
// ShowProtectedFolders relies on that position when it greys an item.
void AddPathItem(QListWidget* list, const std::string& path, const QString& suffix = {}) {
  auto* item = new QListWidgetItem(DisplayText(path) + suffix, list);
  item->setData(kPathRole, QByteArray::fromStdString(path));
}

}  // namespace

// All pages have to be built before ShowChoices, which writes to controls on each of them. A null
// cache is allowed: btnClearCacheClick then makes one when it is needed.
FormSettings::FormSettings(QWidget* parent, const TSettingsChoices& choices, TVerdictCache* cache)
    : QDialog(parent), FCache(cache) {
  setObjectName(QStringLiteral("FormSettings"));
  setWindowTitle(QStringLiteral("設定"));
  setAccessibleName(QStringLiteral("設定"));
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setAccessibleName(QStringLiteral("設定のページ"));
  layout->addWidget(PageControl1, 1);
  BuildExcludePage();
  BuildSizeAndTypePage();
  BuildProtectPage();
  BuildResultsPage();
  BuildCachePage();
  BuildButtons(layout);
  ShowChoices(choices);
  resize(520, 420);
}

// Defined here because the header only declares TVerdictCache, and destroying the unique_ptr that
// owns one needs the complete type.
FormSettings::~FormSettings() = default;

// Tabs appear in the order of the calls. Each page gets a vertical box layout here, and the casts
// to QVBoxLayout in the other functions depend on it.
QWidget* FormSettings::AddPage(const char* name, const QString& caption) {
  auto* page = new QWidget(PageControl1);
  page->setObjectName(QString::fromLatin1(name));
  page->setAccessibleName(caption);
  new QVBoxLayout(page);
  PageControl1->addTab(page, caption);
  return page;
}

// Appends to the page's layout, so the order of the calls is the order on the page. The caption
// doubles as the accessible name.
QCheckBox* FormSettings::AddCheck(QWidget* page, const char* name, const QString& caption) {
  auto* check = new QCheckBox(caption, page);
  check->setObjectName(QString::fromLatin1(name));
  check->setAccessibleName(caption);
  page->layout()->addWidget(check);
  return check;
}

// An empty label adds no caption, as for rows whose first control carries its own text. The
// stretch at the end keeps the controls together at the leading side.
void FormSettings::AddRow(QWidget* page, const QString& label, const std::vector<QWidget*>& controls) {
  auto* row = new QHBoxLayout;
  if (!label.isEmpty()) {
    auto* caption = new QLabel(label, page);
    if (!controls.empty()) caption->setBuddy(controls.front());
    row->addWidget(caption);
  }
  for (QWidget* control : controls)
    row->addWidget(control);
  row->addStretch(1);
  static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
}

QPushButton* FormSettings::AddButton(QWidget* parent, const char* name, const QString& caption,
                                     void (FormSettings::*handler)()) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would then
  // take the Enter key from OK.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, handler);
  return button;
}

void FormSettings::BuildExcludePage() {
  TabExclude = AddPage("TabExclude", QStringLiteral("除外"));
  auto* layout = static_cast<QVBoxLayout*>(TabExclude->layout());
  layout->addWidget(new QLabel(
      QStringLiteral("検索しないフォルダ（フォルダをここにドロップすることもできます）:"), TabExclude));
  lstExcludedFolders = new QListWidget(TabExclude);
  lstExcludedFolders->setObjectName(QStringLiteral("lstExcludedFolders"));
  lstExcludedFolders->setAccessibleName(QStringLiteral("検索しないフォルダ"));
  lstExcludedFolders->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstExcludedFolders->setAcceptDrops(true);
  // Drag and drop events of a scrolling view reach its viewport, not the list itself, so the
  // filter is installed there and eventFilter compares against the viewport.
  lstExcludedFolders->viewport()->installEventFilter(this);
  layout->addWidget(lstExcludedFolders, 1);
  btnAddExcludedFolder = AddButton(TabExclude, "btnAddExcludedFolder", QStringLiteral("追加"),
                                   &FormSettings::btnAddExcludedFolderClick);
  btnAddExcludedFolder->setAccessibleName(QStringLiteral("検索しないフォルダを追加"));
  btnRemoveExcludedFolder = AddButton(TabExclude, "btnRemoveExcludedFolder", QStringLiteral("削除"),
                                      &FormSettings::btnRemoveExcludedFolderClick);
  btnRemoveExcludedFolder->setAccessibleName(QStringLiteral("選択したフォルダを一覧から削除"));
  AddRow(TabExclude, {}, {btnAddExcludedFolder, btnRemoveExcludedFolder});

  const QString patternsCaption =
      QStringLiteral("除外する名前のパターン（1行に1つ。* ? [...] が使えます。/ を含むとパス全体と照合）:");
  layout->addWidget(new QLabel(patternsCaption, TabExclude));
  memoPatterns = new QPlainTextEdit(TabExclude);
  memoPatterns->setObjectName(QStringLiteral("memoPatterns"));
  memoPatterns->setAccessibleName(QStringLiteral("除外する名前のパターン"));
  // Tab moves on to the next control instead of putting a tab character into a pattern.
  memoPatterns->setTabChangesFocus(true);
  layout->addWidget(memoPatterns, 1);
  chkHiddenFolders = AddCheck(TabExclude, "chkHiddenFolders",
                              QStringLiteral("隠しフォルダ（. で始まるフォルダ）も検索する"));
}

void FormSettings::BuildSizeAndTypePage() {
  TabSizeAndType = AddPage("TabSizeAndType", QStringLiteral("サイズと種類"));
  // Builds one size row and stores its three controls through the pointer references, so the
  // smallest and largest size share the same layout, range and wiring.
  const auto sizeRow = [this](const char* checkName, const QString& caption, const char* valueName,
                              const char* unitName, QCheckBox*& check, QSpinBox*& value, QComboBox*& unit) {
    check = new QCheckBox(caption, TabSizeAndType);
    check->setObjectName(QString::fromLatin1(checkName));
    check->setAccessibleName(caption);
    value = new QSpinBox(TabSizeAndType);
    value->setObjectName(QString::fromLatin1(valueName));
    value->setAccessibleName(caption + QStringLiteral("の値"));
    // The upper end matches the INT_MAX test in ShowSize, which picks a unit whose number fits
    // this box.
    value->setRange(0, INT_MAX);
    // Starts disabled to match the unchecked box: toggled is sent on a change, so a box that stays
    // unchecked would never switch these controls off.
    value->setEnabled(false);
    unit = new QComboBox(TabSizeAndType);
    unit->setObjectName(QString::fromLatin1(unitName));
    unit->setAccessibleName(caption + QStringLiteral("の単位"));
    // Added in table order, since the index is later used directly on kSizeUnits.
    for (const SizeUnit& u : kSizeUnits)
      unit->addItem(QString::fromUtf8(u.caption));
    unit->setEnabled(false);
    connect(check, &QCheckBox::toggled, value, &QWidget::setEnabled);
    connect(check, &QCheckBox::toggled, unit, &QWidget::setEnabled);
    AddRow(TabSizeAndType, {}, {check, value, unit});
  };
  sizeRow("chkMinSize", QStringLiteral("最小サイズ"), "edtMinSize", "cmbMinSizeUnit", chkMinSize, edtMinSize,
          cmbMinSizeUnit);
  sizeRow("chkMaxSize", QStringLiteral("最大サイズ"), "edtMaxSize", "cmbMaxSizeUnit", chkMaxSize, edtMaxSize,
          cmbMaxSizeUnit);
  // The caption serves as the visible label and as the field's accessible name, and the label is
  // tied to the field as its buddy.
  const auto extensionRow = [this](const char* name, const QString& caption, QLineEdit*& edit) {
    auto* layout = static_cast<QVBoxLayout*>(TabSizeAndType->layout());
    auto* label = new QLabel(caption, TabSizeAndType);
    layout->addWidget(label);
    edit = new QLineEdit(TabSizeAndType);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(caption);
    edit->setPlaceholderText(QStringLiteral("例: jpg, png"));
    label->setBuddy(edit);
    layout->addWidget(edit);
  };
  extensionRow("edtOnlyExtensions", QStringLiteral("次の拡張子のファイルだけを検索する（カンマ区切り）:"),
               edtOnlyExtensions);
  extensionRow("edtSkipExtensions", QStringLiteral("次の拡張子のファイルは検索しない（カンマ区切り）:"),
               edtSkipExtensions);
  static_cast<QVBoxLayout*>(TabSizeAndType->layout())->addStretch(1);
}

// Looks like the exclude page, but its list is just a view of FProtected: the add and remove
// handlers change FProtected and then redraw.
void FormSettings::BuildProtectPage() {
  TabProtect = AddPage("TabProtect", QStringLiteral("保護"));
  auto* layout = static_cast<QVBoxLayout*>(TabProtect->layout());
  layout->addWidget(new QLabel(
      QStringLiteral(
          "保護されたフォルダ（中のファイルはチェックも削除もされません。ドロップでも追加できます）:"),
      TabProtect));
  lstProtectedFolders = new QListWidget(TabProtect);
  lstProtectedFolders->setObjectName(QStringLiteral("lstProtectedFolders"));
  lstProtectedFolders->setAccessibleName(QStringLiteral("保護されたフォルダ"));
  lstProtectedFolders->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstProtectedFolders->setAcceptDrops(true);
  lstProtectedFolders->viewport()->installEventFilter(this);
  layout->addWidget(lstProtectedFolders, 1);
  btnAddProtectedFolder = AddButton(TabProtect, "btnAddProtectedFolder", QStringLiteral("追加"),
                                    &FormSettings::btnAddProtectedFolderClick);
  btnAddProtectedFolder->setAccessibleName(QStringLiteral("保護するフォルダを追加"));
  btnRemoveProtectedFolder = AddButton(TabProtect, "btnRemoveProtectedFolder", QStringLiteral("削除"),
                                       &FormSettings::btnRemoveProtectedFolderClick);
  btnRemoveProtectedFolder->setAccessibleName(QStringLiteral("選択したフォルダの保護を解除"));
  AddRow(TabProtect, {}, {btnAddProtectedFolder, btnRemoveProtectedFolder});
}

// These boxes have no handlers. They take effect when Choices reads them after OK.
void FormSettings::BuildResultsPage() {
  TabResults = AddPage("TabResults", QStringLiteral("結果"));
  chkAcrossFolders = AddCheck(TabResults, "chkAcrossFolders", QStringLiteral("異なるフォルダ間の重複のみ"));
  chkAcrossFolders->setToolTip(QStringLiteral(
      "検索対象リストに追加した2つ以上のフォルダ（またはファイル）にまたがるグループだけを表示します"));
  chkWithProtected =
      AddCheck(TabResults, "chkWithProtected", QStringLiteral("保護されたファイルを含むグループのみ"));
  chkHardLinksAsFiles =
      AddCheck(TabResults, "chkHardLinksAsFiles", QStringLiteral("ハードリンクを別のファイルとして表示する"));
  chkHardLinksAsFiles->setToolTip(QStringLiteral(
      "ファイル内容一致で、同じファイルの別の名前（ハードリンク）をそれぞれ別のファイルとして数えます"));
  chkHideSharedGroups =
      AddCheck(TabResults, "chkHideSharedGroups", QStringLiteral("共有済みのグループを表示しない"));
  chkHideSharedGroups->setToolTip(
      QStringLiteral("ファイル内容一致で、どのファイルもディスク上の場所をすべて共有しているグループ（消して"
                     "も空かないグループ）を表示しません"));
  static_cast<QVBoxLayout*>(TabResults->layout())->addStretch(1);
}

// The clear button does not depend on the check box, so the cache can be cleared while its use is
// switched off. The folder label stays empty until ShowChoices knows the folder.
void FormSettings::BuildCachePage() {
  TabCache = AddPage("TabCache", QStringLiteral("キャッシュ"));
  chkUseCache = AddCheck(TabCache, "chkUseCache", QStringLiteral("キャッシュを使う"));
  chkUseCache->setToolTip(QStringLiteral(
      "「ファイル内容一致」の検索で、前回までの検索から変わっていないファイルは読み直さずにその結果を使い、"
      "今回の結果を記録します"));
  btnClearCache = AddButton(TabCache, "btnClearCache", QStringLiteral("キャッシュを消去"),
                            &FormSettings::btnClearCacheClick);
  btnClearCache->setAccessibleName(btnClearCache->text());
  lblCacheCleared = new QLabel(TabCache);
  lblCacheCleared->setObjectName(QStringLiteral("lblCacheCleared"));
  AddRow(TabCache, {}, {btnClearCache, lblCacheCleared});
  lblCacheFolder = new QLabel(TabCache);
  lblCacheFolder->setObjectName(QStringLiteral("lblCacheFolder"));
  lblCacheFolder->setWordWrap(true);
  TabCache->layout()->addWidget(lblCacheFolder);
  static_cast<QVBoxLayout*>(TabCache->layout())->addStretch(1);
}

// Clears at once, whatever the window is closed with: the store is not a choice to take back.
void FormSettings::btnClearCacheClick() {
  // Collects the notices as lines of text instead of showing each one, so that a failure ends in a
  // single message. Running state and cursor changes are ignored.
  class Notices : public TSearchHost {
   public:
    void SetRunning(bool) override {}
    void SetBusyCursor(bool) override {}
    void CacheNotice(const TCacheNotice& notice) override {
      text += CacheNoticeText(notice) + QLatin1Char('\n');
    }
    QString text;
  } notices;
  // Made at the first click that needs it and kept in the window, so later clicks use the same
  // cache.
  if (!FCache) {
    FOwnCache = std::make_unique<TVerdictCache>();
    FCache = FOwnCache.get();
  }
  TCacheOptions options;
  options.Folder = FCacheFolder;
  // The window is kept alive while the last search's writes end: not clicked again meanwhile.
  btnClearCache->setEnabled(false);
  const bool cleared = FCache->Clear(options, notices);
  btnClearCache->setEnabled(true);
  // A failure empties the label, so the success text of an earlier click does not stay beside the
  // error message.
  lblCacheCleared->setText(cleared ? QStringLiteral("キャッシュを消去しました") : QString());
  // A problem told before is not told again, but the clearing that failed is.
  if (!cleared)
    CurrentMessageDialogs().MessageDlg(notices.text + QStringLiteral("キャッシュを消去できませんでした。"),
                                       TMsgDlgType::mtInformation, mbOK);
}

void FormSettings::BuildButtons(QVBoxLayout* layout) {
  btnOK = AddButton(this, "btnOK", QStringLiteral("OK"), &FormSettings::btnOKClick);
  btnOK->setDefault(true);
  // reject is inherited from QDialog; its member pointer converts to the handler type AddButton
  // expects.
  btnCancel = AddButton(this, "btnCancel", QStringLiteral("キャンセル"), &FormSettings::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(btnOK);
  row->addWidget(btnCancel);
  layout->addLayout(row);
}

// Fills each control from the given choices. A new setting needs a line here and its counterpart
// in Choices, or the edit loses it.
void FormSettings::ShowChoices(const TSettingsChoices& choices) {
  const TFilterChoices& filters = choices.filters;
  lstExcludedFolders->clear();
  for (const std::string& folder : filters.excludedFolders)
    AddPathItem(lstExcludedFolders, folder);
  QStringList patterns;
  for (const std::string& pattern : filters.patterns)
    patterns << DisplayText(pattern);
  memoPatterns->setPlainText(patterns.join(QLatin1Char('\n')));
  chkHiddenFolders->setChecked(filters.hiddenFolders);
  ShowSize(filters.minSize, chkMinSize, edtMinSize, cmbMinSizeUnit);
  ShowSize(filters.maxSize, chkMaxSize, edtMaxSize, cmbMaxSizeUnit);
  edtOnlyExtensions->setText(JoinedExtensions(filters.onlyExtensions));
  edtSkipExtensions->setText(JoinedExtensions(filters.skipExtensions));
  // Set before the redraw, which reads FProtected and not the choices.
  FProtected = choices.protectedFolders;
  ShowProtectedFolders();
  chkAcrossFolders->setChecked(choices.groups.acrossRoots);
  chkWithProtected->setChecked(choices.groups.withProtected);
  chkHardLinksAsFiles->setChecked(choices.results.HardLinksAsFiles);
  chkHideSharedGroups->setChecked(choices.results.HideSharedGroups);
  chkUseCache->setChecked(choices.useCache);
  // Kept exactly as given, even when empty, so that Choices returns it unchanged. The user's
  // folder is put in for the label alone.
  FCacheFolder = choices.cacheFolder;
  lblCacheFolder->setText(QStringLiteral("「ファイル内容一致」の検索で、前回までの検索から変わっていないファ"
                                         "イルは読み直さずにその結果を使います。"
                                         "保存先: %1")
                              .arg(DisplayText(FCacheFolder.empty() ? UserVerdictFolder() : FCacheFolder)));
}

// Rebuilds the whole list so that row n is entry n of FProtected, which
// btnRemoveProtectedFolderClick needs. Rebuilding also drops the selection.
void FormSettings::ShowProtectedFolders() {
  lstProtectedFolders->clear();
  for (const TProtectedFolder& folder : FProtected.Entries()) {
    AddPathItem(lstProtectedFolders, folder.path, folder.found ? QString() : kMissing);
    if (!folder.found) lstProtectedFolders->item(lstProtectedFolders->count() - 1)->setForeground(Qt::gray);
  }
}

// The size in the unit that shows it whole, the largest such.
void FormSettings::ShowSize(const std::optional<int64_t>& size, QCheckBox* enabled, QSpinBox* value,
                            QComboBox* unit) {
  enabled->setChecked(size.has_value());
  value->setEnabled(size.has_value());
  unit->setEnabled(size.has_value());
  // With no size set, the number and the unit keep what they had; the disabled controls show that
  // they do not count.
  if (!size) return;
  for (int u = static_cast<int>(std::size(kSizeUnits)) - 1; u >= 0; --u) {
    const int64_t bytes = kSizeUnits[u].bytes;
    // 5368709120 bytes divides evenly by the GB factor and shows as 5 GB. 1536 leaves a remainder
    // for GB, MB and KB and shows as 1536 bytes. Zero divides by each unit and shows as 0 GB.
    if (*size % bytes == 0 && *size / bytes <= INT_MAX) {
      value->setValue(static_cast<int>(*size / bytes));
      unit->setCurrentIndex(u);
      return;
    }
  }
}

// The check box decides: when it is off there is no limit, whatever number the disabled box still
// holds. The largest result, INT_MAX times the GB factor, is about 2.3e18 and fits in 64 bits.
std::optional<int64_t> FormSettings::SizeOf(const QCheckBox* enabled, const QSpinBox* value,
                                            const QComboBox* unit) const {
  if (!enabled->isChecked()) return std::nullopt;
  // A combo box without a selection reports -1; the clamp turns that into the first unit, bytes.
  const int u = std::clamp(unit->currentIndex(), 0, static_cast<int>(std::size(kSizeUnits)) - 1);
  return int64_t{value->value()} * kSizeUnits[u].bytes;
}

// Builds a fresh value from the controls and changes nothing in the window, so btnOKClick can call
// it for its check and Edit again for the result.
TSettingsChoices FormSettings::Choices() const {
  TSettingsChoices choices;
  TFilterChoices& filters = choices.filters;
  filters.excludedFolders = PathsOf(lstExcludedFolders);
  filters.patterns = PatternLines(memoPatterns->toPlainText().toStdString());
  filters.hiddenFolders = chkHiddenFolders->isChecked();
  filters.minSize = SizeOf(chkMinSize, edtMinSize, cmbMinSizeUnit);
  filters.maxSize = SizeOf(chkMaxSize, edtMaxSize, cmbMaxSizeUnit);
  filters.onlyExtensions = ExtensionList(edtOnlyExtensions->text().toStdString());
  filters.skipExtensions = ExtensionList(edtSkipExtensions->text().toStdString());
  // Taken from FProtected, because the list's items hold the paths but not the rest of the
  // entries, such as whether the folder was found.
  choices.protectedFolders = FProtected;
  choices.groups.acrossRoots = chkAcrossFolders->isChecked();
  choices.groups.withProtected = chkWithProtected->isChecked();
  choices.results.HardLinksAsFiles = chkHardLinksAsFiles->isChecked();
  choices.results.HideSharedGroups = chkHideSharedGroups->isChecked();
  choices.useCache = chkUseCache->isChecked();
  choices.cacheFolder = FCacheFolder;
  return choices;
}

// A cancelled chooser gives no value and changes nothing. A chosen folder takes the same way as a
// dropped one.
void FormSettings::btnAddExcludedFolderClick() {
  const std::optional<std::string> folder =
      CurrentFileDialogs().ChooseFolder(this, QStringLiteral("検索しないフォルダの選択"), {});
  if (folder) AddExcludedFolders({*folder});
}

void FormSettings::btnRemoveExcludedFolderClick() {
  // Deleting an item also takes it out of its list. selectedItems returns a separate list of
  // pointers, so the loop is not disturbed by the shrinking widget.
  qDeleteAll(lstExcludedFolders->selectedItems());
}

void FormSettings::btnAddProtectedFolderClick() {
  const std::optional<std::string> folder =
      CurrentFileDialogs().ChooseFolder(this, QStringLiteral("保護するフォルダの選択"), {});
  if (folder) AddProtectedFolders({*folder});
}

void FormSettings::btnRemoveProtectedFolderClick() {
  std::vector<int> rows;
  for (const QListWidgetItem* item : lstProtectedFolders->selectedItems())
    rows.push_back(lstProtectedFolders->row(item));
  // Sorting through reverse iterators puts the highest row first, so a removal does not shift the
  // rows still to come. With rows 1 and 3 selected, 3 goes first; removing 1 first would move the
  // other folder to row 2.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows)
    FProtected.Remove(static_cast<std::size_t>(row));
  ShowProtectedFolders();
}

void FormSettings::AddExcludedFolders(const std::vector<std::string>& folders) {
  // Compares raw paths, not shown texts, so two names that look alike after decoding still count
  // as different folders.
  const std::vector<std::string> known = PathsOf(lstExcludedFolders);
  for (const std::string& folder : folders) {
    if (DroppedPathKind(folder) != DroppedKind::Directory) continue;
    if (std::find(known.begin(), known.end(), folder) == known.end()) AddPathItem(lstExcludedFolders, folder);
  }
}

// One lookup object serves the whole batch. The list is redrawn once at the end, from what
// FProtected then holds.
void FormSettings::AddProtectedFolders(const std::vector<std::string>& folders) {
  TCachedFolderLookup lookup;
  for (const std::string& folder : folders)
    if (DroppedPathKind(folder) == DroppedKind::Directory) FProtected.Add(folder, lookup);
  ShowProtectedFolders();
}

void FormSettings::btnOKClick() {
  const TFilterChoices filters = Choices().filters;
  // Compared in bytes, so different units are no obstacle: a smallest size of 1 MB (1048576)
  // against a largest of 500 KB (512000) is refused. Equal sizes pass, and a limit that is
  // switched off is not compared.
  if (filters.minSize && filters.maxSize && *filters.minSize > *filters.maxSize) {
    CurrentMessageDialogs().MessageDlg(QStringLiteral("最小サイズが最大サイズより大きくなっています"),
                                       TMsgDlgType::mtError, mbOK);
    // Brings up the page with the two sizes and leaves the dialog open for correction.
    PageControl1->setCurrentWidget(TabSizeAndType);
    return;
  }
  accept();
}

// The event must be a drop event, since it is cast without a check; eventFilter calls this in its
// Drop case alone. Files among the dropped paths are left out.
std::vector<std::string> FormSettings::DroppedFolders(QEvent* event) const {
  const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
  std::vector<std::string> folders;
  if (!data) return folders;
  for (std::string& path : DroppedLocalPaths(*data))
    if (DroppedPathKind(path) == DroppedKind::Directory) folders.push_back(std::move(path));
  return folders;
}

// Folders dropped from the file manager on either list join it; files and other things do not.
bool FormSettings::eventFilter(QObject* watched, QEvent* event) {
  const bool excluded = watched == lstExcludedFolders->viewport();
  const bool protectedList = watched == lstProtectedFolders->viewport();
  if (!excluded && !protectedList) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // A drag-enter event is derived from the drag-move event, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Asks just for local paths while the drag is moving; whether they are folders is checked on
      // the drop.
      if (drag->mimeData() && HasDroppedLocalPaths(*drag->mimeData())) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      // Returning true keeps the event from the list's own drag handling, which could change the
      // answer given here.
      return true;
    }
    case QEvent::Drop: {
      const std::vector<std::string> folders = DroppedFolders(event);
      // The drop is accepted even when no folder was among the paths; the Add functions then
      // receive an empty list and add nothing.
      static_cast<QDropEvent*>(event)->acceptProposedAction();
      if (excluded) {
        AddExcludedFolders(folders);
      } else {
        AddProtectedFolders(folders);
      }
      return true;
    }
    default:
      return QDialog::eventFilter(watched, event);
  }
}

// Runs the dialog modally on the stack and reads its choices after exec returns, while the
// controls still exist. Any other ending than OK gives no value, so the caller's choices stay as
// they are.
std::optional<TSettingsChoices> WidgetSettingsDialogs::Edit(QWidget* parent, const TSettingsChoices& choices,
                                                            TVerdictCache& cache) {
  FormSettings dialog(parent, choices, &cache);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choices();
}

// An installed replacement takes precedence at each call, so the result should be fetched anew,
// not kept across a change of replacement. The real one is created at the first call and lasts for
// the rest of the program.
SettingsDialogs& CurrentSettingsDialogs() {
  static WidgetSettingsDialogs dialogs;
  SettingsDialogs* installed = ScopedSettingsDialogs::Installed();
  return installed ? *installed : dialogs;
}

}  // namespace ombrell
