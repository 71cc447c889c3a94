#pragma once

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "core/secureerase.h"
#include "engine/gametypes.h"

namespace tarvox {

// The service types in list order; the engine gets ServiceTypeOf the text.
inline constexpr std::array<const char*, 4> kServiceNames = {"普通用户", "中国移动", "中国联通",
                                                             "中国电信"};
// Read size of DefaultService.
constexpr size_t kDefaultServiceSize = 60;
// Read size of DefaultGameFilter, and the longest exit id the engine keeps.
constexpr size_t kDefaultGameFilterSize = 128;
constexpr size_t kGameFilterMax = 63;
// Longest exit name shown in the exit list.
constexpr size_t kGameFilterNameMax = 63;

// 1 "用户", 2 "移动", 3 "联通", 4 "电信" by the first word the text contains;
// 1 when it has none of them.
int ServiceTypeOf(std::string_view text);

// The fields and selections of the login form as the UI thread last saw
// them. Worker and engine threads read this copy, never the widgets.
struct FormValues {
  std::string account;   // 1013, UTF-8
  std::string password;  // 1014, UTF-8
  bool savePwd = true;   // 1033
  // The password field holds a password from outside, not typed: it is
  // never remembered.
  bool passwordFromOutside = false;
  bool hasServiceList = false;
  int serviceIndex = -1;
  std::string serviceText;  // the service list's entry at the selection
  bool hasGameFilterList = false;
  int gameFilterIndex = -1;
  std::string gameFilterId;  // the exit list's entry at the selection
  bool hasAdapterList = false;
  int adapterIndex = -1;
  std::string adapterName;   // the adapter list's entry at the selection
  std::string adapterLabel;  // the line shown for it

  // Every copy wipes its password when it goes.
  FormValues() = default;
  FormValues(const FormValues&) = default;
  FormValues(FormValues&&) = default;
  FormValues& operator=(const FormValues&) = default;
  FormValues& operator=(FormValues&&) = default;
  ~FormValues() { SecureErase(password); }
};

// Written by the UI thread whenever a field or a selection changes; read by
// any thread.
class FormSnapshot {
 public:
  FormValues Get() const {
    std::scoped_lock lock(m_mutex);
    return m_values;
  }
  void Set(FormValues values) {
    std::scoped_lock lock(m_mutex);
    m_values = std::move(values);
  }

 private:
  mutable std::mutex m_mutex;
  FormValues m_values;
};

}  // namespace tarvox
