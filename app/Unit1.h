#pragma once
// TForm1: the main window. It owns every control, the enabling timer, the target list and its
// folder expansion, and runs the search through the engine's interfaces. Its code is split by
// concern: Unit1.cpp builds the window; Unit1Window.cpp, Unit1TargetList.cpp, Unit1Search.cpp,
// Unit1Commands.cpp, Unit1More.cpp and Unit1Pictures.cpp hold the handler groups below;
// Unit1Keyboard.cpp gives every command its key and every control its name for assistive
// technology.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FormSettings.h"
#include "components/core/FindFile.h"
#include "engine/CleanupPlan.h"
#include "engine/EmptiedFolders.h"
#include "engine/IgnoreList.h"
#include "engine/ResultGroups.h"
#include "engine/ResultSettings.h"
#include "engine/SavedResults.h"
#include "engine/SearchHost.h"
#include "engine/SearchInputs.h"
#include "engine/SearchRun.h"
#include "engine/TargetFilter.h"
#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/SameContentRun.h"
#include "platform/gui/ImageReaderDecoder.h"
#include "platform/widgets/CursorHourglass.h"
#include "platform/widgets/FileDialogs.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTableView;
class QTimer;
class QToolBar;

namespace ombrell {

namespace fileop {
struct MoveItem;
struct MoveRunResult;
}  // namespace fileop

class FileManagerCaller;
class ImagePreview;
class TProgramSettings;
class ResultListModel;
class TCP;
class TShfOperation;
class TargetListModel;
class TItoShTreeView;
class TSplitter;
class TStatusBar;
class TStatusProgressBar;

// What a command of the window that takes files away does.
enum class TCleanupAct { Delete, Trash, Move };

class TForm1 : public QWidget, public TSearchHost, public TProgressDisplay {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Bands, top to bottom.
  QFrame* TBDock1;
  QToolBar* TBToolbarMainMenu;
  QFrame* TBDock2;
  QToolBar* TBToolbarListBoxCheckControl;
  QWidget* Panel2;
  TSplitter* Splitter1;
  QFrame* Panel1;
  QFrame* TBDock3;
  QToolBar* TBToolbarListViewCheckControl;
  QFrame* TBDock4;
  QToolBar* TBToolbarListViewControl;
  QFrame* TBDock5;
  QToolBar* TBToolbarListViewControl2;
  QSplitter* Splitter3;  // the result list and, beside it, the picture preview
  QTableView* ListView1;
  ImagePreview* FImagePreview;
  TStatusBar* StatusBar1;
  TStatusProgressBar* StatusProgressBar1;
  // Above the result list: the filter box "絞り込み" and its caption.
  QWidget* PanelFilter;
  QLabel* LabelFilter;
  QLineEdit* FilterBox;

  // Target area.
  QWidget* Panel3;
  TItoShTreeView* ItoShTreeView1;
  QFrame* Panel4;
  QPushButton* btnAdd;
  QPushButton* btnStop;
  TSplitter* Splitter2;
  QListView* ListBox1;

  // Criteria panel.
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QRadioButton* RadioButton5;
  QRadioButton* RadioButton6;
  QRadioButton* RadioButton7;
  QRadioButton* rbSimilarImage;
  QComboBox* cbSimilarity;
  QLineEdit* Edit1;
  QDateEdit* EditDateTime1;
  QComboBox* ComboBox1;
  QLabel* Label1;
  QGroupBox* GroupBox1;
  QCheckBox* chkOptionFileSize;
  QCheckBox* chkOptionFileDate;
  QCheckBox* chkOptionFileExt;
  QPushButton* btnSearchStart;
  QPushButton* btnSearchStop;

