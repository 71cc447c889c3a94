// The kit's links on a real window: colours by state, the hover underline,
// the tool tip, the cursor, clicks and what opening an address does.
#include "frontend/win32/kit/kitlink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/paths.h"
#include "support/tempdir.h"

namespace tarvox::win32 {
namespace {

// The parent counts only clicks from controls with this id.
constexpr int kLinkId = 1034;

// A top-level window with one static that the test makes a link; it records
// the clicks the link reports.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &LinkFixture::ParentProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TarvoxLinkTestParent";
    // On later runs the class is already registered and this call fails, but creating windows of
    // that class still works.
    RegisterClassW(&cls);
    m_parent = CreateWindowExW(0, cls.lpszClassName, L"links", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                               200, nullptr, nullptr, cls.hInstance, nullptr);
    m_link = CreateWindowExW(0, L"STATIC", L"\u6ce8\u518c\u8d26\u53f7", WS_CHILD | WS_VISIBLE,
                             10, 10, 200, 30, m_parent, reinterpret_cast<HMENU>(kLinkId),
                             cls.hInstance, nullptr);
    ShowWindow(m_parent, SW_SHOW);
    // The count is static because ParentProc is a plain window procedure with no way to reach the
    // fixture.
    s_clicks = 0;
  }
  void TearDown() override { DestroyWindow(m_parent); }

