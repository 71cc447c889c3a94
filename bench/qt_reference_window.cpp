// The reference of the window benchmarks: the least a Qt Widgets program does
// to show one window of the main window's size with the main window's images
// and texts, and, once shown, to make one HTTPS request through the libcurl
// the client loads, so that the TLS stack is resident in both. Its start-up
// time and resident memory are what the desktop client is measured against,
// on the same machine in the same run.
//
//   qt_reference_window [--no-text] [--https URL]
//
// --no-text leaves the texts out, so that the share of the figures that the
// fonts take can be told apart. --https names the request's address (a
// refused connection or a failed handshake loads the TLS stack all the
// same); without it no request is made.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "net/posix/curlapi.h"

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
  std::function<void()> onFirstPaint;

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
    if (onFirstPaint) QTimer::singleShot(0, this, std::exchange(onFirstPaint, {}));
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
  const QStringList args = QApplication::arguments();
  if (!args.contains(QStringLiteral("--no-text"))) {
    auto* text = new QLabel(QStringLiteral("用户名  密码  记住密码  认证\n"
                                           "正在认证中...  认证成功!您已经成功连接上网啦!\n"
                                           "在线时长  00 : 00 : 00  访问范围  外网  内网"),
                            &window);
    text->setGeometry(20, 120, 340, 120);
  }
  const qsizetype https = args.indexOf(QStringLiteral("--https"));
  const std::string url = https >= 0 && https + 1 < args.size() ? args[https + 1].toStdString() : "";
  if (!url.empty()) {
    // After the first paint, as the client starts its engine after its own.
    window.onFirstPaint = [url] {
      const tarvox::CurlApi* curl = tarvox::LoadCurl();
      if (!curl) return;
      CURL* h = curl->easy_init();
      curl->easy_setopt(h, CURLOPT_URL, url.c_str());
      curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
      curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
      curl->easy_perform(h);
      curl->easy_cleanup(h);
    };
  }
  window.show();
  return QApplication::exec();
}