  // Toolbar items and the popup menu.
  QAction* TB_BootExplore;
  QAction* TB_Settings;
  QAction* TB_ListView_Open;  // 保存した検索結果を開く
  QAction* TB_IgnoreList;     // the ignore list's window
  QAction* TBHelp;
  QAction* TB_Version;
  QAction* TB_end;
  QAction* TB_SelectClear;
  QAction* TB_ChangeSelect;
  QAction* TB_SelectDelete;
  QAction* TB_ListClear;
  QAction* TB_ListView_SelectClear;
  QAction* TB_ListView_ChangeSelect;
  QAction* TB_ListView_KeepOne;      // a drop-down of the four entries below
  QAction* TB_ListView_KeepOneNote;  // its first entry: that the groups are by leading bytes
  QAction* TB_ListView_KeepFirst;
  QAction* TB_ListView_KeepOldest;
  QAction* TB_ListView_KeepNewest;
  QAction* TB_ListView_KeepShortest;
  QAction* TB_ListView_KeepLargest;
  QAction* TB_ListView_CheckInFolder;
  QAction* TB_ListView_SelectDetele;
  QAction* TB_ListViewClear;
  QAction* TB_ListView_Cut;
  QAction* TB_ListView_Delete;
  QAction* TB_ListView_Trash;
  QAction* TB_ListView_More;  // a drop-down of the commands below, each also in TBPopupMenu1
  QAction* TB_ListView_Export;
  QAction* TB_ListView_Protect;
  QAction* TB_ListView_Unprotect;
  QAction* TB_ListView_HardLink;
  QAction* TB_ListView_Dedupe;
  QAction* TB_ListView_SymLink;
  QAction* TB_ListView_Move;
  QAction* TB_ListView_Ignore;
  QAction* TB_OpenFile;
  QAction* TB_ListView_ShowInFolder;
  QAction* TBItem9;
  QAction* TB_ListView_Preview;  // shows or hides the picture preview
  QMenu* TBPopupMenu1;
  QAction* TBItem1;
  QAction* TBSeparatorItem1;
  QAction* TBItem3;

  QTimer* Timer1;
  TFindFile* FindFile1;
  TShfOperation* ShfOperation1;
  TCP* CP1;

  TargetListModel& TargetList() { return *FTargets; }
  const TargetListModel& TargetList() const { return *FTargets; }
  ResultListModel& ResultList() { return *FResults; }
  const ResultListModel& ResultList() const { return *FResults; }
  TSearchRun& SearchRun() { return FSearch; }
  // The About dialog shown by TB_VersionClick (created hidden at start-up).
  void SetVersionDialog(QWidget* dialog) { FVersionDialog = dialog; }
  // Who asks the file manager for a property window, a file shown in its folder or a folder
  // opened (nullptr: the session bus).
  void SetFileManagerCaller(FileManagerCaller* caller) { FFileManagerCaller = caller; }
  // The settings every search is given.
  const TResultSettings& ResultSettings() const { return FResultSettings; }

  // Window and main toolbar (Unit1Window.cpp).
  void FormCreate();
  void FormShow();
  void RadioButtonClick();
  // The one table of the mode each radio button stands for, in the order of TSearchMode.
  std::array<std::pair<QRadioButton*, TSearchMode>, 8> ModeButtons() const;
  TSearchMode CheckedMode() const;
  void CheckModeButton(TSearchMode mode);
  void ComboBox1Change();
  void Timer1Timer();
  void TB_BootExploreClick();
  void TBHelpClick();
  void TB_VersionClick();
  void TB_endClick();

  // Target list (Unit1TargetList.cpp).
  void WMDropFiles(const std::vector<std::string>& names);
  void btnAddClick();
  void btnStopClick();
  void AddFolderToList(const std::string& folder);
  void AddFileToList(const std::string& path);
  void FindFile1Find(const std::string& FileName, const std::string& Path, const TSearchRec& Search,
                     bool& Cancel);
  void TB_SelectClearClick();
  void TB_ChangeSelectClick();
  void TB_SelectDeleteClick();
  void TB_ListClearClick();

  // Search run and result list (Unit1Search.cpp).
  void btnSearchStartClick();
  void btnSearchStopClick();
  void ListView1ColumnClick(int column);
  TSearchInputs SearchInputs() const;

