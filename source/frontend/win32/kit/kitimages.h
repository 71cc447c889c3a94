#pragma once

#include <windows.h>

#include <memory>

namespace Gdiplus {
class Bitmap;
}

namespace tarvox::win32 {

// The images compiled into the program as RCDATA resources (the same PNG
// files the Qt window uses).
enum class KitImage {
  TitleL,
  TitleM,
  TitleMSpe,
  TitleR,
  BtClose,    // four 36 x 31 slices
  BtMin,      // four 29 x 31 slices
  BtMax,      // the menu button, four 29 x 31 slices
  BtRestore,  // the refresh button, four 29 x 31 slices
  PingList,   // the ping tool's list panel
  PingIconOk,
  PingIconFail,
  Banner,
  Skin222,  // the skin's three bitmaps
  Skin223,
  Skin232,
};

// Starts GDI+ for the process once; false when it cannot start.
bool StartGdiplus();

// Decodes one image from the program's resources; nullptr when it is missing
// or cannot be decoded (logged).
std::unique_ptr<Gdiplus::Bitmap> LoadKitImage(KitImage image);

}  // namespace tarvox::win32
