// Renders a kit dialog and a message box to PNG files (kept as build
// artifacts) and checks the colours of the frame and the buttons.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>

#include "frontend/qt/kit/comboboxex.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit_test_util.h"
#include "frontend/qt/ping/pingwindow.h"
#include "frontend/qt/settings/settingsdialog.h"
#include "platform/sim/simplatform.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// The band and border colour checked in every window below; kWhite is the client background.
const QColor kBand(255, 226, 109);
const QColor kWhite(255, 255, 255);

// TARVOX_SCREENSHOT_DIR comes from the build, and mkpath creates the directory if it is missing. A
// failed ASSERT ends only this helper, so the calling test's pixel checks still run.
void Save(QWidget* widget, const char* name) {
  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(widget->grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
}

// Pixels in r that are far from both white and the background.
int InkPixels(QWidget* widget, const QRect& r, const QColor& background) {
  // Counts every pixel of r, bounds inclusive, whose colour differs at all from background in the
  // widget's grab. Callers pass the colour that surrounds the text.
  const QImage image = widget->grab().toImage();
  int ink = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c(image.pixel(x, y));
      if (c != background) ++ink;
    }
  }
  return ink;
}

// A point inside a button's rounded face, clear of its text.
QPoint FacePoint(QWidget* dialog, QWidget* button) {
  // 10 in from the button's left edge at half its height, mapped into dialog coordinates for
  // PixelAt on the dialog.
  return button->mapTo(dialog, QPoint(10, button->height() / 2));
}

TEST(Screenshot, KitDialog) {
  CRDialog dialog(301);
  dialog.setWindowTitle(QStringLiteral("网络故障诊断"));
  // Ids 1 and 1090 take the first look and 1042 the second. Start is orange, close is blue, and
  // the disabled repair shows the first look's disabled colour.
  dialog.setButtonGroup(ButtonLook::First, {1, 1090});
  dialog.setButtonGroup(ButtonLook::Second, {1042});
  dialog.resize(400, 260);
  QWidget* client = dialog.clientArea();
  auto* note = new QLabel(QStringLiteral("正在检测网络连接，请稍候……"), client);
  note->setGeometry(20, 16, 340, 24);
  auto* start = new CRButton(1, QStringLiteral("开始诊断"), client);
  start->setGeometry(20, 150, 96, 30);
  auto* repair = new CRButton(1090, QStringLiteral("修复网络"), client);
  repair->setGeometry(136, 150, 96, 30);
  repair->setEnabled(false);
  auto* close = new CRButton(1042, QStringLiteral("关闭"), client);
  close->setGeometry(252, 150, 96, 30);
  auto* link =
      new CHyperLink(QStringLiteral("访问官网"), QStringLiteral("https://www.example/"), client);
  link->setStaticGeometry(QRect(20, 60, 120, 20));
  auto* hosts = new CAutoComplete(client);
  hosts->addItems({QStringLiteral("192.168.0.1"), QStringLiteral("10.0.0.1")});
  hosts->setGeometry(20, 96, 200, 28);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  Save(&dialog, "kit_dialog.png");

  const int w = dialog.width();
  const int h = dialog.height();
  // Band, borders and the close button's normal slice in the band colour.
  for (QPoint p : {QPoint(250, 3), QPoint(250, 30), QPoint(2, 120), QPoint(w - 3, 120),
                   QPoint(200, h - 2), QPoint(w - 35, 3)}) {
    // The points are the band at y 3 and y 30 (it runs to y 32), the left and right borders at x 2
    // and w - 3, and the bottom border at h - 2. The last point, w - 35, is the close button's
    // normal slice inside its 36-wide slot.
    EXPECT_EQ(test::PixelAt(&dialog, p), kBand) << p.x() << "," << p.y();
  }
  EXPECT_EQ(test::PixelAt(&dialog, QPoint(300, 120)), kWhite);
  // The caption in white on the band.
  EXPECT_GT(InkPixels(&dialog, QRect(9, 5, 130, 26), kBand), 40);
  // Chinese text in the client area.
  EXPECT_GT(InkPixels(&dialog, note->geometry().translated(client->pos()), kWhite), 100);

  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, start)), QColor(255, 167, 15));
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, repair)), QColor(222, 184, 135));
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, close)), QColor(102, 188, 255));

  // Each pressed colour is read while the button is held; the releases come only after the pressed
  // screenshot.
  QTest::mousePress(start, Qt::LeftButton);
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, start)), QColor(230, 130, 0));
  QTest::mousePress(close, Qt::LeftButton);
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, close)), QColor(62, 152, 221));
  Save(&dialog, "kit_dialog_pressed.png");
  QTest::mouseRelease(close, Qt::LeftButton);
  QTest::mouseRelease(start, Qt::LeftButton);

  // The close button's hover slice.
  QTest::mouseMove(&dialog, QPoint(w - 18, 16));
  // The move to (w - 18, 16) puts the pointer in the close slot, so its slice at w - 35 turns to
  // the lighter hover colour.
  EXPECT_EQ(test::PixelAt(&dialog, QPoint(w - 35, 3)), QColor(255, 238, 170));
  Save(&dialog, "kit_dialog_hover.png");
}

