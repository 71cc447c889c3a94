/*
 * Exercises the inline completion of CAutoComplete: the fixture fills the combo with four
 * addresses, starts it with no current item and empty text, then shows and focuses it. Each test
 * types with QTest and checks the edit's text, selection, caret and current index.
 */
#include "frontend/qt/kit/comboboxex.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "frontend/qt/kit_test_util.h"

namespace tarvox {
namespace {

class AutoCompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_combo.addItems({QStringLiteral("10.0.0.1"), QStringLiteral("192.168.0.1"),
                      QStringLiteral("192.168.1.1"), QStringLiteral("Gateway.example")});
    // Clearing both the index and the edit text gives every test an empty starting field with no
    // chosen item.
    m_combo.setCurrentIndex(-1);
    m_combo.clearEditText();
    // Key events need a shown, focused widget; the fixture stops if showing fails.
    ASSERT_TRUE(test::ShowAndWait(&m_combo));
    m_combo.setFocus();
  }

  QLineEdit* edit() { return m_combo.lineEdit(); }
  CAutoComplete m_combo;
};

TEST_F(AutoCompleteTest, TypingCompletesWithTheRestSelected) {
  QTest::keyClicks(&m_combo, QStringLiteral("192"));
  EXPECT_EQ(edit()->text(), QStringLiteral("192.168.0.1"));
  // Only the completed tail is selected, so the next typed character overwrites it.
  EXPECT_EQ(edit()->selectedText(), QStringLiteral(".168.0.1"));
  EXPECT_EQ(m_combo.currentIndex(), 1);

  // Typing on replaces the selection and completes again.
  QTest::keyClicks(&m_combo, QStringLiteral(".168.1"));
  EXPECT_EQ(edit()->text(), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(edit()->selectedText(), QStringLiteral(".1"));
}

TEST_F(AutoCompleteTest, BackspaceAndDeleteDoNotCompleteAgain) {
  QTest::keyClicks(&m_combo, QStringLiteral("192"));
  // This first Backspace removes only the selected tail, leaving "192".
  QTest::keyClick(&m_combo, Qt::Key_Backspace);
  EXPECT_EQ(edit()->text(), QStringLiteral("192"));
  EXPECT_FALSE(edit()->hasSelectedText());
  QTest::keyClick(&m_combo, Qt::Key_Backspace);
  EXPECT_EQ(edit()->text(), QStringLiteral("19"));
  EXPECT_FALSE(edit()->hasSelectedText());

  QTest::keyClick(&m_combo, Qt::Key_Home);
  // Home then Delete removes the leading "1" of "19", giving "9".
  QTest::keyClick(&m_combo, Qt::Key_Delete);
  EXPECT_EQ(edit()->text(), QStringLiteral("9"));

  // The next typed character completes again.
  QTest::keyClick(&m_combo, Qt::Key_End);
  QTest::keyClick(&m_combo, Qt::Key_Backspace);
  QTest::keyClicks(&m_combo, QStringLiteral("1"));
  EXPECT_EQ(edit()->text(), QStringLiteral("10.0.0.1"));
  EXPECT_EQ(edit()->selectedText(), QStringLiteral("0.0.0.1"));
}

TEST_F(AutoCompleteTest, CaseIsIgnoredAndUnknownTextStays) {
  QTest::keyClicks(&m_combo, QStringLiteral("gATE"));
  // The shown text takes the item's case, not the typed "gATE".
  EXPECT_EQ(edit()->text(), QStringLiteral("Gateway.example"));
  EXPECT_EQ(edit()->selectedText(), QStringLiteral("way.example"));

  edit()->clear();
  QTest::keyClicks(&m_combo, QStringLiteral("8.8"));
  EXPECT_EQ(edit()->text(), QStringLiteral("8.8"));
  EXPECT_FALSE(edit()->hasSelectedText());
  EXPECT_EQ(edit()->cursorPosition(), 3);
}

TEST_F(AutoCompleteTest, TypingInTheMiddleKeepsTheCaret) {
  QTest::keyClicks(&m_combo, QStringLiteral("8.8"));
  QTest::keyClick(&m_combo, Qt::Key_Left);
  QTest::keyClick(&m_combo, Qt::Key_Left);
  QTest::keyClicks(&m_combo, QStringLiteral("1"));  // "81.8", caret after the 1
  EXPECT_EQ(edit()->text(), QStringLiteral("81.8"));
  // Typing before the end leaves the caret after the new character and selects nothing.
  EXPECT_EQ(edit()->cursorPosition(), 2);
  EXPECT_FALSE(edit()->hasSelectedText());
}

}  // namespace
}  // namespace tarvox
