/*
 * Maps free text to small codes and labels by substring search; the first matching word wins, so
 * check order decides ambiguous text.
 */
#include "ui/selections.h"

namespace tarvox {
namespace {

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

int ServiceTypeOf(std::string_view text) {
  if (Contains(text, "用户")) return 1;
  if (Contains(text, "移动")) return 2;
  if (Contains(text, "联通")) return 3;
  if (Contains(text, "电信")) return 4;
  // Unmatched text gets 1, like the first word.
  return 1;
}

int AdapterKindOf(std::string_view text) {
  // Empty text counts as wireless; wireless words are tried before wired ones.
  if (text.empty()) return kAdapterWireless;
  for (const char* word :
       {"Wireless", "WiFi", "Wi-Fi", "802.11", "无线", "Advanced-N", "Ultimate-N"}) {
    if (Contains(text, word)) return kAdapterWireless;
  }
  for (const char* word : {"Gigabit", "Ethernet", "GBE", "FE"}) {
    if (Contains(text, word)) return kAdapterWired;
  }
  return kAdapterUnknown;
}

const char* AdapterKindLabel(int kind) {
  switch (kind) {
    case kAdapterWireless:
      return "无线:";
    case kAdapterWired:
      return "有线:";
    default:
      return "网卡:";
  }
}

}  // namespace tarvox