  // Result list commands (Unit1Commands.cpp).
  void TB_ListView_SelectClearClick();
  void TB_ListView_ChangeSelectClick();
  void TB_ListView_KeepFirstClick();
  void TB_ListView_KeepOldestClick();
  void TB_ListView_KeepNewestClick();
  void TB_ListView_KeepShortestClick();
  void TB_ListView_KeepLargestClick();
  void TB_ListView_CheckInFolderClick();
  void TB_ListView_SelectDeteleClick();
  void TB_ListViewClearClick();
  void TB_ListView_CutClick();
  void TB_ListView_DeleteClick();
  void TB_ListView_TrashClick();
  void TB_OpenFileClick();
  void TB_ShowFilePropertyClick();
  void ShowFileProperty(const std::string& path);
  void TBPopupMenu1Popup();
  // A double-click on a row, or Return on the current one: opens its file.
  void ListView1DblClick(const QModelIndex& index);

  // The commands of the drop-down その他の操作 (Unit1More.cpp).
  void TB_ListView_ExportClick();
  // The folders of the selected rows become protected, until the program ends or all protection
  // is lifted.
  void TB_ListView_ProtectClick();
  void TB_ListView_UnprotectClick();
  // Each checked file is replaced by a hard link of (or made to share its blocks with) the file
  // its group keeps.
  void TB_ListView_HardLinkClick();
  void TB_ListView_DedupeClick();
  // Each checked file is replaced by a symbolic link to the file its group keeps, relative or
  // absolute as the user chooses (Unit1Links.cpp).
  void TB_ListView_SymLinkClick();
  // Each checked file is moved into a chosen folder, under its path below the folder of the target
  // list it came from (Unit1Move.cpp).
  void TB_ListView_MoveClick();
  // Whether a row's file lies in a protected folder.
  bool ResultRowProtected(std::size_t row) const;

  // The verdict cache (Unit1Cache.cpp): whether content searches use it, and where it lives
  // (empty: the user's cache folder; for tests).
  bool UsesCache() const { return FUseCache; }
  void SetCacheFolder(std::string folder) { FCacheFolder = std::move(folder); }
  // The result list's own commands (Unit1Results.cpp): the filter, the ignore list, saved results
  // opened again, a file shown in its folder, the result settings.
  void FilterBoxChange();
  // The selected rows' groups are left out of every later search while their files are as now.
  void TB_ListView_IgnoreClick();
  void TB_IgnoreListClick();
  void TB_ListView_OpenClick();
  // Opens a result list saved as JSON in place of the rows; false (and nothing changed) when it
  // cannot be, or is stopped while its files are looked at again (検索中止, Esc).
  bool OpenSavedResults(const std::string& path);
  // Where an opened list's files are looked at again (by default the disk).
  void SetSavedListLookup(TFileAt lookup) { FSavedListLookup = std::move(lookup); }
  void TB_ListView_ShowInFolderClick();

  // The picture preview beside the result list (Unit1Pictures.cpp).
  void TB_ListView_PreviewClick();
  // Shows or hides the preview, its toolbar button following.
  void ShowPreview(bool show);
  // The preview's width, the one it had when last shown while it is hidden.
  int PreviewWidth() const;
  void SetPreviewWidth(int width);
  // The selected rows' pictures, while the preview shows.
  void ShowSelectedPictures();
  ImagePreview& Preview() { return *FImagePreview; }

  // The files and folders named on the command line, taken as a drop once the window shows.
  void AddCommandLinePaths(const std::vector<std::string>& paths);

  // The settings window and the settings that last (Unit1Settings.cpp). UseSettings takes the
  // values kept (before the window shows) and keeps every change there from then on; without it
  // nothing is kept.
  void TB_SettingsClick();
  void UseSettings(TProgramSettings& settings);
  TSettingsChoices CurrentChoices() const;
  // The choices of the settings window: a change of what the target list leaves out, while it
  // holds entries, asks whether to build the list again.
  void ApplyChoices(const TSettingsChoices& choices);
  // The target list made again, through the filters as they are now, from what it was made of.
  void RebuildTargetList();
  // The status bar's panel of the count of files the filters left out.
  static constexpr int kLeftOutPanel = 4;
  // The picture preview's width when it first shows.
  static constexpr int kPreviewWidth = 320;

