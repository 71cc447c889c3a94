// The reference of the window benchmarks: the least a Qt Widgets program does
// to show one window of the main window's size with the main window's images.
// Its start-up time and resident memory are what the desktop client is
// measured against, on the same machine in the same run.
//
//   qt_reference_window [--text]
//
// With --text the window also shows a few lines of Chinese text, so that the
// share of the client's figures that its fonts take can be told apart.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <vector>

#include "frontend/qt/app/firstpaint.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/qt/mainwindow/mainwindowlayout.h"

static void InitImages() {
  Q_INIT_RESOURCE(window);
  Q_INIT_RESOURCE(kit);
}

namespace {

class ImageWindow : public QWidget {
 public:
  ImageWindow() {
    for (const char* path :
         {":/window/banner_131.png", ":/window/icon_100.png", ":/window/icon_129.png",
          ":/window/icon_130.png", ":/window/cursor_135.png", ":/kit/title_l.png",
          ":/kit/title_m.png", ":/kit/title_m_spe.png", ":/kit/title_r.png", ":/kit/bt_close.png",
          ":/kit/bt_min.png", ":/kit/skin_222.png", ":/kit/skin_223.png", ":/kit/skin_232.png"}) {
      m_images.emplace_back(QString::fromLatin1(path));
    }
    setWindowIcon(QIcon(m_images[1]));
    setFixedSize(tarvox::mainwindow::kClientWidth + 2 * tarvox::kBorderWidth,
                 tarvox::kTitleBandHeight + tarvox::mainwindow::kClientHeight + tarvox::kBorderWidth);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter p(this);
    int x = 0;
    for (const QPixmap& image : m_images) {
      p.drawPixmap(x % width(), x / width() * 40, image);
      x += image.width() + 4;
    }
  }

 private:
  std::vector<QPixmap> m_images;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tarvox::InstallFirstPaintMark();
  InitImages();
  ImageWindow window;
  if (QApplication::arguments().contains(QStringLiteral("--text"))) {
    auto* text = new QLabel(QStringLiteral("用户名  密码  记住密码  认证\n"
                                           "正在认证中...  认证成功!您已经成功连接上网啦!\n"
                                           "在线时长  00 : 00 : 00  访问范围  外网  内网"),
                            &window);
    text->setGeometry(20, 120, 340, 120);
  }
  window.show();
  return QApplication::exec();
}
