// Server replies read member by member: every member of any parsed tree,
// as number and as string at the capacity the first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {

void ReadMembers(const cJSON* object, size_t capacity, int depth) {
  if (!object || depth > 4) return;
  static const char* const kNames[] = {"resultCode", "resultMsg", "data", "hostLocal", "tips"};
  for (const char* name : kNames) {
    int number = 0;
    tarvox::GetAttribute(object, name, number);
    std::string text;
    tarvox::GetAttribute(object, name, text, capacity);
  }
  for (const cJSON* item = object->child; item; item = item->next) {
    if (!item->string) continue;
    int number = 0;
    // A number reads only from a number member (the first of that name, in
    // any case); anything else fails.
    const bool isNumber = cJSON_IsNumber(cJSON_GetObjectItem(object, item->string));
    if ((tarvox::GetAttribute(object, item->string, number) == 0) != isNumber) std::abort();
    std::vector<char> buf(capacity + 1, 'x');
    std::string text;
    const int asText = tarvox::GetAttribute(object, item->string, text, capacity);
    if (tarvox::GetAttribute(object, item->string, buf.data(), capacity) != asText) std::abort();
    if (buf[capacity] != 'x') std::abort();  // never past the field
    if (asText == 0) {
      if (text.size() >= capacity) std::abort();
      // A string member may itself hold JSON (checkPortalNet).
      const tarvox::JsonTree inner = tarvox::ParseJson(text);
      ReadMembers(inner.get(), capacity, depth + 1);
    }
    if (cJSON_IsObject(item)) ReadMembers(item, capacity, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t capacity = data[0];
  const tarvox::JsonTree tree =
      tarvox::ParseJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  ReadMembers(tree.get(), capacity, 0);
  return 0;
}