  // The engine's window side.
  void SetRunning(bool running) override;
  void SetBusyCursor(bool busy) override;
  void SetMax(int64_t max) override;
  void SetPosition(int64_t position) override;
  void ReadFailed(const std::string& path, int error) override;
  void CacheNotice(const TCacheNotice& notice) override;
  const PictureDecoder* Pictures() const override { return &FPictureDecoder; }
  void NotPictures(std::size_t count) override { FNotPictures = count; }

  // A folder expansion or a search run is in progress.
  bool LongOperationRunning() const;

  // The keyboard (Unit1Keyboard.cpp). F6 and Shift+F6: the focus to the next or the previous
  // pane (a toolbar, the target area, the criteria panel, the result list).
  void FocusNextPane(bool forward);
  // Esc: stops the folder expansion and the search run in progress.
  void StopLongOperations();
  // Shift+F10 and the menu key: the result list's popup menu at its current row.
  void PopUpResultMenuAtCurrentRow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void StepProgressOverRows(int count);
  class ExpansionBusy;
  class SavedListOpening;

  void UseWindowFont();
  void BuildBands();
  void BuildToolbars();
  void BuildTargetArea();
  void BuildCriteriaPanel();
  void BuildResultList();
  void BuildImagePreview();
  void BuildStatusBar();
  void ApplyLooks();
  // The skin's style sheet for the palette in force: again whenever the palette changes.
  void ApplyPaletteLooks();
  void ConnectHandlers();
  void SetTabOrder();
  // Unit1Keyboard.cpp: mnemonics, shortcuts with their hints, the focus order with the toolbars in
  // it, the panes of F6 and the accessible names. Runs once the window's controls are made.
  void SetUpKeyboard();
  void SetUpCommandKeys();
  void SetUpToolbarFocus();
  void SetAccessibleNames();
  std::vector<QWidget*> Panes() const;
  // Whether a toolbar item shows a hint: those with a shortcut show it there.
  bool ShowsShortcutHint(const QObject* item) const;
  // The popup menu at a point of the result list's viewport.
  void PopUpResultMenu(const QPoint& at);
  void FitPathColumn();
  void ShowListHint(const QHelpEvent& event);

  QToolBar* AddToolbar(QFrame*& dock, const char* dockName, const char* toolbarName, int height);
  QAction* AddItem(QToolBar* toolbar, const char* name, const QString& caption, int image,
                   void (TForm1::*handler)());
  QAction* AddDropDown(QToolBar* toolbar, const char* name, const QString& caption);
  QAction* AddDropDownEntry(QAction* dropDown, const char* name, const QString& caption,
                            void (TForm1::*handler)());
  void AddSeparator(QToolBar* toolbar, const char* name);
  // A command of the drop-down その他の操作, also put at the end of the result list's popup menu:
  // the timer, and the popup as it opens, enable it exactly while enabledWhen holds.
  using TEnablingRule = bool (TForm1::*)() const;
  QAction* AddMoreCommand(const char* name, const QString& caption, void (TForm1::*handler)(),
                          TEnablingRule enabledWhen);
  void BuildMoreCommands();
  void EnableMoreCommands();
  // Enabling rules of the commands.
  bool HasResultRows() const;
  bool HasSelectedResultRow() const;
  bool HasContentGroups() const;
  bool HasCheckedContentRows() const;
  bool HasCheckedRows() const;
  bool HasProtectedFolders() const;
  bool HasSelectedGroupRow() const;

