#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace tarvox {

// Registers the main window's compiled-in images. Safe to call repeatedly.
void InitWindowResources();

// Icon 100, 129 or 130 (see WindowIconId); a null icon for any other number.
QIcon WindowIcon(int iconId);
// Bitmap 131, the banner across the top of the main window.
QPixmap BannerPixmap();
// Cursor 135 of the links, its hot spot on the finger tip.
QCursor LinkCursorResource();

}  // namespace tarvox