  // STN_CLICKED in a WM_COMMAND from the link's id is how the link reports a click.
  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kLinkId && HIWORD(wParam) == STN_CLICKED)
      ++s_clicks;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // Coordinates are in the link's client space, so (-5, 2) lies outside it and ends the hover.
  void Move(int x, int y) { SendMessageW(m_link, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  bool Underlined() {
    LOGFONTW lf{};
    // WM_GETFONT gives whatever font the link currently uses, and its LOGFONT shows whether it is
    // underlined.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_link, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfUnderline != 0;
  }

  HWND m_parent = nullptr;
  HWND m_link = nullptr;
  static inline int s_clicks = 0;
};

// Steps through the states in turn: normal, hovered, left, opened, focused and unfocused. A second
// link with a fixed colour is checked last.
TEST_F(LinkFixture, TakesTheColourOfItsStateUnlessItsWindowGivesOne) {
  AttachKitLink(m_link, {});
  // A default-constructed KitLinkColors holds the colours the link uses when it is given none.
  const KitLinkColors colors;
  EXPECT_EQ(KitLinkTextColor(m_link), colors.link);
  Move(2, 2);
  EXPECT_TRUE(KitLinkHovering(m_link));
  EXPECT_EQ(KitLinkTextColor(m_link), colors.hover);
  Move(-5, 2);
  EXPECT_FALSE(KitLinkHovering(m_link));
  EXPECT_EQ(KitLinkTextColor(m_link), colors.link);
  // The opener returns true, which counts as a successful open and marks the link visited.
  ASSERT_TRUE(OpenKitLink(m_link, "http://register.example/", [](const std::string&) { return true; }));
  EXPECT_TRUE(KitLinkVisited(m_link));
  EXPECT_EQ(KitLinkTextColor(m_link), colors.visited);
  // The focus makes it active, which wins over visited.
  SetFocus(m_link);
  EXPECT_EQ(KitLinkTextColor(m_link), colors.active);
  SetFocus(m_parent);
  EXPECT_EQ(KitLinkTextColor(m_link), colors.visited);

  // The main window's links keep its colour whatever their state.
  HWND other = CreateWindowExW(0, L"STATIC", L"\u4e0a\u7f51\u5145\u503c", WS_CHILD | WS_VISIBLE,
                               10, 60, 200, 30, m_parent, nullptr, nullptr, nullptr);
  // The second option is a colour. Once it is given, the link shows it in every state, even while
  // hovered.
  AttachKitLink(other, {kHyperLinkStyle | kLinkUnderline, RGB(85, 4, 0)});
  SendMessageW(other, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(KitLinkTextColor(other), RGB(85, 4, 0));
  // The answer is empty for a window the kit never attached to.
  EXPECT_EQ(KitLinkTextColor(m_parent), std::nullopt) << "not a link";
}

TEST_F(LinkFixture, UnderlinesOnceThePointerWasOverItAndSizesItselfToItsText) {
  AttachKitLink(m_link, {});
  RECT r{};
  GetWindowRect(m_link, &r);
  // The static was created 200 pixels wide; attaching shrinks it to fit its text.
  EXPECT_LT(r.right - r.left, 200) << "sized to its four characters";
  EXPECT_FALSE(Underlined());
  Move(2, 2);
  EXPECT_TRUE(Underlined());
  Move(-5, 2);
  EXPECT_TRUE(Underlined()) << "the underline stays";
  // A font set later is copied and keeps the underline.
  SendMessageW(m_link, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  EXPECT_TRUE(Underlined());
  EXPECT_NE(SendMessageW(m_link, WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
}

TEST_F(LinkFixture, ShowsItsTipAndTheLinkCursor) {
  AttachKitLink(m_link, {});
  // The tip starts empty until one is set.
  EXPECT_EQ(KitLinkTip(m_link), "");
  SetKitLinkTip(m_link, "欢迎访问更新主页");
  EXPECT_EQ(KitLinkTip(m_link), "欢迎访问更新主页");

  const HCURSOR own = LoadCursorW(nullptr, IDC_CROSS);
  // SetKitLinkCursor is not tied to one link; here it is set before the link is asked for a
  // cursor.
  SetKitLinkCursor(own);
  // The cursor is cleared first, so GetCursor afterwards shows only what the link set.
  SetCursor(nullptr);
  SendMessageW(m_link, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), own);
  SetKitLinkCursor(nullptr);
  // A null cursor puts back the system hand.
  SendMessageW(m_link, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND)) << "the hand until a window sets one";
}

TEST_F(LinkFixture, ReportsAClickOnReleaseOnPressOrSpace) {
  struct Case {
    unsigned style;
    int afterPress;
    int afterRelease;
  };
  // With the default style, a click is reported on release: 0 after the press, 1 after the
  // release. With kLinkOpenOnPress it comes on the press and the release adds nothing. Space adds
  // one click in both cases.
  for (const Case& c : std::vector<Case>{{kHyperLinkStyle, 0, 1},
                                         {kHyperLinkStyle | kLinkOpenOnPress, 1, 1}}) {
    // The link is given kLinkId so that ParentProc counts its clicks.
    HWND link = CreateWindowExW(0, L"STATIC", L"link", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30,
                                m_parent, reinterpret_cast<HMENU>(kLinkId), nullptr, nullptr);
    AttachKitLink(link, {c.style, std::nullopt});
    s_clicks = 0;
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(s_clicks, c.afterPress) << c.style;
    EXPECT_EQ(GetFocus(), link) << "it takes the focus";
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(s_clicks, c.afterRelease) << c.style;
    SendMessageW(link, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(s_clicks, c.afterRelease + 1) << c.style;
    DestroyWindow(link);
  }
  // Released outside: no click.
  AttachKitLink(m_link, {});
  s_clicks = 0;
  SendMessageW(m_link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  // The release lands at (-20, -20), outside the link, so the press does not become a click.
  SendMessageW(m_link, WM_LBUTTONUP, 0, MAKELPARAM(-20, -20));
  EXPECT_EQ(s_clicks, 0);
}

TEST_F(LinkFixture, OpensItsAddressTheBuiltInPageOrNothing) {
  test::TempDir data;
  // The paths are global. The data folder is pointed at a temporary directory and the old paths
  // are put back at the end.
  const AppPaths saved = GetAppPaths();
  AppPaths paths = saved;
  paths.dataDir = data.path();
  SetAppPaths(paths);
  // This page is what the link must write into the data folder. It has to exist for the final
  // comparison to mean anything.
  const std::string page = test::ReadAll(std::string("Z:") + TARVOX_SOURCE_DIR + "/res/404.html");
  ASSERT_FALSE(page.empty());
  // A page of an older build is replaced.
  test::WriteAll(data.file("404.html"), "old");

  struct Case {
    std::string url;
    bool opens;            // what the platform answers
    std::string expected;  // what it is asked to open; empty: not asked
    bool visited;
  };
  const std::vector<Case> cases = {
      {"", true, "", false},
      {"http://404.html", true, data.file("404.html"), true},
      {"https://login.example/shop/wifi/charge?gw_id=gw1", true,
       "https://login.example/shop/wifi/charge?gw_id=gw1", true},
      {"https://login.example/", false, "https://login.example/", false},
  };
  for (const Case& c : cases) {
    HWND link = CreateWindowExW(0, L"STATIC", L"link", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30,
                                m_parent, nullptr, nullptr, nullptr);
    AttachKitLink(link, {});
    std::vector<std::string> asked;
    const bool opened = OpenKitLink(link, c.url, [&](const std::string& target) {
      asked.push_back(target);
      return c.opens;
    });
    // A link only counts as opened when the platform was asked something and agreed.
    EXPECT_EQ(opened, c.opens && !c.expected.empty()) << c.url;
    EXPECT_EQ(asked, c.expected.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.expected})
        << c.url;
    EXPECT_EQ(KitLinkVisited(link), c.visited) << c.url;
    DestroyWindow(link);
  }
  // The "old" file was overwritten with the page from the source tree.
  EXPECT_EQ(test::ReadAll(data.file("404.html")), page);

  // Without a data folder the page cannot be written: nothing is opened.
  paths.dataDir.clear();
  SetAppPaths(paths);
  bool asked = false;
  // The lambda sets `asked` and returns it, so any call at all would show up.
  EXPECT_FALSE(OpenKitLink(m_link, "http://404.html", [&](const std::string&) { return asked = true; }));
  EXPECT_FALSE(asked);
  SetAppPaths(saved);
}

}  // namespace
}  // namespace tarvox::win32
