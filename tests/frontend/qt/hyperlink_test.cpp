/*
 * Checks the two link widgets, CButtonLink and CHyperLink, whose style bits decide underline,
 * cursor, hover and active colours, sizing to the text, opening on press and taking focus. The
 * LinkTest fixture points the application paths at a temporary directory and installs a URL opener
 * that records each URL and answers with openerSucceeds. It then shows a 300 by 200 parent and
 * waits for it to be exposed, so mouse moves and grabs work. TearDown removes the opener and
 * resets the paths, both being global.
 */
#include "frontend/qt/kit/hyperlink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <string>
#include <vector>

#include "core/paths.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/kit_test_util.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Records what links hand to the browser.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppPaths paths;
    paths.dataDir = m_dir.path();
    SetAppPaths(paths);
    SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      // openerSucceeds is read on every call, so a test can make later opens fail by setting it.
      return openerSucceeds;
    });
    m_window.resize(300, 200);
    ASSERT_TRUE(test::ShowAndWait(&m_window));
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    SetAppPaths(AppPaths{});
  }

  QWidget* window() { return &m_window; }

  std::vector<std::string> opened;
  bool openerSucceeds = true;

 private:
  test::TempDir m_dir;
  QWidget m_window;
};

TEST(LinkStyle, DefaultsAndBits) {
  // 134 is 128 + 4 + 2, and 150 adds 16; by this file's comments, 128 underlines after hovering, 4
  // sizes to the text, 2 colours on hover and 16 takes focus.
  EXPECT_EQ(CButtonLink::kDefaultStyle, 134u);
  EXPECT_EQ(CHyperLink::kDefaultStyle, 150u);
  // Together the eight flags OR to 255, so between them they fill bits 1 through 128.
  EXPECT_EQ(kLinkUnderline | kLinkHoverColor | kLinkSizeToText | kLinkOpenOnPress | kLinkTakeFocus |
                kLinkNoHandCursor | kLinkNoActiveColor | kLinkHoverUnderline,
            255u);
}

TEST_F(LinkTest, FontCursorAndUnderlineByStyle) {
  CButtonLink plain(QStringLiteral("检查更新"), window());
  // The default style has neither the underline bit nor the no-hand bit, so the text starts plain,
  // with a pointing hand.
  EXPECT_FALSE(plain.font().underline());
  EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);

  CButtonLink underlined(QStringLiteral("检查更新"), window(), kLinkUnderline | kLinkNoHandCursor);
  EXPECT_TRUE(underlined.font().underline());
  EXPECT_EQ(underlined.cursor().shape(), Qt::ArrowCursor);

  // Bit 128 underlines once the pointer has been over the link, and keeps it.
  plain.setStaticGeometry(QRect(10, 10, 100, 20));
  plain.show();
  // The link covers x 10 to 109 and y 10 to 29 of the parent, so (2, 2) in link coordinates is
  // inside it and (250, 150) in the parent is outside.
  QTest::mouseMove(&plain, QPoint(2, 2));
  EXPECT_TRUE(plain.isHovering());
  EXPECT_TRUE(plain.font().underline());
  QTest::mouseMove(window(), QPoint(250, 150));
  EXPECT_FALSE(plain.isHovering());
  EXPECT_TRUE(plain.font().underline());

  // Without bit 128 hovering never underlines.
  CButtonLink noUnderline(QStringLiteral("帮助"), window(), kLinkHoverColor);
  noUnderline.setStaticGeometry(QRect(10, 50, 100, 20));
  noUnderline.show();
  QTest::mouseMove(&noUnderline, QPoint(2, 2));
  EXPECT_TRUE(noUnderline.isHovering());
  EXPECT_FALSE(noUnderline.font().underline());

  // The main window's own cursor, once set, is what links show.
  SetLinkCursor(QCursor(Qt::CrossCursor));
  CButtonLink later(QStringLiteral("注册"), window());
  EXPECT_EQ(later.cursor().shape(), Qt::CrossCursor);
  SetLinkCursor(QCursor(Qt::PointingHandCursor));
}

