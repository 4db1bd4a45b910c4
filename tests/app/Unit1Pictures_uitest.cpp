// The similar-picture mode in the window: its controls, its groups in the result list, the
// preview of the selected rows, the largest-picture keep rule and the acts it allows.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QSplitter>
#include <string>
#include <vector>

#include "app/ImagePreview.h"
#include "platform/fileop/core/FileOperationDialogs.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

// %1 takes the number of groups that would be left without a file.
const QString kLastCopyQuestion = QStringLiteral(
    "残るファイルがないグループが %1 "
    "個あります（すべてチェックされているか、残りのファイルが検索の後に変更されて"
    "います）。各グループで1つを残しますか？");

// A photo of soft shapes in colours picked by seed, at the size given.
QImage Photo(int seed, QSize size) {
  // Every position and radius is a fraction of the size and nothing is random, so one seed gives
  // the same scene at any size, while another seed changes both colours and layout.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  // Hues wrap at 360: seed 1 runs from 70 at the top to 160 at the bottom, seed 4 from 280 to 10.
  sky.setColorAt(0, QColor::fromHsv((seed * 70) % 360, 120, 230));
  sky.setColorAt(1, QColor::fromHsv((seed * 70 + 90) % 360, 160, 90));
  painter.fillRect(image.rect(), sky);
  for (int i = 0; i < 4; ++i) {
    // The seed shifts the columns and `i` sets the height. For seed 1 the first blob sits at 0.4
    // of the width and 0.3 of the height, the last at 0.2 and 0.75.
    const QPointF at(size.width() * (0.2 + 0.2 * ((seed + i) % 4)), size.height() * (0.3 + 0.15 * i));
    QRadialGradient blob(at, size.width() * 0.15);
    blob.setColorAt(0, QColor::fromHsv((seed * 50 + i * 80) % 360, 200, 250));
    blob.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blob);
    painter.drawEllipse(at, size.width() * 0.15, size.width() * 0.1);
  }
  return image;
}

