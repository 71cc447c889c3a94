#pragma once

#include <array>
#include <string>

#include "engine/gametypes.h"
#include "frontend/qt/kit/rdialog.h"

class QLineEdit;

namespace tarvox {

// The account information window (3201): the five values, read-only, and OK.
class CAccountDlg : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 3201;
  // Fields 3208 to 3212.
  static constexpr int kFirstField = 3208;

  explicit CAccountDlg(const GameAccount& account, QWidget* parent = nullptr);

  QLineEdit* field(int id) const;

 private:
  std::array<QLineEdit*, 5> m_fields{};
};

}  // namespace tarvox
