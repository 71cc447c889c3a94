// Work that workers hand to a window's thread, and messages that other
// programs post to the window: only our own posts may run anything.
#include "frontend/win32/kit/mailbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace tarvox::win32 {
namespace {

KitMailbox* g_box = nullptr;

LRESULT CALLBACK BoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kKitTaskMessage) {
    if (g_box != nullptr) g_box->RunNext();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class MailboxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW cls{};
    cls.lpfnWndProc = BoxWindowProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TarvoxMailboxTest";
    RegisterClassW(&cls);
    window_ = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                              cls.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    g_box = &box_;
    box_.Attach(window_);
  }
  void TearDown() override {
    box_.Attach(nullptr);
    g_box = nullptr;
    DestroyWindow(window_);
  }
  // Handles every message waiting for the window.
  void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  HWND window_ = nullptr;
  KitMailbox box_;
};

TEST_F(MailboxWindow, TasksRunInTheOrderPostedAndForeignPostsRunNothing) {
  std::vector<std::string> ran;
  // Another program's messages, one of them with what looks like a
  // pointer: the window must neither run nor free anything for them.
  PostMessageW(window_, kKitTaskMessage, 0, static_cast<LPARAM>(0x41414141));
  PostMessageW(window_, kKitTaskMessage, 7, 0);
  Drain();
  EXPECT_TRUE(ran.empty());

  for (const char* name : {"first", "second", "third"}) {
    ASSERT_TRUE(box_.Post([&ran, name] { ran.emplace_back(name); }));
  }
  Drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(MailboxWindow, ADetachedWindowTakesNoTasksAndDropsWhatWaited) {
  int runs = 0;
  ASSERT_TRUE(box_.Post([&runs] { ++runs; }));
  box_.Attach(nullptr);  // the window is being destroyed
  EXPECT_FALSE(box_.Post([&runs] { ++runs; }));
  Drain();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tarvox::win32
