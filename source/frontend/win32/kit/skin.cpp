/*
 * Holds the skin's process-wide state: SkinSetUp starts GDI+ and loads three kit images once,
 * guarded by ready. SkinRelease frees the images and clears ready, so a later set-up loads them
 * again.
 */
#include "frontend/win32/kit/skin.h"

#include <array>
#include <memory>

#include "frontend/win32/kit/gdiplus.h"
#include "frontend/win32/kit/kitimages.h"

namespace tarvox::win32 {

namespace {

// UI thread only: set up at start, released at exit.
struct SkinState {
  bool ready = false;
  std::array<std::unique_ptr<Gdiplus::Bitmap>, 3> bitmaps;  // 222, 223 and 232
};

SkinState& skin() {
  static SkinState state;
  return state;
}

}  // namespace

void SkinSetUp() {
  SkinState& s = skin();
  if (s.ready) return;
  StartGdiplus();
  s.bitmaps = {LoadKitImage(KitImage::Skin222), LoadKitImage(KitImage::Skin223),
               LoadKitImage(KitImage::Skin232)};
  s.ready = true;
}

void SkinRelease() {
  SkinState& s = skin();
  for (auto& bitmap : s.bitmaps) bitmap.reset();
  s.ready = false;
}

bool SkinIsSetUp() { return skin().ready; }

}  // namespace tarvox::win32
