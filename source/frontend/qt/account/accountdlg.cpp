/*
 * Builds the read-only account information dialog: five rows, each a label beside a read-only line
 * edit filled from the matching GameAccount string, then an OK button centred below them that
 * accepts the dialog. Each line edit is named by its field id (kFirstField plus the row index) and
 * kept in m_fields, so field() can map an id back to it. The window size is worked out from the
 * same layout constants and then fixed.
 */
#include "frontend/qt/account/accountdlg.h"

#include <QLabel>
#include <QLineEdit>

#include "core/inistore.h"
#include "core/stringtable.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/uitext.h"

namespace tarvox {
namespace {

// Layout in pixels with a 16-pixel left margin: row i starts at kRowTop + i * kRowStep, so
// 26-pixel rows are 8 pixels apart.
constexpr int kLabelWidth = 150;
constexpr int kFieldWidth = 170;
constexpr int kRowTop = 16;
constexpr int kRowStep = 34;
constexpr int kRowHeight = 26;

}  // namespace

CAccountDlg::CAccountDlg(const GameAccount& account, QWidget* parent) : CRDialog(IDD, parent) {
  setWindowTitle(QString::fromStdString(LoadStringById(StringId::AccountInfo)));
  setButtonGroup(ButtonLook::First, {1});
  // labels and values are paired by index with m_fields, which also holds five entries, so the
  // loop reads all three within range.
  const std::array<const char*, 5> labels = {TARVOX_TEXT("TarvoxAssist", "上网账号："),
                                             TARVOX_TEXT("TarvoxAssist", "账户类型："),
                                             TARVOX_TEXT("TarvoxAssist", "无线套餐到期时间："),
                                             TARVOX_TEXT("TarvoxAssist", "有线套餐到期时间："),
                                             TARVOX_TEXT("TarvoxAssist", "游戏套餐到期时间：")};
  const std::array<const std::string*, 5> values = {&account.account, &account.accountType,
                                                    &account.wirelessExpiry, &account.wiredExpiry,
                                                    &account.gameExpiry};
  QWidget* client = clientArea();
  for (size_t i = 0; i < m_fields.size(); ++i) {
    // Example: the fifth row (i = 4) starts at 16 + 4 * 34 = 152.
    const int y = kRowTop + static_cast<int>(i) * kRowStep;
    auto* label = new QLabel(UiText(labels[i]), client);
    label->setGeometry(16, y, kLabelWidth, kRowHeight);
    auto* field = new QLineEdit(client);
    // Names run from "3208" for the first row to "3212" for the fifth, the ids field() accepts.
    field->setObjectName(QString::number(kFirstField + static_cast<int>(i)));
    field->setGeometry(16 + kLabelWidth, y, kFieldWidth, kRowHeight);
    field->setReadOnly(true);
    // Values come from a server; a line edit shows them as plain text.
    field->setText(QString::fromStdString(CutText(*values[i], GameAccount::kFieldMax)));
    m_fields[i] = field;
  }
  // Below the five rows plus 6 pixels: 16 + 5 * 34 + 6 = 192.
  const int buttonY = kRowTop + 5 * kRowStep + 6;
  auto* ok = new CRButton(1, UiText("TarvoxAssist", "确定"), client);
  ok->setObjectName(QStringLiteral("1"));
  // The client width is 32 + 150 + 170 = 352; its middle, 176, minus half the 90-pixel button
  // gives x = 131.
  ok->setGeometry((16 * 2 + kLabelWidth + kFieldWidth) / 2 - 45, buttonY, 90, 30);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Width is the 352-pixel client plus a border on each side; height is the title band, the button
  // bottom (192 + 30), a 16-pixel margin and one border.
  resize(16 * 2 + kLabelWidth + kFieldWidth + 2 * kBorderWidth,
         kTitleBandHeight + buttonY + 30 + 16 + kBorderWidth);
  setFixedSize(size());
}

// Example: id 3210 gives i = 2, the wireless expiry field; ids outside 3208 to 3212 give nullptr.
QLineEdit* CAccountDlg::field(int id) const {
  const int i = id - kFirstField;
  if (i < 0 || i >= static_cast<int>(m_fields.size())) return nullptr;
  return m_fields[static_cast<size_t>(i)];
}

}  // namespace tarvox