TEST(Screenshot, MessageBox) {
  CRMessageBox box;
  MessageBoxRequest request;
  request.text = QStringLiteral("您的账号已在其他设备上线，当前设备已下线。\n是否重新认证上网？");
  // OK/Cancel with the question icon and one option, so the box is taller than the 187 minimum.
  request.style = kMbOkCancel | kMbIconQuestion;
  request.optionFirst = QStringLiteral("以后不再提示");
  box.setRequest(request);
  ASSERT_TRUE(test::ShowAndWait(&box));
  Save(&box, "message_box.png");

  EXPECT_EQ(test::PixelAt(&box, QPoint(box.width() - 60, 3)), kBand);
  EXPECT_EQ(test::PixelAt(&box, QPoint(2, box.height() / 2)), kBand);
  // Button and text positions are client-relative; the client rect's corner turns them into window
  // coordinates.
  const QPoint offset = box.clientRect().topLeft();
  EXPECT_EQ(test::PixelAt(&box, box.button(211)->pos() + offset + QPoint(10, 13)),
            QColor(255, 167, 15));
  EXPECT_EQ(test::PixelAt(&box, box.button(212)->pos() + offset + QPoint(10, 13)),
            QColor(102, 188, 255));
  EXPECT_GT(InkPixels(&box, box.textField()->geometry().translated(offset), kWhite), 200);
  EXPECT_GT(InkPixels(&box, QRect(9, 5, 80, 26), kBand), 40);  // "温馨提示"
}