TEST_F(LinkTest, ColoursFollowTheState) {
  const LinkColors colors;
  EXPECT_EQ(colors.link, QColor(0, 0, 255));
  EXPECT_EQ(colors.active, QColor(0, 128, 128));
  EXPECT_EQ(colors.visited, QColor(128, 0, 128));
  EXPECT_EQ(colors.hover, QColor(255, 0, 0));

  CHyperLink link(QStringLiteral("官网"), QStringLiteral("https://www.example/"), window());
  link.setStaticGeometry(QRect(10, 10, 100, 20));
  link.show();
  EXPECT_EQ(link.currentColor(), colors.link);
  QTest::mouseMove(&link, QPoint(2, 2));
  EXPECT_EQ(link.currentColor(), colors.hover);
  // The click gives focus through bit 16 of the default style, which makes the link active, and
  // marks it visited; hover still wins, so the colour stays the hover one.
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(link.isVisited());
  EXPECT_TRUE(link.isActive());
  EXPECT_TRUE(link.hasFocus());  // bit 16
  EXPECT_EQ(link.currentColor(), colors.hover);
  // Leaving shows the active colour, and losing focus ends active, leaving visited: the order is
  // hover, then active, then visited, then the plain link colour.
  QTest::mouseMove(window(), QPoint(250, 150));
  EXPECT_EQ(link.currentColor(), colors.active);
  link.clearFocus();
  EXPECT_FALSE(link.isActive());
  EXPECT_EQ(link.currentColor(), colors.visited);

  // Bit 64: never the active colour; without bit 2: never the hover colour.
  CHyperLink quiet(QStringLiteral("帮助"), QStringLiteral("https://help.example/"), window(),
                   kLinkTakeFocus | kLinkNoActiveColor);
  quiet.setStaticGeometry(QRect(10, 50, 100, 20));
  quiet.show();
  // quiet is never clicked, so it is never visited and each state falls back to the plain link
  // colour.
  QTest::mouseMove(&quiet, QPoint(2, 2));
  EXPECT_EQ(quiet.currentColor(), colors.link);
  quiet.setFocus();
  EXPECT_TRUE(quiet.isActive());
  EXPECT_EQ(quiet.currentColor(), colors.link);

  // The window's own colour wins.
  quiet.setTextColorOverride(QColor(85, 4, 0));
  EXPECT_EQ(quiet.currentColor(), QColor(85, 4, 0));
  // The centre pixel is only checked against the default link blue, showing the override reaches
  // painting as well as currentColor.
  const QColor painted = test::PixelAt(&quiet, QPoint(quiet.width() / 2, quiet.height() / 2));
  EXPECT_NE(painted, QColor(0, 0, 255));
}

TEST_F(LinkTest, SizedToTextAboutItsAlignment) {
  struct Case {
    Qt::Alignment align;
    const char* name;
  };
  // Each alignment sizes the link to its single-line text and anchors it inside place, which spans
  // x 40 to 239 and y 40 to 79; the centres are x 139 and y 59, so a centred link may sit one
  // pixel off after integer division.
  const Case cases[] = {
      {Qt::AlignLeft | Qt::AlignTop, "left"},
      {Qt::AlignHCenter | Qt::AlignTop, "centre"},
      {Qt::AlignRight | Qt::AlignTop, "right"},
      {Qt::AlignLeft | Qt::AlignVCenter, "vcentre"},
  };
  const QRect place(40, 40, 200, 40);
  for (const Case& c : cases) {
    CButtonLink link(QStringLiteral("忘记密码"), window());
    link.setFont(QFont(link.font()));
    link.setAlignment(c.align);
    link.setStaticGeometry(place);
    // QFontMetrics of the link's own font gives the exact size the link must take.
    const QSize text = QFontMetrics(link.font()).size(Qt::TextSingleLine, link.text());
    const QRect r = link.geometry();
    EXPECT_EQ(r.size(), text) << c.name;
    if (c.align & Qt::AlignHCenter) {
      EXPECT_LE(std::abs(r.center().x() - place.center().x()), 1) << c.name;
    } else if (c.align & Qt::AlignRight) {
      EXPECT_EQ(r.right(), place.right()) << c.name;
    } else {
      EXPECT_EQ(r.left(), place.left()) << c.name;
    }
    if (c.align & Qt::AlignVCenter) {
      EXPECT_LE(std::abs(r.center().y() - place.center().y()), 1) << c.name;
    } else {
      EXPECT_EQ(r.top(), place.top()) << c.name;
    }
  }

  // Without bit 4 the place is kept; a new font sizes a sizing link again.
  CButtonLink fixed(QStringLiteral("忘记密码"), window(), kLinkHoverColor);
  fixed.setStaticGeometry(place);
  EXPECT_EQ(fixed.geometry(), place);
  CButtonLink sizing(QStringLiteral("忘记密码"), window());
  sizing.setStaticGeometry(place);
  const int before = sizing.width();
  QFont big = sizing.font();
  big.setPixelSize(30);
  // setLinkFont resizes a sizing link at once, so a 30-pixel font widens it; the underline stays
  // off because the pointer never hovered.
  sizing.setLinkFont(big);
  EXPECT_GT(sizing.width(), before);
  EXPECT_FALSE(sizing.font().underline());
}