// The order of the members matters: `dir` is built first and destroyed last, as `dataHome` takes
// its path from it, and `fileDialogs` must exist before the scope object that refers to it.
class PicturesTest : public test::WindowTest {
 protected:
  std::string Save(const std::string& name, const QImage& image, const char* format) {
    // Creates the file, and any folder in its name, first; the image writer then overwrites it.
    const std::string path = dir.writeFile(name);  // with its folder
    QImageWriter writer(QString::fromStdString(path), format);
    writer.setQuality(90);
    // A failed write is reported under the file's name, but the path is returned all the same and
    // the test goes on.
    EXPECT_TRUE(writer.write(image)) << name;
    return path;
  }
  // A photo, its half-size JPEG copy, a text file and another photo.
  std::vector<std::string> PhotoAndHalfCopy() {
    const QImage photo = Photo(1, {1200, 900});
    // The tests rely on this order: 0 is the large photo, 1 its half-size copy, 2 the text file, 3
    // the unrelated photo. 600×450 has the same 4:3 shape as 1200×900, so ignoring the aspect
    // ratio distorts nothing.
    return {Save("photo.png", photo, "png"),
            Save("copy/half.jpg", photo.scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                 "jpeg"),
            dir.writeFile("notes.txt", "not a picture"), Save("other.jpg", Photo(4, {1200, 900}), "jpeg")};
  }
  void SelectRows(int first, int last) {
    // Both ends are included, and whatever was selected before is dropped.
    view()->selectionModel()->select(
        QItemSelection(view()->model()->index(first, 0), view()->model()->index(last, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  TempDir dir;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
  MessageScript messages;
};

// The similarity box is usable just while its mode is chosen, and each of its entries must reach
// the search as the matching distance.
TEST_F(PicturesTest, TheModeSitsInTheCriteriaPanelWithItsSimilarity) {
  auto* radio = control<QRadioButton>("rbSimilarImage");
  EXPECT_EQ(radio->text(), QStringLiteral("類似画像"));
  EXPECT_EQ(radio->geometry(), QRect(152, 88, 129, 17));
  EXPECT_FALSE(radio->isChecked());
  auto* similarity = control<QComboBox>("cbSimilarity");
  QStringList items;
  for (int i = 0; i < similarity->count(); ++i)
    items << similarity->itemText(i);
  EXPECT_EQ(items.join(','), QStringLiteral("ほぼ同じ,よく似ている,似ている"));
  EXPECT_EQ(similarity->currentText(), QStringLiteral("よく似ている"));
  EXPECT_FALSE(similarity->isEnabled());
  radio->click();
  EXPECT_TRUE(similarity->isEnabled());
  EXPECT_FALSE(control<QComboBox>("ComboBox1")->isEnabled());
  // Ties each position in the box to its similarity; reordering the entries without changing the
  // code that reads them would fail here.
  const std::pair<int, TSimilarity> choices[] = {
      {0, TSimilarity::NearlySame}, {1, TSimilarity::VerySimilar}, {2, TSimilarity::Similar}};
  for (const auto& [index, similarityChoice] : choices) {
    similarity->setCurrentIndex(index);
    // Read anew for each entry, since the inputs are a copy of what the window holds at the time
    // of the call.
    const TSearchInputs inputs = form->SearchInputs();
    EXPECT_EQ(inputs.Mode, smSimilarImage);
    EXPECT_EQ(inputs.ImageDistance, DistanceOf(similarityChoice)) << index;
  }
  control<QRadioButton>("RadioButton3")->click();
  EXPECT_FALSE(similarity->isEnabled());
  EXPECT_EQ(form->SearchInputs().Mode, smContentMatch);
}

TEST_F(PicturesTest, APhotoAndItsHalfSizeCopyAreOneGroupShownWithTheirPictureColumns) {
  const std::vector<std::string> files = PhotoAndHalfCopy();
  searchFromWindow("rbSimilarImage", files);
  // Neither the unreadable text file nor the unrelated photo gets a row.
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  QAbstractItemModel* model = view()->model();
  // The six columns of the other modes plus three for pictures, at indexes 6 to 8.
  ASSERT_EQ(model->columnCount(), 9);
  EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("類似画像番号"));
  EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("距離"));
  EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("画像サイズ"));
  EXPECT_EQ(model->index(0, 6).data().toString(), QStringLiteral("1"));
  EXPECT_EQ(model->index(0, 7).data().toString(), QStringLiteral("0"));
  EXPECT_EQ(model->index(0, 8).data().toString(), QStringLiteral("1200×900"));
  EXPECT_EQ(model->index(1, 8).data().toString(), QStringLiteral("600×450"));
  // Beside the paths; the name and content numbers, never set here, hidden.
  QHeaderView* header = view()->horizontalHeader();
  // The columns are moved in the header, not in the model: 6 stays the index for reading data
  // while the column is shown in second place.
  EXPECT_EQ(header->visualIndex(6), 1);
  EXPECT_EQ(header->visualIndex(8), 3);
  EXPECT_TRUE(view()->isColumnHidden(1));
  EXPECT_TRUE(view()->isColumnHidden(3));
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("2 件 / 1 グループ"));
  // The one file is `notes.txt`; it is reported in the status bar and does not stop the search.
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("画像として読めないファイル: 1 件"));
  EXPECT_TRUE(messages.shown().empty()) << "no box for the file that is no picture";

  // The next run of another mode has the six columns again, all shown.
  form->TB_ListClearClick();
  searchFromWindow("RadioButton1", {dir.writeFile("a/same"), dir.writeFile("b/same")});
  EXPECT_EQ(model->columnCount(), 6);
  EXPECT_FALSE(view()->isColumnHidden(1));
  EXPECT_FALSE(view()->isColumnHidden(3));
  // The note about unreadable files must not linger into a search that has none to report.
  EXPECT_EQ(statusBar()->PanelText(3), QString());
}

