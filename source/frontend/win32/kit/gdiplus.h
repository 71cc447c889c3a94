#pragma once

// GDI+ for the kit's drawing. Its headers need the minimum and maximum
// macros of windows.h, which the build turns off for the standard library's
// sake, and the COM stream declarations.
#include <windows.h>

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