TEST(Screenshot, PingWindow) {
  test::TempDir dir;
  // The profile remembers one host, and beep does nothing.
  test::WriteAll(dir.file("Profile.ini"), "[MRU]\nEntries=1\nHost#0=192.168.0.1\n");
  PingWindowServices services;
  services.profileIni = dir.file("Profile.ini");
  services.beep = [] {};
  CWinPingDlg dialog(services);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  const QPoint offset = dialog.clientRect().topLeft();
  // runTo types the host, sets the count and clicks Start; idle waits up to 30 seconds for the run
  // to end.
  const auto runTo = [&](const char* host, int count) {
    dialog.hostBox()->setEditText(QString::fromLatin1(host));
    dialog.countBox()->setValue(count);
    QTest::mouseClick(dialog.button(CWinPingDlg::kStart), Qt::LeftButton);
  };
  const auto idle = [&] { return QTest::qWaitFor([&] { return !dialog.running(); }, 30000); };

  // An error line (nothing is sent to 0.0.0.0), then replies from loopback
  // where this test may open an ICMP socket.
  runTo("0.0.0.0", 1);
  // The first run ends with an error line for 0.0.0.0. The loopback run may already have ended, so
  // the running-state checks are made only while it still runs.
  ASSERT_TRUE(idle());
  runTo("127.0.0.1", 3);
  if (dialog.running()) {
    // While it runs: the stop button and the red square on the activity line.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog.resultList()->topLevelItemCount() >= 4; }, 10000));
    QTest::qWait(250);
    Save(&dialog, "ping_window_running.png");
    EXPECT_TRUE(dialog.button(CWinPingDlg::kStop)->isVisible());
    const QImage image = dialog.grab().toImage();
    bool red = false;
    for (int x = offset.x() + 50; x < dialog.width() - 50; ++x) {
      red = red || QColor(image.pixel(x, offset.y() + 108)) == QColor(255, 0, 0);
    }
    EXPECT_TRUE(red) << "activity square";
  }
  ASSERT_TRUE(idle());
  Save(&dialog, "ping_window.png");

  EXPECT_EQ(test::PixelAt(&dialog, QPoint(dialog.width() / 2, 3)), kBand);
  EXPECT_EQ(test::PixelAt(&dialog, QPoint(2, dialog.height() / 2)), kBand);
  EXPECT_GT(InkPixels(&dialog, QRect(9, 5, 90, 26), kBand), 40);  // "Ping检测"
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, dialog.button(CWinPingDlg::kStart))),
            QColor(255, 167, 15));
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, dialog.button(CWinPingDlg::kClose))),
            QColor(102, 188, 255));
  // The list's icons show their colours; their magenta background does not.
  QTreeWidget* list = dialog.resultList();
  // The list geometry is client-relative. After the offset, a 24x18 patch 24 below the list's top
  // must hold icon colours, and no list pixel may be magenta.
  const QRect listRect = list->geometry().translated(offset);
  EXPECT_GT(InkPixels(&dialog, QRect(listRect.left() + 2, listRect.top() + 24, 24, 18), kWhite),
            20);
  const QImage image = dialog.grab().toImage();
  for (int y = listRect.top(); y <= listRect.bottom(); ++y) {
    for (int x = listRect.left(); x <= listRect.right(); ++x) {
      ASSERT_NE(QColor(image.pixel(x, y)), QColor(255, 0, 255)) << x << "," << y;
    }
  }
}

TEST(Screenshot, SettingsWindow) {
  test::TempDir dir;
  test::WriteAll(dir.file("platform.json"), R"({"adapters": []})");
  // An empty adapter list and DebugLevel=6 in Config.ini; the page's log level list is expected to
  // show 6:INFO.
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nCertFlag=001110080300000\nDebugLevel=6\n");
  SimPlatform platform(dir.file("platform.json"));
  ParameterEffects effects;
  effects.autoRun = &platform;
  CConfigDlg dialog(dir.file("Config.ini"), effects, nullptr);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  Save(&dialog, "settings_dialog.png");

  EXPECT_EQ(test::PixelAt(&dialog, QPoint(dialog.width() / 2, 3)), kBand);
  EXPECT_EQ(test::PixelAt(&dialog, QPoint(2, dialog.height() / 2)), kBand);
  EXPECT_GT(InkPixels(&dialog, QRect(9, 5, 80, 26), kBand), 40);  // "认证设置"
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, dialog.button(CConfigDlg::kOk))),
            QColor(255, 167, 15));
  EXPECT_EQ(test::PixelAt(&dialog, FacePoint(&dialog, dialog.button(CConfigDlg::kCancel))),
            QColor(102, 188, 255));
  // The page's texts, on white, inside the tab control's area.
  CParameterPage* page = dialog.page();
  EXPECT_TRUE(page->isVisible());
  // The page's rectangle in dialog coordinates must fit inside the dialog and hold more than 500
  // non-white pixels of text.
  const QRect pageRect(page->mapTo(&dialog, QPoint(0, 0)), page->size());
  EXPECT_TRUE(QRect(QPoint(0, 0), dialog.size()).contains(pageRect));
  EXPECT_GT(InkPixels(&dialog, pageRect, kWhite), 500);
  EXPECT_EQ(page->logLevelList()->currentText(), QStringLiteral("6:INFO"));
}

}  // namespace
}  // namespace tarvox
