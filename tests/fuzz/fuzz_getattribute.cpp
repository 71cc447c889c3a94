// Server replies read member by member: every member of any parsed tree,
// as number and as string at the capacity the first byte picks.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {

void ReadMembers(tarvox::JsonNode object, size_t capacity, int depth) {
  if (!object || depth > 4) return;
  static const char* const kNames[] = {"resultCode", "resultMsg", "data", "hostLocal", "tips"};
  for (const char* name : kNames) {
    int number = 0;
    tarvox::GetAttribute(object, name, number);
    std::string text;
    tarvox::GetAttribute(object, name, text, capacity);
  }
  if (!object.IsObject()) return;
  for (size_t i = 0; i < object.Size(); ++i) {
    const char* name = object.NameAt(i);
    const tarvox::JsonNode item = object.At(i);
    int number = 0;
    // A number reads only from a number member (the first of that name, in
    // any case); anything else fails.
    const bool isNumber = object.Member(name).IsNumber();
    if ((tarvox::GetAttribute(object, name, number) == 0) != isNumber) std::abort();
    // The first member of a name, in any case, is the one every read sees.
    bool earlier = false;
    for (size_t j = 0; j < i && !earlier; ++j) earlier = strcasecmp(object.NameAt(j), name) == 0;
    if (!earlier && item.IsNumber() && number != item.Int()) std::abort();
    std::vector<char> buf(capacity + 1, 'x');
    std::string text;
    const int asText = tarvox::GetAttribute(object, name, text, capacity);
    if (tarvox::GetAttribute(object, name, buf.data(), capacity) != asText) std::abort();
    if (buf[capacity] != 'x') std::abort();  // never past the field
    if (asText == 0) {
      if (text.size() >= capacity) std::abort();
      // A string member may itself hold JSON (checkPortalNet).
      const tarvox::JsonTree inner = tarvox::ParseJson(text);
      ReadMembers(inner.get(), capacity, depth + 1);
    }
    if (item.IsObject()) ReadMembers(item, capacity, depth + 1);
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
