#pragma once
// TfrmVersion: the About dialog. It shows the program's name and version as read from its own
// version information, the author, the web and mail links, a disclaimer and the legal notice.
// It is shown without a modal loop; while it is visible its owner (the main window) is disabled.
#include <QDialog>
#include <QIcon>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/VersionInfo.h"
#include "platform/core/VersionResource.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace ombrell {

class TURLLink;

inline constexpr std::array<std::string_view, 12> VersionKeyNames = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};

// Raised when the version information has no translation list.
class EVersionInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads VersionKeyNames[index] from the string table of the first translation of info into result.
// No version information, an absent key or an empty value leave result unchanged.
void ReadVersionString(std::uint8_t index, std::string& result, VersionBlob info);
// The same over the program's own version information.
void ReadVersionString(std::uint8_t index, std::string& result);

// The program icon, built into the program.
QIcon ProgramIcon();

// The maker's texts.
inline constexpr std::string_view kAuthorName = "Ombrell 開発チーム";
inline constexpr std::string_view kWebSiteTitle = "Ombrell ホームページ";
inline constexpr std::string_view kWebAddress = "https://ombrell.example.org/";
inline constexpr std::string_view kMailAddress = "support@ombrell.example.org";

class TfrmVersion : public QDialog {
  Q_OBJECT

 public:
  // The dialog is a window of its own (so that disabling the owner leaves it usable) and is
  // destroyed together with its owner.
  explicit TfrmVersion(QWidget* owner, VersionBlob versionInfo = EmbeddedVersionInfo());
  ~TfrmVersion() override;

  QLabel* Image2;
  QLabel* Label1;
  QLabel* Label2;
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QGroupBox* GroupBox2;
  TURLLink* URLLink1;
  TURLLink* URLLink2;
  QLabel* Label4;
  QLabel* Label6;
  QPushButton* btnClose;

 public slots:
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void btnCloseClick(QObject* Sender);
  // Escape closes the dialog the same way as its button.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void SetOwnerEnabled(bool enabled);
  void CentreOnScreen();

  QWidget* FOwner;
  VersionBlob FVersionInfo;
  bool FOwnerDisabled = false;
};

}  // namespace ombrell