  void EnterExpansion();
  void LeaveExpansion();
  void CloseIfPending();
  bool IsOverFolderTree(const QPoint& pos) const;
  std::vector<int> SelectedRows() const;
  std::optional<std::size_t> LowestSelectedResultRow() const;
  std::vector<std::string> CheckedResultPaths() const;
  void ShowNothingChecked();
  void DeleteCheckedFiles(bool toTrash);
  bool AskAboutLastCopies(TFileLookup& disk);
  // The answer about the checked files of a search by leading block: what the whole comparison
  // found (nothing where none was needed), and whether the user lets the last copies go too.
  struct TWholeContentAnswer {
    std::optional<TWholeContent> whole;
    bool lettingGo = false;
  };
  // Compares them, with a progress window and its cancel button where that takes a while, and
  // asks about those that would be the last copies of their bytes. False when the user cancels.
  bool AskAboutLastCopiesOfTheirBytes(TFileLookup& disk, TCleanupAct act, TWholeContentAnswer& answer);
  // The checked files of a removing act (delete, trash, move) in the order they are to go, and the
  // guard that looks at the copies they leave right before each one goes. The guard refers to the
  // looks and the answer: the whole stays in one place.
  struct TPreparedRemoval {
    TPreparedRemoval() = default;
    TPreparedRemoval(const TPreparedRemoval&) = delete;
    TPreparedRemoval& operator=(const TPreparedRemoval&) = delete;
    TDiskLookup disk;  // one look at each file for the whole command: the questions and the order
    TWholeContentAnswer whole;
    TLiveDiskLookup live;  // the guard's looks, right before each file goes
    TRemovalOrder order;
    std::vector<TTakenFile> taken;  // with the folders they came from, for the folders left empty
    std::optional<TLastCopyGuard> guard;
  };
  // Asks about the last copies and prepares the act. False when the user cancels.
  bool PrepareRemoval(TCleanupAct act, TPreparedRemoval& prepared);
  // The checked files of a search by leading block compared whole with the copies their groups
  // keep (whole: nothing where none needs it), with a progress window and its cancel button where
  // that takes a while. False when the user cancels or the rows change meanwhile.
  bool CompareCheckedFilesWhole(TFileLookup& disk, std::optional<TWholeContent>& whole);
  // Shows the note of the keep rules' menu while the rows' groups are by leading bytes.
  void ShowKeepOneNote();
  void ShowRowsNotAsFound(const TRemovalOrder& order, bool toTrash);
  void RemoveRowsAfterDelete(int32_t result, const TRemovalOrder& order);
  void ShowHeldBack(const std::vector<std::string>& paths);
  void ShowUnreadFiles();
  void ShowCacheNotices();
  void ShowNotPictures();
  // The columns of the run's mode: the picture columns beside the paths, the empty ones hidden.
  void ArrangeColumnsForRunMode();
  void KeepOneOfEachGroup(TKeepRule rule);
  std::vector<std::string> FoldersOfSelectedRows() const;
  std::optional<TRowGroups> GroupsWithProgress();
  void ShowRowAndGroupCounts();
  void ClearRowAndGroupCounts();
  void ShowCheckedTotals();
  void FitStatusPanels();
  std::optional<TSaveFileChoice> AskWhereToExport();
  bool WriteExport(const TSaveFileChoice& choice);
  void MakeCheckedOneWithKept(fileop::SameContentAct act);
  // What the user chose in the question before a replacement: the act (a symbolic link relative
  // or absolute), and whether to leave out the files whose owner, permissions or extended
  // attributes a hard link would change. Nothing when the user declined.
  struct TSameContentChoice {
    fileop::SameContentAct act;
    bool leaveOutChangedMetadata = false;
  };
  std::optional<TSameContentChoice> AskAboutSameContentAct(fileop::SameContentAct act);
  void ShowMoveOutcome(const std::vector<fileop::MoveItem>& items, const fileop::MoveRunResult& run);
  // After a delete, a move to the trash or a move: the folders that the files the act took (those
  // it reached that are gone now) left empty, offered for removal in one question.
  void OfferEmptiedFolders(const std::vector<TTakenFile>& reached);
  void ShowSameContentRefusals(fileop::SameContentAct act,
                               const std::vector<std::pair<std::string, TNoCopyReason>>& withoutKept,
                               const std::vector<std::string>& inProtected,
                               const std::vector<fileop::SameContentPair>& pairs,
                               const fileop::SameContentRunResult& run, const TLastCopyGuard& guard);
  // The last panel of the status bar: what the latest command has done.
  void ShowStatusMessage(const QString& message);
  // What the target list leaves out now, and the files it has left out since it was emptied.
  // Made once for each change of the filters (it resolves every folder left out).
  const TTargetFilter& TargetFilter() const { return FTargetFilter; }
  void TakeFilters(TFilterChoices filters);
  void AddDroppedFile(const std::string& path, const TTargetFilter& filter);
  void ExpandIntoList(const std::string& folder);
  void ShowLeftOutCount();
  void SaveSettings();
  void KeepWindowSettings();
  void RestoreWindowSettings();
  void TellSettingsProblems();
  void BuildFilterBox();
  QString RowAndGroupCountsText(const std::optional<TRowGroups>& groups) const;
  // The ignore list, read from its file the first time it is needed (a file that cannot be read
  // is said so once).
  std::shared_ptr<const TIgnoreList> IgnoreListNow();
  // Makes the change on the list as its file holds it now, writes it and takes it as the list; the
  // list, or nothing (said so) when it cannot be written.
  std::shared_ptr<const TIgnoreList> ChangeIgnoreList(const std::function<void(TIgnoreList&)>& change);
  void ApplyFilterBox();

