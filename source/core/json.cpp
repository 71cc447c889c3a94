#include "core/json.h"

#include <cstring>

namespace tarvox {
namespace {

// The member's string when it is a string shorter than capacity.
const char* FittingString(const cJSON* object, const char* name, size_t capacity) {
  if (!object || !name || capacity == 0) return nullptr;
  const cJSON* item = cJSON_GetObjectItem(object, name);
  if (!cJSON_IsString(item) || !item->valuestring) return nullptr;
  if (std::strlen(item->valuestring) >= capacity) return nullptr;
  return item->valuestring;
}

}  // namespace

JsonTree ParseJson(std::string_view text) {
  return JsonTree(cJSON_ParseWithLength(text.data(), text.size()));
}

int GetAttribute(const cJSON* object, const char* name, int& out) {
  if (!object || !name) return -1;
  const cJSON* item = cJSON_GetObjectItem(object, name);
  if (!cJSON_IsNumber(item)) return -1;
  out = item->valueint;
  return 0;
}

int GetAttribute(const cJSON* object, const char* name, std::string& out, size_t capacity) {
  const char* value = FittingString(object, name, capacity);
  if (!value) return -1;
  out = value;
  return 0;
}

int GetAttribute(const cJSON* object, const char* name, char* out, size_t capacity) {
  if (!out) return -1;
  const char* value = FittingString(object, name, capacity);
  if (!value) return -1;
  std::memcpy(out, value, std::strlen(value) + 1);
  return 0;
}

}  // namespace tarvox
