// The window under a light and a dark palette: the group shade and the toolbar captions read well.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "app/ResultListModel.h"
#include "app/ToolbarSkin.h"
#include "tests/app/Unit1Fixture.h"

namespace ombrell::test {
namespace {

QPalette darkPalette() {
  QPalette dark;
  const QColor window(45, 45, 48), base(30, 30, 32), text(235, 235, 235), highlight(42, 130, 218);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    dark.setColor(group, QPalette::Window, window);
    dark.setColor(group, QPalette::WindowText, text);
    dark.setColor(group, QPalette::Base, base);
    dark.setColor(group, QPalette::AlternateBase, QColor(36, 36, 38));  // too close to tell groups apart
    dark.setColor(group, QPalette::Text, text);
    dark.setColor(group, QPalette::Button, window);
    dark.setColor(group, QPalette::ButtonText, text);
    dark.setColor(group, QPalette::Highlight, highlight);
    dark.setColor(group, QPalette::HighlightedText, Qt::white);
    dark.setColor(group, QPalette::Mid, QColor(80, 80, 84));
    dark.setColor(group, QPalette::Shadow, Qt::black);
  }
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
  return dark;
}

// The strongest contrast of any pixel of the area with its background (the pixel at `ground`):
// the text's own colour, where the area holds text.
double strongestContrast(const QImage& image, const QRect& area, const QPoint& ground) {
  const QColor background = image.pixelColor(ground);
  double strongest = 1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      strongest = std::max(strongest, ContrastRatio(image.pixelColor(x, y), background));
  return strongest;
}

struct Theme {
  const char* name;
  bool dark;
};

class ThemeTest : public WindowTest, public ::testing::WithParamInterface<Theme> {
 protected:
  void SetUp() override {
    before_ = QApplication::palette();
    QApplication::setPalette(GetParam().dark ? darkPalette() : QApplication::style()->standardPalette());
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    QApplication::setPalette(before_);
  }

 private:
  QPalette before_;
};

TEST_P(ThemeTest, TheGroupShadeAndTheToolbarCaptionsRead) {
  // Two name groups, the second shaded once the list is sorted by the mode's column.
  ResultListModel& model = form->ResultList();
  const std::pair<const char*, int> files[] = {
      {"/a/x.txt", 1}, {"/b/x.txt", 1}, {"/a/y.txt", 2}, {"/b/y.txt", 2}};
  for (const auto& [path, group] : files) {
    TResultRow row;
    row.FilePath = path;
    row.NameNo = group;
    model.Add(row);
  }
  model.Flush();
  model.RunMode = smNameMatch;
  form->ListView1ColumnClick(1);
  form->resize(805, 554);
  QCoreApplication::processEvents();
  const QPalette palette = QApplication::palette();
  const QColor shade = model.index(2, 0).data(Qt::BackgroundRole).value<QBrush>().color();
  ASSERT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid()) << "the first group is plain";
  if (!GetParam().dark) {
    EXPECT_EQ(shade, QColor(231, 231, 243)) << "the skin's tint where the palette is light";
  } else {
    EXPECT_NE(shade, palette.color(QPalette::Base)) << "the groups stand apart";
  }
  EXPECT_GE(ContrastRatio(shade, palette.color(QPalette::Text)), 4.5);

  // As drawn: the shaded row's ground is the shade, and its text stands out from it.
  QTableView* list = view();
  const QImage listImage = list->viewport()->grab().toImage();
  const QRect cell = list->visualRect(model.index(2, 1));
  EXPECT_EQ(listImage.pixelColor(cell.right() - 3, cell.center().y()), shade);
  EXPECT_GE(strongestContrast(listImage, cell.adjusted(1, 1, -1, -1), {cell.right() - 3, cell.center().y()}),
            4.5);

  form->Timer1Timer();
  auto* button = control<QToolButton>("TB_ListView_SelectClear");
  ASSERT_TRUE(button->isEnabled());
  // The toolbar as drawn, its ground and all.
  const QImage toolbarImage = button->parentWidget()->grab().toImage();
  const QRect place = button->geometry().adjusted(2, 2, -2, -2);
  EXPECT_GE(strongestContrast(toolbarImage, place, {place.left(), place.center().y()}), 4.5) << "the caption";
  if (const QByteArray folder = qgetenv("OMBRELL_SCREENSHOT_DIR"); !folder.isEmpty())
    form->grab().save(QString::fromLocal8Bit(folder) + "/window-" + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Palettes, ThemeTest, ::testing::Values(Theme{"light", false}, Theme{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrell::test