  // The last item of ComboBox1: compare whole files instead of a leading block.
  static inline const QString kWholeFileItem = QStringLiteral("全体");

  TargetListModel* FTargets;
  ResultListModel* FResults;
  TSearchRun FSearch;
  QWidget* FVersionDialog = nullptr;
  // The folder expansion's own stop request (the search run's flag is the engine's ScanFlag).
  bool FExpansionStop = false;
  uint32_t FExpansionRoot = 0;  // the target list's number of the folder being expanded
  int FExpansionDepth = 0;
  bool FClosePending = false;
  bool FExitRequested = false;  // the window was asked to close
  bool FPlaced = false;         // centred on the screen when first shown
  std::optional<CursorHourglass> FExpansionCursor;
  std::optional<CursorHourglass> FSearchCursor;
  FileManagerCaller* FFileManagerCaller = nullptr;
  bool FDeleteRunning = false;   // a delete's, a move's or a replacement's dialog is open
  bool FMarkingRunning = false;  // a keep-one or check-in-folder command is going over the rows
  std::vector<std::pair<QAction*, TEnablingRule>> FMoreCommands;
  QAction* FMorePopupSeparator = nullptr;
  std::string FExportFolder;  // where the last export went: the next one starts there
  std::string FMoveFolder;    // where the last move went: the next one starts there
  int FExportType = 0;
  // The files the search run's whole-file comparison could not read, with the system's reasons.
  std::vector<std::pair<std::string, int>> FUnreadFiles;
  std::vector<TCacheNotice> FCacheNotices;  // shown once the run or the command is over
  std::string FCacheFolder;
  bool FUseCache = true;
  TResultSettings FResultSettings;
  std::shared_ptr<const TIgnoreList> FIgnoreList;  // replaced whole at every change, never edited
  bool FIgnoreListWritable = true;
  uint32_t FIgnoredGroups = 0;  // left out of the rows shown: by the last search and since
  std::string FOpenFolder;      // where the last saved list was opened from
  bool FOpenRunning = false;    // a saved list's files are being looked at again
  bool FOpenStop = false;       // and the user asked to stop
  TFileAt FSavedListLookup = CurrentIdentity;
  ImageReaderDecoder FPictureDecoder;
  std::size_t FNotPictures = 0;  // the similar-picture run's files that were no picture
  int FPreviewWidth = kPreviewWidth;
  TProgramSettings* FSettings = nullptr;
  TFilterChoices FFilters;  // set through TakeFilters
  TTargetFilter FTargetFilter;
  TGroupChoices FGroups;
  int64_t FLeftOut = 0;  // files the filters kept out of the target list since it was emptied
  bool FSaveFailureTold = false;
};

}  // namespace ombrell
