/*
 * Converts between UTF-8 std::string and UTF-16 std::wstring for Win32 calls. Each function first
 * asks the API for the length it needs, then sizes the result and converts into it. A failed
 * length query gives an empty string.
 */
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarvox {

// UTF-8 inside, UTF-16 at every Win32 call.
inline std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  // Passing the size instead of -1 leaves out a terminating NUL, so n counts only the characters
  // of text.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

}  // namespace tarvox