// Follows the pane from hidden to shown and back with the same action, and in between from two
// selected rows to one. Captions and pictures are numbered by place in the pane, not by row.
TEST_F(PicturesTest, ThePreviewShowsTheSelectedRowsPicturesSideBySide) {
  const std::vector<std::string> files = PhotoAndHalfCopy();
  searchFromWindow("rbSimilarImage", files);
  ImagePreview& preview = form->Preview();
  EXPECT_TRUE(preview.isHidden());
  triggerEnabled("TB_ListView_Preview");
  EXPECT_TRUE(control<QAction>("TB_ListView_Preview")->isChecked());
  ASSERT_TRUE(preview.isVisible());
  EXPECT_GT(preview.width(), 100) << "the pane has room beside the list";
  // Lets pending layout work run, so that the splitter's sizes are those after the pane was
  // opened.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Splitter3->sizes().at(1), TForm1::kPreviewWidth);
  SelectRows(0, 1);
  EXPECT_EQ(preview.Shown(), 2u);
  // The number shown is right at once, but the pictures are decoded later, so the test waits for
  // them before asking about the result.
  EXPECT_EVENTUALLY(preview.Settled());
  EXPECT_TRUE(preview.Decoded(0));
  EXPECT_TRUE(preview.Decoded(1));
  const QString first = preview.Caption(0);
  // Just the beginning is compared: name, then pixel size. The lines below it hold further details
  // of the file.
  EXPECT_TRUE(first.startsWith(QStringLiteral("photo.png\n1200×900 ピクセル\n"))) << first.toStdString();
  EXPECT_TRUE(preview.Caption(1).startsWith(QStringLiteral("half.jpg\n600×450 ピクセル\n")));
  EXPECT_TRUE(preview.Caption(1).contains(QStringLiteral(" バイト\n")));
  // The object name ends in the place within the pane, so 1 is the second picture shown.
  auto* picture = preview.findChild<QLabel*>(QStringLiteral("ImagePreviewPicture1"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EVENTUALLY(!picture->pixmap().isNull());
  // One row selected: one picture.
  SelectRows(1, 1);
  // The half-size copy was second before; now that it is the sole selection it moves to place 0.
  EXPECT_EQ(preview.Shown(), 1u);
  EXPECT_EVENTUALLY(preview.Settled());
  EXPECT_TRUE(preview.Caption(0).startsWith(QStringLiteral("half.jpg")));
  // The list sorted: the same row still shown.
  form->ListView1ColumnClick(0);
  EXPECT_TRUE(preview.Caption(0).startsWith(QStringLiteral("half.jpg")));
  triggerEnabled("TB_ListView_Preview");
  EXPECT_TRUE(preview.isHidden());
}

TEST_F(PicturesTest, ThePreviewSaysWhatIsNoPicture) {
  // The row is added without a search, as the picture search would have left this file out of the
  // list.
  addRow(dir.writeFile("notes.txt", "not a picture"));
  triggerEnabled("TB_ListView_Preview");
  SelectRows(0, 0);
  ImagePreview& preview = form->Preview();
  ASSERT_EQ(preview.Shown(), 1u);
  EXPECT_EVENTUALLY(preview.Settled());
  // Settled without being decoded is the state for a file that cannot be read; the label then
  // carries text in place of a picture.
  EXPECT_FALSE(preview.Decoded(0));
  EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("ImagePreviewPicture0"))->text(),
            QStringLiteral("画像として読めません"));
}

TEST_F(PicturesTest, TheLargestPictureIsKeptAndLinksAreForIdenticalBytesOnly) {
  const std::vector<std::string> files = PhotoAndHalfCopy();
  searchFromWindow("rbSimilarImage", files);
  triggerEnabled("TB_ListView_KeepLargest");
  // 1200×900 is 1,080,000 pixels against 270,000 for the copy, so row 0 is spared.
  EXPECT_EQ(checks(), (std::vector<bool>{false, true})) << "the half-size copy is checked";
  // Called by hand so that the actions are enabled or disabled for the current list without
  // waiting for the timer.
  form->Timer1Timer();
  // Similar pictures differ in their bytes, and putting a link in place of one would lose its
  // content.
  EXPECT_FALSE(control<QAction>("TB_ListView_HardLink")->isEnabled());
  EXPECT_FALSE(control<QAction>("TB_ListView_Dedupe")->isEnabled());
  // Elsewhere rows have no pixels: the rule is not offered.
  form->TB_ListClearClick();
  searchFromWindow("RadioButton1", {dir.writeFile("a/same"), dir.writeFile("b/same")});
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_KeepLargest")->isEnabled());
  EXPECT_TRUE(control<QAction>("TB_ListView_KeepShortest")->isEnabled());
  // The handler is called directly, past the disabled action. Without pixel sizes it must leave
  // every row unchecked, not treat one as the largest.
  form->TB_ListView_KeepLargestClick();  // even when reached another way: nothing to compare
  EXPECT_EQ(checks(), (std::vector<bool>{false, false}));
}

TEST_F(PicturesTest, DeletingEveryPictureOfAGroupAsksToKeepOne) {
  const std::vector<std::string> files = PhotoAndHalfCopy();
  searchFromWindow("rbSimilarImage", files);
  // With both rows checked, the group would lose its last picture.
  rows().SetAllChecked([](std::size_t) { return true; });
  messages.answer({TModalResult::mrYes});
  trigger("TB_ListView_Delete");
  ASSERT_GE(messages.shown().size(), 1u);
  // There is one group in the list, so the count is 1.
  EXPECT_EQ(messages.shown()[0].text, kLastCopyQuestion.arg(1));
  // Answering Yes does not stand in for the usual confirmation; that follows as a separate step.
  EXPECT_EQ(fileDialogs.confirmations.size(), 1u) << "then the delete asks as in the other modes";
  EXPECT_TRUE(test::pathExists(files[0])) << "the first picture of the group is kept";
  EXPECT_FALSE(test::pathExists(files[1]));
  // Just the deleted row goes; the spared picture stays in the list.
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0]}));
}

}  // namespace
}  // namespace ombrell