TEST_F(LinkTest, OpensWebAddressesAndTheBuiltInPage) {
  CHyperLink web(QString(), QStringLiteral("https://www.example/register?a=1"), window());
  EXPECT_EQ(web.text(), QStringLiteral("https://www.example/register?a=1"));  // URL as text
  // The opener accepts the address, so open returns true, and only then is the link marked
  // visited.
  EXPECT_TRUE(web.open());
  EXPECT_TRUE(web.isVisited());

  CHyperLink builtIn(QStringLiteral("完善资料"), QStringLiteral("http://404.html"), window());
  EXPECT_TRUE(builtIn.open());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "https://www.example/register?a=1");
  const QUrl page(QString::fromStdString(opened[1]));
  ASSERT_TRUE(page.isLocalFile()) << opened[1];
  QFile file(page.toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("<title>404错误页面不存在</title>")));
  EXPECT_TRUE(html.contains(QStringLiteral("很抱歉，您要访问的页面不存在！")));
  EXPECT_TRUE(html.contains(QStringLiteral("联系客服或管理员")));
}

TEST_F(LinkTest, RefusesOtherSchemesAndKeepsFailuresUnvisited) {
  struct Case {
    const char* url;
  };
  // None of these is an http or https address with a host: other schemes, an empty host, a bare
  // name, and text that starts like an option.
  const Case refused[] = {
      {"file:///etc/passwd"},    {"javascript:alert(1)"},
      {"ftp://files.example/x"}, {"http://"},
      {"www.example"},           {"-new-window http://x.example"},
  };
  for (const Case& c : refused) {
    CHyperLink link(QStringLiteral("链接"), QString::fromUtf8(c.url), window());
    // A refused address returns false without calling the opener and leaves the link unvisited.
    EXPECT_FALSE(link.open()) << c.url;
    EXPECT_FALSE(link.isVisited()) << c.url;
  }
  EXPECT_TRUE(opened.empty());

  CHyperLink empty(QStringLiteral("空"), QString(), window());
  EXPECT_FALSE(empty.open());
  EXPECT_TRUE(opened.empty());

  // A failing opener is still called once, but open returns false and the link stays unvisited.
  openerSucceeds = false;
  CHyperLink failing(QStringLiteral("官网"), QStringLiteral("http://www.example/"), window());
  EXPECT_FALSE(failing.open());
  EXPECT_FALSE(failing.isVisited());
  EXPECT_EQ(opened.size(), 1u);

  // With no opener installed nothing is opened.
  SetUrlOpener(nullptr);
  EXPECT_FALSE(OpenLinkUrl(QStringLiteral("https://www.example/")));
}

TEST_F(LinkTest, PressReleaseSpaceAndClicks) {
  // Default: opens on release, takes the focus on press.
  CHyperLink link(QStringLiteral("官网"), QStringLiteral("https://www.example/"), window());
  link.setStaticGeometry(QRect(10, 10, 100, 20));
  link.show();
  // The press gives focus through bit 16 of the default style but opens nothing; the release does
  // the opening.
  QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(link.hasFocus());
  EXPECT_TRUE(opened.empty());
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(opened.size(), 1u);

  // Bit 8: opens on the press, not again on release.
  CHyperLink onPress(QStringLiteral("帮助"), QStringLiteral("https://help.example/"), window(),
                     kLinkOpenOnPress);
  onPress.setStaticGeometry(QRect(10, 50, 100, 20));
  onPress.show();
  QTest::mousePress(&onPress, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_FALSE(onPress.hasFocus());  // no bit 16
  QTest::mouseRelease(&onPress, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(opened.size(), 2u);

  // Space opens a focused link.
  link.setFocus();
  // Space opens the focused link, the third URL recorded.
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_EQ(opened.size(), 3u);

  // A button link reports the click and opens nothing.
  CButtonLink check(QStringLiteral("检查更新"), window());
  check.setStaticGeometry(QRect(10, 90, 100, 20));
  check.show();
  QSignalSpy clicks(&check, &CButtonLink::clicked);
  // A button link has no URL; its click only emits clicked, so opened stays at three.
  QTest::mouseClick(&check, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace tarvox
