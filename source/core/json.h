#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarvox {

namespace json_detail {
struct Document;
}

// A read-only view of one value of a parsed tree, or of nothing (false):
// every accessor is safe on an empty view and answers "missing", so reads
// can be chained without checks in between.
class JsonNode {
 public:
  JsonNode() = default;
  JsonNode(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): "no object"
  explicit operator bool() const { return m_value != nullptr; }

  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsNumber() const;
  bool IsTrue() const;
  bool IsFalse() const;
  bool IsNull() const;

  // The first member (in the order of the text) whose name matches without
  // regard to ASCII case; a name is compared up to its first zero byte.
  JsonNode Member(const char* name) const;
  // The first member with exactly this name.
  JsonNode ExactMember(const char* name) const;

  // Elements of an array or members of an object; 0 for anything else.
  size_t Size() const;
  // Element i of an array, or the value of member i of an object.
  JsonNode At(size_t i) const;
  // The name of member i of an object; empty for anything else.
  const char* NameAt(size_t i) const;

  // A string's text up to its first zero byte; null for any other type.
  const char* String() const;
  // A number's value; 0 for any other type.
  double Number() const;
  // A number truncated toward zero and held within int; 0 for any other type.
  int Int() const;

  // The value written back as compact JSON (for messages in tests and tools).
  std::string Text() const;

 private:
  friend class JsonTree;
  explicit JsonNode(const void* value) : m_value(value) {}
  const void* m_value = nullptr;
};

// Owner of a parsed tree. Copies share the tree; Sub keeps a part of it
// alive on its own.
class JsonTree {
 public:
  JsonTree() = default;
  explicit operator bool() const { return m_root != nullptr; }
  JsonNode get() const { return JsonNode(m_root); }
  JsonTree Sub(JsonNode node) const;

 private:
  friend JsonTree ParseJson(std::string_view text);
  std::shared_ptr<const json_detail::Document> m_doc;
  const void* m_root = nullptr;
};

// Parses exactly the given bytes (no terminating zero needed); empty when
// the text is not JSON. Leniency that replies in the field rely on is kept:
// a UTF-8 byte-order mark, control bytes as blanks between tokens and raw
// inside strings, bytes after the first complete value, numbers in the
// loose forms "01", "1." and "-.5". Nesting deeper than 1000 is refused.
JsonTree ParseJson(std::string_view text);

// Reads one member of an object; names match without regard to case.
// Both return 0, or -1 when the object, the name or the member is missing.

// Number: truncated toward zero, held within int. A member of another type
// (a string, null, true) is -1 like a missing one and `out` is left alone:
// read as 0 it would pass for success wherever 0 means success.
int GetAttribute(JsonNode object, const char* name, int& out);

// String: taken only when it is shorter than `capacity` (room for the
// terminating zero of a field of that size); otherwise, and for a member
// that is not a string or a capacity of 0, -1 and `out` is left alone.
int GetAttribute(JsonNode object, const char* name, std::string& out, size_t capacity);
int GetAttribute(JsonNode object, const char* name, char* out, size_t capacity);

}  // namespace tarvox
