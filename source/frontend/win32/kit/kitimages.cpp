#include "frontend/win32/kit/kitimages.h"

// GDI+ needs the minimum and maximum macros of windows.h, which the build
// turns off for the standard library's sake.
#include "frontend/win32/kit/gdiplus.h"

#include <mutex>

#include "core/log.h"
#include "core/windows/widetext.h"

namespace tarvox::win32 {

namespace {

const wchar_t* resourceName(KitImage image) {
  switch (image) {
    case KitImage::TitleL:
      return L"TITLE_L";
    case KitImage::TitleM:
      return L"TITLE_M";
    case KitImage::TitleMSpe:
      return L"TITLE_M_SPE";
    case KitImage::TitleR:
      return L"TITLE_R";
    case KitImage::BtClose:
      return L"BT_CLOSE";
    case KitImage::BtMin:
      return L"BT_MIN";
    case KitImage::BtMax:
      return L"BT_MAX";
    case KitImage::BtRestore:
      return L"BT_RESTORE";
    case KitImage::PingList:
      return L"PING_LIST_329";
    case KitImage::PingIconOk:
      return L"PING_ICON_2004";
    case KitImage::PingIconFail:
      return L"PING_ICON_2005";
    case KitImage::Banner:
      return L"BANNER_131";
    case KitImage::Skin222:
      return L"SKIN_222";
    case KitImage::Skin223:
      return L"SKIN_223";
    case KitImage::Skin232:
      return L"SKIN_232";
  }
  return L"";
}

}  // namespace

bool StartGdiplus() {
  // Started once and left running: windows of any thread may draw until the
  // process ends, and GDI+ must not be shut down from a static destructor.
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

std::unique_ptr<Gdiplus::Bitmap> LoadKitImage(KitImage image) {
  if (!StartGdiplus()) return nullptr;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, resourceName(image), MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
  if (bytes == nullptr || size == 0) {
    WriteLog(0, kLogWarn, "LoadKitImage: resource %s missing",
             Narrow(resourceName(image)).c_str());
    return nullptr;
  }
  // GDI+ reads the stream for as long as the bitmap lives: the bitmap gets a
  // copy of its own.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr) return nullptr;
  void* target = GlobalLock(copy);
  if (target != nullptr) CopyMemory(target, bytes, size);
  GlobalUnlock(copy);
  IStream* stream = nullptr;
  if (target == nullptr || FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return nullptr;
  }
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  stream->Release();
  if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok) {
    WriteLog(0, kLogWarn, "LoadKitImage: %s cannot be decoded",
             Narrow(resourceName(image)).c_str());
    return nullptr;
  }
  // A copy independent of the stream, so the stream can go.
  std::unique_ptr<Gdiplus::Bitmap> own(decoded->Clone(0, 0, static_cast<INT>(decoded->GetWidth()),
                                                      static_cast<INT>(decoded->GetHeight()),
                                                      PixelFormat32bppARGB));
  if (!own || own->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return own;
}

}  // namespace tarvox::win32
