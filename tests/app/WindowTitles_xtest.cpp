// Window titles as the X window system shows them (the offscreen platform shows none): a box's
// title is its caption alone, with nothing of the program's name appended.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/ProgramSetup.h"
#include "app/Unit1.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {
namespace {

// The title the window system holds for the window.
std::string TitleOnScreen(QWidget* window) {
  QProcess xprop;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  xprop.setProcessEnvironment(environment);
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME")});
  xprop.waitForFinished(10000);
  const QByteArray out = xprop.readAllStandardOutput().trimmed();
  const qsizetype open = out.indexOf('"');
  return open < 0 ? out.toStdString() : out.mid(open + 1, out.lastIndexOf('"') - open - 1).toStdString();
}

// Runs `show`, which opens a modal box, and gives back the title the box had on the screen.
std::string TitleOfTheBoxOf(const std::function<void()>& show) {
  std::string title;
  std::function<void()> look = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) {
      QTimer::singleShot(20, look);
      return;
    }
    title = TitleOnScreen(box);
    box->done(0);
  };
  QTimer::singleShot(0, look);
  show();
  return title;
}

TEST(WindowTitles, BoxesShowTheirCaptionAlone) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(TitleOnScreen(&form), "Ombrell");
  const std::pair<TMsgDlgType, const char*> typed[] = {{TMsgDlgType::mtConfirmation, "確認"},
                                                       {TMsgDlgType::mtError, "エラー"},
                                                       {TMsgDlgType::mtInformation, "情報"}};
  for (const auto& [type, caption] : typed) {
    EXPECT_EQ(TitleOfTheBoxOf(
                  [type = type] { CurrentMessageDialogs().MessageDlg(QStringLiteral("x"), type, mbOK); }),
              caption);
  }
  EXPECT_EQ(TitleOfTheBoxOf([] { CurrentMessageDialogs().ShowMessage(QStringLiteral("x")); }), "Ombrell");
  fileop::WidgetFileOperationDialogs fileDialogs;
  EXPECT_EQ(TitleOfTheBoxOf([&] { fileDialogs.ShowError("/tmp/x", "削除できません。"); }), "エラー");
  EXPECT_EQ(TitleOfTheBoxOf([&] {
              fileDialogs.ShowFailed("次の項目は削除できませんでした。", {{"/tmp/x", "y"}});
            }),
            "エラー");
}

}  // namespace
}  // namespace ombrell

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ombrell::SetUpProgram();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
