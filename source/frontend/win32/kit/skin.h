#pragma once

namespace tarvox::win32 {

// Every kit window uses skin style 2: a plain white window background.
constexpr int kKitSkinStyle = 2;

// Start-up prepares the skin once on the UI thread (GDI+ and the skin's three
// bitmaps); exit releases it. Both are idempotent. Kit windows draw the same
// with or without it: the background is white either way.
void SkinSetUp();
void SkinRelease();
bool SkinIsSetUp();

// Holds the skin for the life of the scope (the application's start-up).
class ScopedSkin {
 public:
  ScopedSkin() { SkinSetUp(); }
  ~ScopedSkin() { SkinRelease(); }
  ScopedSkin(const ScopedSkin&) = delete;
  ScopedSkin& operator=(const ScopedSkin&) = delete;
};

}  // namespace tarvox::win32
