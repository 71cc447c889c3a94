/*
 * Finds a service entry's numeric type by the first of four fixed words its text contains, checked
 * in this order.
 */
#include "engine/session/selections.h"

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
  return 1;
}

}  // namespace tarvox
