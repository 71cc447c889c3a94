#pragma once

#include <QPixmap>

namespace tarvox {

// The frame images compiled into the program.
enum class KitImage {
  TitleL,     // left end of the title band
  TitleM,     // repeated across the band
  TitleMSpe,  // centred on the band
  TitleR,     // right end
  BtClose,    // four 36 x 31 slices
  BtMin,      // four 29 x 31 slices
  BtMax,      // menu button, four 29 x 31 slices
  BtRestore,  // refresh button, four 29 x 31 slices
};

// Registers the compiled-in resources of the kit (images, the built-in error
// page). Safe to call more than once and from any function that needs them.
void InitKitResources();

// Decodes one image; a null pixmap when it is missing or cannot be decoded.
QPixmap LoadKitImage(KitImage image);

}  // namespace tarvox
