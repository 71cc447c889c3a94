#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarvox {

// Owner of a parsed tree: cJSON_Delete on every path.
struct JsonDeleter {
  void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using JsonTree = std::unique_ptr<cJSON, JsonDeleter>;

// Parses exactly the given bytes (no terminating zero needed); null when
// the text is not JSON.
JsonTree ParseJson(std::string_view text);

// Reads one member of an object; names match without regard to case.
// Both return 0, or -1 when the object, the name or the member is missing.

// Number: cJSON's integer view (truncated toward zero, held within int).
// A member of another type (a string, null, true) is -1 like a missing one
// and `out` is left alone: read as 0 it would pass for success wherever 0
// means success.
int GetAttribute(const cJSON* object, const char* name, int& out);

// String: taken only when it is shorter than `capacity` (room for the
// terminating zero of a field of that size); otherwise, and for a member
// that is not a string or a capacity of 0, -1 and `out` is left alone.
int GetAttribute(const cJSON* object, const char* name, std::string& out, size_t capacity);
int GetAttribute(const cJSON* object, const char* name, char* out, size_t capacity);

}  // namespace tarvox
