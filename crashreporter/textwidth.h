#pragma once

#include <cstddef>
#include <string_view>

namespace tarvox {

// Width of UTF-16 text as a narrow-character edit counts it: one per ASCII
// character, two per other character (a surrogate pair is one character).
template <class Char>
int TextWidthOf(std::basic_string_view<Char> text) {
  int width = 0;
  for (const Char c : text) {
    const auto u = static_cast<unsigned>(c);
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    width += u < 0x80 ? 1 : 2;
  }
  return width;
}

// The number of code units of the longest start of text within that width.
template <class Char>
size_t PrefixWithinWidth(std::basic_string_view<Char> text, int width) {
  int used = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto u = static_cast<unsigned>(text[i]);
    const int w = u < 0x80 ? 1 : 2;
    const size_t len = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
    if (used + w > width) break;
    used += w;
    i += len;
  }
  return i;
}

}  // namespace tarvox
