#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QRgb>

namespace tarvox {

// Colours of the kit's look.
constexpr QRgb kBandColor = qRgb(255, 226, 109);  // title band and borders
constexpr QRgb kSkinBackground = qRgb(255, 255, 255);
constexpr QRgb kTitleTextColor = qRgb(255, 255, 255);

// The two groups of rounded buttons, and the flat look the main window gives
// some of its own buttons.
enum class ButtonLook { None, First, Second, Flat };

// Every kit window uses skin style 2: a plain white window background.
constexpr int kSkinStyle = 2;

// Start-up prepares the skin once on the UI thread; exit releases it. Both are
// idempotent. Until it is set up, the background brush is still white.
void SkinSetUp();
void SkinRelease();
bool SkinIsSetUp();
int SkinStyle();
QBrush SkinBackgroundBrush();

// Holds the skin for the life of the scope (the application's start-up).
class ScopedSkin {
 public:
  ScopedSkin() { SkinSetUp(); }
  ~ScopedSkin() { SkinRelease(); }
  ScopedSkin(const ScopedSkin&) = delete;
  ScopedSkin& operator=(const ScopedSkin&) = delete;
};

// The kit's face "微软雅黑" at a pixel height, falling back to an installed CJK
// face (WenQuanYi Micro Hei on Debian) where it is missing.
QFont KitFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The font of kit dialogs, their buttons and check boxes.
QFont KitDialogFont();

}  // namespace tarvox
