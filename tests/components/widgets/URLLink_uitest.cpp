/*
 * Sends enter, move, leave and click events to a TURLLink and checks its colour, its floating hint
 * and the addresses it opens. The fixture gives the link an opener that only appends to opened, so
 * a click is judged by that list and starts no browser. Enter, MoveTo and Leave deliver their
 * events directly to the link, which makes the positions exact and independent of the real
 * pointer. The hint tests enter first and then move, since the place of the hint follows from the
 * move.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <vector>

#include "components/widgets/URLLink.h"

namespace ombrell {
namespace {

struct URLLinkTest : ::testing::Test {
  URLLinkTest() {
    link.setText(QStringLiteral("link"));
    link.SetOpener([this](const QUrl& url) { opened.push_back(url); });
    link.show();
  }

  void Enter() {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(102, 202));
    QApplication::sendEvent(&link, &event);
  }
  void Leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&link, &event);
  }
  void MoveTo(QPoint onScreen) {
    // Only the screen position varies, as the hint is placed from it. The local position stays at
    // (3, 3), and the two need not agree for an event that is sent by hand.
    QMouseEvent event(QEvent::MouseMove, QPointF(3, 3), QPointF(onScreen), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&link, &event);
  }

  TURLLink link;
  std::vector<QUrl> opened;
};

TEST(URLLinkDefaults, AsANewLinkIsMade) {
  // Made without the fixture, whose constructor already changes the text and the opener.
  TURLLink link;
  EXPECT_EQ(link.URLType(), tpURL);
  EXPECT_EQ(link.Link(), QStringLiteral("http://"));
  EXPECT_EQ(link.LinkColor(), QColor(Qt::red));
  EXPECT_TRUE(link.EnableShowHint());
  EXPECT_EQ(link.HintFormColor(), QPalette().color(QPalette::ToolTipBase));
  EXPECT_EQ(link.HintOffsetX(), 15);
  EXPECT_EQ(link.HintOffsetY(), 15);
  EXPECT_EQ(link.FontColor(), QColor(Qt::blue));
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(link.HintShowing());
}

TEST_F(URLLinkTest, TurnsToTheLinkColourWhilePointedAt) {
  Enter();
  EXPECT_EQ(link.FontColor(), QColor(Qt::red));
  Leave();
  EXPECT_EQ(link.FontColor(), QColor(Qt::blue));
}

TEST_F(URLLinkTest, LeavingRestoresTheColourItHadBeforeEvenAfterTwoEnters) {
  link.SetFontColor(Qt::darkGreen);
  link.SetLinkColor(Qt::magenta);
  Enter();
  // If the second enter stored the current colour again, it would store magenta, and leaving would
  // then restore magenta instead of dark green.
  Enter();
  EXPECT_EQ(link.FontColor(), QColor(Qt::magenta));
  Leave();
  EXPECT_EQ(link.FontColor(), QColor(Qt::darkGreen));
}

TEST_F(URLLinkTest, FloatsTheLinkBesideThePointer) {
  link.SetLink(QStringLiteral("https://ombrell.example.org/"));
  link.SetHintOffsetX(20);
  link.SetHintFormColor(Qt::yellow);
  QFont font;
  font.setPixelSize(17);
  link.SetHintFormFont(font);
  EXPECT_EQ(link.HintFormFont().pixelSize(), 17);

  Enter();
  MoveTo(QPoint(100, 200));
  ASSERT_TRUE(link.HintShowing());
  QWidget* hint = link.HintWindow();
  EXPECT_TRUE(hint->isVisible());
  // Pointer plus offsets: 100 + 20 across, and 200 + 15 down with the vertical offset left at its
  // default.
  EXPECT_EQ(hint->pos(), QPoint(120, 215));
  const QFontMetrics metrics(font);
  // The hint is sized from the link's text in the hint font, with 6 pixels added to the width and
  // 3 to the height.
  EXPECT_EQ(hint->size(), QSize(metrics.horizontalAdvance(link.Link()) + 6, metrics.height() + 3));
  EXPECT_EQ(hint->palette().color(QPalette::Window), QColor(Qt::yellow));
  EXPECT_TRUE(hint->windowFlags() & Qt::WindowStaysOnTopHint);

  MoveTo(QPoint(300, 300));  // a showing hint stays where it was put
  // A hint that followed the pointer would now be at (320, 315).
  EXPECT_EQ(hint->pos(), QPoint(120, 215));

  Leave();
  EXPECT_FALSE(link.HintShowing());
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(URLLinkTest, NoHintWhenDisabled) {
  link.SetEnableShowHint(false);
  Enter();
  MoveTo(QPoint(100, 200));
  EXPECT_FALSE(link.HintShowing());
  // The hint window exists even while hints are disabled, so it can be asked directly.
  EXPECT_FALSE(link.HintWindow()->isVisible());
}

TEST_F(URLLinkTest, AButtonGoingDownHidesTheHint) {
  link.SetLink(QStringLiteral("https://ombrell.example.org/"));
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    Enter();
    MoveTo(QPoint(10, 10));
    ASSERT_TRUE(link.HintShowing());
    QTest::mousePress(&link, button, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseRelease(&link, button, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(link.HintShowing());
    EXPECT_FALSE(link.HintWindow()->isVisible());
    // Ends the round, so the next button starts with a fresh enter and a new hint.
    Leave();
  }
}

TEST_F(URLLinkTest, ClicksOpenOnlyWebAndMailAddressesWithTheLeftButton) {
  struct Case {
    TURLtype type;
    const char* link;
    Qt::MouseButton button;
    const char* expected;  // nullptr: nothing is opened
  };
  // tpMAIL puts mailto: in front of the address, while tpURL takes the text as it stands, so a
  // full mailto: link opens there too. An empty mail address opens nothing, not a bare mailto:.
  const Case cases[] = {
      {tpMAIL, "support@ombrell.example.org", Qt::LeftButton, "mailto:support@ombrell.example.org"},
      {tpMAIL, "support@ombrell.example.org", Qt::RightButton, nullptr},
      {tpMAIL, "support@ombrell.example.org", Qt::MiddleButton, nullptr},
      {tpURL, "https://ombrell.example.org/", Qt::LeftButton, "https://ombrell.example.org/"},
      {tpURL, "http://ombrell.example.org/a?b=c", Qt::LeftButton, "http://ombrell.example.org/a?b=c"},
      {tpURL, "https://ombrell.example.org/", Qt::RightButton, nullptr},
      {tpURL, "mailto:support@ombrell.example.org", Qt::LeftButton, "mailto:support@ombrell.example.org"},
      {tpURL, "http://", Qt::LeftButton, nullptr},              // the default: no address yet
      {tpURL, "ombrell.example.org", Qt::LeftButton, nullptr},  // no scheme is added
      {tpURL, "file:///etc/passwd", Qt::LeftButton, nullptr},
      {tpURL, "/usr/bin/xterm", Qt::LeftButton, nullptr},
      {tpURL, "javascript:alert(1)", Qt::LeftButton, nullptr},
      {tpMAIL, "", Qt::LeftButton, nullptr},
  };
  for (const Case& c : cases) {
    // Without this the addresses of earlier rows would be counted against the current one.
    opened.clear();
    link.SetURLType(c.type);
    link.SetLink(QString::fromUtf8(c.link));
    QTest::mouseClick(&link, c.button, Qt::NoModifier, QPoint(3, 3));
    if (c.expected) {
      // Must stop the test on failure, because the next line reads the first element.
      ASSERT_EQ(opened.size(), 1u) << c.link;
      EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.expected))) << c.link;
    } else {
      EXPECT_TRUE(opened.empty()) << c.link << " " << c.button;
    }
  }
}

TEST(URLLinkHintWindow, IsOwnedByTheLink) {
  // A QPointer turns null when its object is destroyed. It is declared outside the inner block to
  // outlive the link.
  QPointer<QWidget> hint;
  {
    TURLLink link;
    hint = link.HintWindow();
    // Rules out a pointer that was null from the start, which would let the final check pass
    // without proving anything.
    ASSERT_TRUE(hint);
  }
  EXPECT_TRUE(hint.isNull());
}

}  // namespace
}  // namespace ombrell
