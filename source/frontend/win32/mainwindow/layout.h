#pragma once

// Where the main window's controls sit, in pixels at 96 dots per inch; the
// window scales them to its monitor.
#include <array>

#include "frontend/win32/mainwindow/resource.h"

namespace tarvox::win32 {

struct PixelRect {
  int x, y, w, h;
};
struct ControlPlace {
  int id;
  PixelRect rect;
};

inline constexpr int kClientWidth = 370;
inline constexpr int kClientHeight = 582;
inline constexpr int kRow1 = 112;
inline constexpr int kRowStep = 38;
inline constexpr int kRowHeight = 28;
inline constexpr int kFieldX = 78;
constexpr PixelRect Row(int x, int row, int w) { return {x, kRow1 + row * kRowStep, w, kRowHeight}; }

inline constexpr PixelRect kAuthButtonRect{78, 296, 190, 36};
// While the game line's button shows, the two share the row.
inline constexpr PixelRect kAuthButtonGameRect{24, 296, 120, 36};
inline constexpr PixelRect kStatusLineRect{10, 342, 350, 22};
inline constexpr PixelRect kOutputRect{10, 402, 350, 170};
// The right-button double-click square that shows or hides the console.
inline constexpr PixelRect kConsoleSquare{32, 195, 21, 21};
// Drop-down lists: the height of the open list.
inline constexpr int kListDropHeight = 160;

inline constexpr std::array<ControlPlace, 34> kMainLayout{{
    {IDC_BANNER, {0, 0, kClientWidth, 100}},
    {IDC_LABEL_ACCOUNT, Row(24, 0, 50)},
    {IDC_LABEL_PASSWORD, Row(24, 1, 50)},
    {IDC_LABEL_SERVICE, Row(24, 2, 50)},
    {IDC_LABEL_GAME_FILTER, Row(24, 2, 50)},
    {IDC_LABEL_ADAPTER, Row(24, 3, 50)},
    {IDC_ACCOUNT, Row(78, 0, 190)},
    {IDC_PASSWORD, Row(78, 1, 190)},
    {IDC_SERVICE, {78, kRow1 + 2 * kRowStep, 190, kListDropHeight}},
    {IDC_GAME_FILTER, {78, kRow1 + 2 * kRowStep, 190, kListDropHeight}},
    {IDC_ADAPTER, {78, kRow1 + 3 * kRowStep, kClientWidth - 78 - 24, kListDropHeight}},
    {IDC_SAVE_PWD, {78, 264, 120, 24}},
    {IDC_AUTH, kAuthButtonRect},
    {IDC_GAME_LINE, {150, 296, 118, 36}},
    {IDC_REGISTER, {280, kRow1 + 3, 80, 22}},
    {IDC_FORGOT, {280, kRow1 + kRowStep + 3, 80, 22}},
    {IDC_BIND, {280, kRow1 + 2 * kRowStep + 3, 80, 22}},
    {IDC_RECHARGE, {280, 264, 80, 22}},
    {IDC_GAME_HELP, {280, 304, 88, 22}},
    {IDC_LABEL_ONLINE, Row(40, 0, 110)},
    {IDC_ONLINE_TIME, Row(150, 0, 180)},
    {IDC_LABEL_SCOPE, Row(40, 1, 110)},
    {IDC_SCOPE_OUTER, Row(150, 1, 200)},
    {IDC_SCOPE_INNER, Row(150, 1, 200)},
    {IDC_LABEL_HINT, Row(40, 2, 110)},
    {IDC_HINT, {150, kRow1 + 2 * kRowStep, 200, 84}},
    {IDC_STATUS_LINE, kStatusLineRect},
    {IDC_OUTPUT_TOGGLE, {10, 368, 80, 26}},
    {IDC_CLEAR, {98, 368, 80, 26}},
    {IDC_DETECT, {186, 368, 84, 26}},
    {IDC_HELP_BUTTON, {278, 368, 82, 26}},
    {IDC_OUTPUT, kOutputRect},
    {IDC_SETTINGS, {0, 0, 10, 10}},
    {IDC_EXIT, {0, 0, 10, 10}},
}};

}  // namespace tarvox::win32
