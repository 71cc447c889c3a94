/*
 * Keeps the kit's skin in one function-local state: SkinSetUp loads three resource bitmaps and the
 * white background brush once, SkinRelease drops them and resets the brush, and the getters read
 * whatever is there. KitFont builds a font at a pixel size from an ordered list of CJK families.
 */
#include "frontend/qt/kit/skin.h"

#include <QPixmap>
#include <QStringList>
#include <array>

#include "frontend/qt/kit/imageex.h"

namespace tarvox {

namespace {

// Lives on the UI thread only: set up at start, read by windows, released at
// exit.
struct SkinState {
  // Set only after setup finishes; SkinSetUp returns early while it is true, and SkinRelease
  // clears it so setup can run again.
  bool ready = false;
  QBrush background{QColor(kSkinBackground)};
  std::array<QPixmap, 3> bitmaps;  // resources 222, 223 and 232
};

SkinState& skin() {
  static SkinState state;
  return state;
}

}  // namespace

void SkinSetUp() {
  SkinState& s = skin();
  if (s.ready) return;
  // The kit resources are registered before the pixmaps are loaded from them; a missing image
  // gives a null pixmap.
  InitKitResources();
  s.bitmaps = {QPixmap(QStringLiteral(":/kit/skin_222.png")),
               QPixmap(QStringLiteral(":/kit/skin_223.png")),
               QPixmap(QStringLiteral(":/kit/skin_232.png"))};
  s.background = QBrush(QColor(kSkinBackground));
  s.ready = true;
}

void SkinRelease() {
  SkinState& s = skin();
  s.bitmaps = {};
  s.background = QBrush(QColor(kSkinBackground));
  s.ready = false;
}

bool SkinIsSetUp() { return skin().ready; }

int SkinStyle() { return kSkinStyle; }

QBrush SkinBackgroundBrush() { return skin().background; }

QFont KitFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  // Qt tries the families in order and takes the first one installed.
  font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont KitDialogFont() { return KitFont(12); }

}  // namespace tarvox
