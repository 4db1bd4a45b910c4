/*
 * Checks the version dialog and the reader that feeds it, from the version block down to what the
 * window shows. One group of tests builds blocks from a VersionDescription, passes them to
 * ReadVersionString or to a dialog, and compares the resulting texts; calls without a block use
 * the program's own. The other group shows a dialog over a real owner window and checks enabling,
 * closing, lifetime and links. That fixture replaces the link openers, so a click is recorded
 * instead of launching anything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <memory>
#include <vector>

#include "app/Version.h"
#include "components/widgets/URLLink.h"
#include "platform/core/VersionInfoBuilder.h"

namespace ombrell {
namespace {

// Compared as a whole with Label4, so the line breaks count as much as the words.
const QString kDisclaimer = QStringLiteral(
    "このソフトウェアの使用に関して、直接的または\n間接的に生じる一切の損害当について、\n"
    "作者は如何なる責任も負いません。\nこのことは、このソフトウェアの使用をもって\n"
    "同意されたものと見なします。");

// Baseline block with only two strings, so every other key counts as absent. Tests change their
// own copy before building it.
VersionDescription Description() {
  VersionDescription d;
  d.fileVersion = d.productVersion = {3, 2, 3, 0};
  d.strings = {{"ProductName", "Ombrell"}, {"ProductVersion", "3.2.3"}};
  return d;
}

struct VersionTest : ::testing::Test {
  // Each test owns the blob it hands to the dialog, so it outlives the dialog.
  std::unique_ptr<TfrmVersion> Dialog(const std::vector<std::uint8_t>& blob) {
    return std::make_unique<TfrmVersion>(nullptr, VersionBlob(blob));
  }
};

TEST_F(VersionTest, ShowsTheProgramsOwnVersionInformation) {
  TfrmVersion dialog(nullptr);
  EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Ombrell"));
  EXPECT_EQ(dialog.Label2->text(), QStringLiteral("Version: 3.2.3"));
  EXPECT_EQ(dialog.Label4->text(), kDisclaimer);
  EXPECT_EQ(dialog.URLLink1->text(), QStringLiteral("Ombrell ホームページ\nhttps://ombrell.example.org/"));
  EXPECT_EQ(dialog.URLLink2->text(), QStringLiteral("support@ombrell.example.org"));
  EXPECT_EQ(dialog.Label3->text(), QStringLiteral("Ombrell 開発チーム"));
  EXPECT_FALSE(dialog.Image2->pixmap().isNull());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("バージョン情報"));
}

// Pins the number-to-name mapping as well as the values, because callers of ReadVersionString pass
// a bare index: 9 must stay ProductName and 10 ProductVersion.
TEST_F(VersionTest, TheEmbeddedBlockHoldsEveryKeyOfTheProgram) {
  struct Case {
    std::uint8_t index;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {9, "ProductName", "Ombrell"}, {10, "ProductVersion", "3.2.3"}, {3, "FileVersion", "3.2.3.0"},
      {0, "Comments", ""},           {1, "CompanyName", ""},          {2, "FileDescription", ""},
      {4, "InternalName", ""},       {6, "LegalTrademarks", ""},      {7, "OriginalFilename", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(VersionKeyNames[c.index], c.key);
    std::string value;
    ReadVersionString(c.index, value);
    EXPECT_EQ(value, c.value) << c.key;
  }
  // Compared with the dialog's label instead of a literal, so the notice can change as long as
  // both places change together.
  std::string copyright;
  ReadVersionString(5, copyright);
  TfrmVersion dialog(nullptr);
  EXPECT_FALSE(copyright.empty());
  EXPECT_EQ(QString::fromStdString(copyright), dialog.Label6->text())
      << "the same legal notice in both places";
  EXPECT_EQ(VersionKeyNames[8], "PrivateBuild");
  EXPECT_EQ(VersionKeyNames[11], "SpecialBuild");
}

TEST_F(VersionTest, AnAbsentOrEmptyKeyLeavesTheResultAsItWas) {
  const std::vector<std::uint8_t> blob = BuildVersionInfo(Description());
  std::string value = "before";
  ReadVersionString(11, value, blob);  // absent
  EXPECT_EQ(value, "before");
  ReadVersionString(9, value, blob);
  EXPECT_EQ(value, "Ombrell");
  // The valid indexes are 0 to 11. One past the end throws, unlike a valid index whose key is
  // absent, which is silent.
  EXPECT_THROW(ReadVersionString(12, value, blob), std::out_of_range);
}

// An empty block is not an error: the reader returns without touching the result, and the dialog
// still fills its fixed texts and picture. Compare the missing translation list, which raises.
TEST_F(VersionTest, WithoutVersionInformationTheNameIsEmptyAndTheRestIsFilled) {
  const std::vector<std::uint8_t> none;
  std::string value = "before";
  ReadVersionString(9, value, none);
  EXPECT_EQ(value, "before");

  auto dialog = Dialog(none);
  EXPECT_EQ(dialog->Label1->text(), QString());
  EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Version: "));
  EXPECT_EQ(dialog->Label4->text(), kDisclaimer);
  EXPECT_EQ(dialog->URLLink1->text(), QStringLiteral("Ombrell ホームページ\nhttps://ombrell.example.org/"));
  EXPECT_FALSE(dialog->Image2->pixmap().isNull());
}

TEST_F(VersionTest, WithoutATranslationListNothingIsFilled) {
  VersionDescription d = Description();
  d.withTranslation = false;
  const std::vector<std::uint8_t> blob = BuildVersionInfo(d);
  std::string value;
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
  try {
    ReadVersionString(9, value, blob);
    FAIL() << "no error raised";
  } catch (const EVersionInfoError& error) {
    EXPECT_STREQ(error.what(), "情報の取得に失敗しました");
  }

  // Constructing the dialog must not let the reader's error escape. The controls keep their design
  // texts, and Label2's design text really is "Label1".
  auto dialog = Dialog(blob);
  EXPECT_EQ(dialog->Label1->text(), QStringLiteral("Label1"));
  EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Label1"));
  EXPECT_EQ(dialog->Label4->text(), QStringLiteral("Label4"));
  EXPECT_EQ(dialog->URLLink1->text(), QStringLiteral("URLLink1"));
  EXPECT_TRUE(dialog->Image2->pixmap().isNull());
}

TEST_F(VersionTest, AnAbsentVersionKeyShowsThePrefixAlone) {
  VersionDescription d = Description();
  // Both blocks come from the same description, so the first must be built before the strings are
  // replaced. The first has an empty version, the second no name at all.
  d.strings = {{"ProductName", "Ombrell"}, {"ProductVersion", ""}};
  const std::vector<std::uint8_t> empty = BuildVersionInfo(d);
  d.strings = {{"ProductVersion", "3.2.3"}};
  const std::vector<std::uint8_t> nameless = BuildVersionInfo(d);

  auto emptyVersion = Dialog(empty);
  EXPECT_EQ(emptyVersion->Label1->text(), QStringLiteral("Ombrell"));
  EXPECT_EQ(emptyVersion->Label2->text(), QStringLiteral("Version: "));
  auto noName = Dialog(nameless);
  EXPECT_EQ(noName->Label1->text(), QString());
  EXPECT_EQ(noName->Label2->text(), QStringLiteral("Version: 3.2.3"));
}

TEST_F(VersionTest, ReadsTheTableOfTheFirstTranslation) {
  // In the Windows version format a string table is named by language and code page in hex, here
  // 040904B0, so the reader has to take the pair from the translation list. The value "Other"
  // shows that the text came from this block and not from the program's own.
  VersionDescription d = Description();
  d.language = 0x0409;
  d.codePage = 0x04B0;
  d.strings = {{"ProductName", "Other"}};
  const std::vector<std::uint8_t> blob = BuildVersionInfo(d);
  std::string value;
  ReadVersionString(9, value, blob);
  EXPECT_EQ(value, "Other");
}

TEST_F(VersionTest, ControlsStandWhereTheDesignPutsThem) {
  TfrmVersion dialog(nullptr);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("frmVersion"));
  EXPECT_EQ(dialog.size(), QSize(371, 353));
  // QRect::right() is left + width - 1, hence the + 1. The right edge is pinned and the width is
  // not.
  EXPECT_EQ(dialog.Label2->geometry().right() + 1, 308);
  EXPECT_EQ(dialog.Label2->y(), 56);
  struct Place {
    QWidget* control;
    const char* name;
    QPoint topLeft;
  };
  const Place places[] = {
      {dialog.Image2, "Image2", {4, 16}},         {dialog.Label1, "Label1", {66, 24}},
      {dialog.GroupBox1, "GroupBox1", {77, 88}},  {dialog.Label3, "Label3", {20, 24}},
      {dialog.GroupBox2, "GroupBox2", {77, 160}}, {dialog.URLLink1, "URLLink1", {8, 24}},
      {dialog.URLLink2, "URLLink2", {8, 56}},     {dialog.Label4, "Label4", {77, 264}},
      {dialog.Label6, "Label6", {8, 341}},        {dialog.btnClose, "btnClose", {264, 328}}};
  // pos() is relative to the parent widget, so moving a control into another group box changes its
  // expected numbers.
  for (const Place& p : places) {
    EXPECT_EQ(p.control->objectName(), QString::fromLatin1(p.name));
    EXPECT_EQ(p.control->pos(), p.topLeft) << p.name;
  }
  EXPECT_EQ(dialog.GroupBox1->size(), QSize(217, 57));
  EXPECT_EQ(dialog.GroupBox2->size(), QSize(217, 81));
  EXPECT_EQ(dialog.Label4->size(), QSize(268, 81));
  EXPECT_EQ(dialog.btnClose->size(), QSize(105, 25));
  EXPECT_EQ(dialog.btnClose->text(), QStringLiteral("閉じる"));
  EXPECT_EQ(dialog.GroupBox1->title(), QStringLiteral("作者名"));
  EXPECT_EQ(dialog.GroupBox2->title(), QStringLiteral("最新版・サポート情報"));
  EXPECT_EQ(dialog.Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
  // pixelSize() gives -1 for a font set in points, so these checks also require sizes set in
  // pixels.
  EXPECT_EQ(dialog.Label1->font().pixelSize(), 27);
  EXPECT_EQ(dialog.Label2->font().pixelSize(), 16);
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(140, 142, 156));
  EXPECT_EQ(dialog.URLLink1->URLType(), tpURL);
  EXPECT_EQ(dialog.URLLink2->URLType(), tpMAIL);
}

// The owner holds the dialog as its child, so deleting the owner frees both. The destructor does
// this before the members go, which keeps `opened` valid for the openers that captured this.
// QPointer turns null once the dialog is destroyed.
struct VersionWindowTest : ::testing::Test {
  VersionWindowTest() {
    owner = new QWidget;
    owner->show();
    dialog = new TfrmVersion(owner);
    for (TURLLink* link : {dialog->URLLink1, dialog->URLLink2})
      link->SetOpener([this](const QUrl& url) { opened.push_back(url); });
  }
  ~VersionWindowTest() override { delete owner; }

  void ExpectOpen() {
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(owner->isEnabled());
    // Disabling a Qt widget also disables its children, and the dialog is a child of the owner, so
    // it needs its own check.
    EXPECT_TRUE(dialog->isEnabled());
  }
  void ExpectClosed() {
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(owner->isEnabled());
  }

  QWidget* owner;
  QPointer<TfrmVersion> dialog;
  std::vector<QUrl> opened;
};

TEST_F(VersionWindowTest, IsCreatedHiddenAndDisablesItsOwnerWhileShown) {
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(owner->isEnabled());
  dialog->show();
  ExpectOpen();
  // The owner is blocked by being disabled, not by Qt's modality.
  EXPECT_FALSE(dialog->isModal());
}

TEST_F(VersionWindowTest, ClosesByButtonCloseBoxAndEscapeAndShowsTheSameTextsAgain) {
  const QString name = dialog->Label1->text();
  const QString version = dialog->Label2->text();
  struct Way {
    const char* how;
    std::function<void()> close;
  };
  // The actions are stored and run only after show(), since windowHandle() is null until the
  // native window exists.
  const Way ways[] = {
      {"button", [this] { dialog->btnClose->click(); }},
      {"close box", [this] { dialog->windowHandle()->close(); }},
      {"escape", [this] { QTest::keyClick(dialog, Qt::Key_Escape); }},
  };
  for (const Way& way : ways) {
    dialog->show();
    ExpectOpen();
    way.close();
    // An assertion, because the lines after it dereference the dialog and the next round shows it
    // again.
    ASSERT_TRUE(dialog) << way.how << ": closing must not destroy the dialog";
    ExpectClosed();
    EXPECT_EQ(dialog->Label1->text(), name) << way.how;
    EXPECT_EQ(dialog->Label2->text(), version) << way.how;
  }
}

// hide() sends no close event, so enabling the owner cannot depend on a close handler alone.
TEST_F(VersionWindowTest, HidingByCodeAlsoEnablesTheOwner) {
  dialog->show();
  dialog->hide();
  ExpectClosed();
}

TEST_F(VersionWindowTest, GoesWithItsOwner) {
  delete owner;
  // Cleared because the fixture's destructor deletes owner again, and deleting null does nothing.
  owner = nullptr;
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(VersionWindowTest, LinksOpenTheMailAndWebAddressesOnTheLeftButtonOnly) {
  dialog->show();
  QTest::mouseClick(dialog->URLLink2, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(dialog->URLLink2, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QTest::mouseClick(dialog->URLLink1, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  // Must hold before the elements are indexed. The order follows the clicks: mail first, then web.
  // The mail label shows a bare address, and the opened URL gains the mailto: scheme.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("mailto:support@ombrell.example.org")));
  EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://ombrell.example.org/")));
}

TEST_F(VersionWindowTest, LinksTurnRedWhilePointedAtAndShowNoHint) {
  dialog->show();
  for (TURLLink* link : {dialog->URLLink1, dialog->URLLink2}) {
    EXPECT_FALSE(link->EnableShowHint());
    // Sent directly, so the colour change does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->FontColor(), QColor(Qt::red));
    QTest::mouseMove(link, QPoint(4, 4));
    EXPECT_FALSE(link->HintShowing());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->FontColor(), QColor(Qt::blue));
  }
}

}  // namespace
}  // namespace ombrell
