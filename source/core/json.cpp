#include "core/json.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace tarvox {

namespace json_detail {
struct Document {
  rapidjson::Document doc;
};
}  // namespace json_detail

namespace {

using Value = rapidjson::Value;

const Value* V(const void* p) { return static_cast<const Value*>(p); }

constexpr int kMaxDepth = 1000;

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = Lower(static_cast<unsigned char>(*a));
    if (x != Lower(static_cast<unsigned char>(*b))) return false;
    if (x == 0) return true;
  }
}

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// Reads the number that starts at in[i] the loose way and writes it in a
// form the strict parser reads to the same double. Returns the index after
// what was read, or 0 when no number starts there.
size_t RewriteNumber(std::string_view in, size_t i, std::string& out) {
  // strtod reads the locale's decimal point; the text has '.'.
  const char point = *std::localeconv()->decimal_point;
  std::string run;
  for (size_t n = i; n < in.size() && IsNumberChar(in[n]); ++n) run += in[n] == '.' ? point : in[n];
  char* end = nullptr;
  double value = std::strtod(run.c_str(), &end);
  if (end == run.c_str()) return 0;
  if (value > DBL_MAX) value = DBL_MAX;
  if (value < -DBL_MAX) value = -DBL_MAX;
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
  out += ' ';  // whatever follows is a token of its own
  return i + static_cast<size_t>(end - run.c_str());
}

bool AllHex(std::string_view digits) {
  for (const char d : digits)
    if (!std::isxdigit(static_cast<unsigned char>(d))) return false;
  return true;
}

// One byte of a string's text, escaped where strict JSON wants it.
void AppendStringByte(unsigned char c, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

// Turns the loose text into strict JSON with the same meaning, up to the end
// of the first complete value; the bytes after it are passed on unread (the
// parser stops at that end). False for text that cannot be JSON.
bool Prepare(std::string_view in, std::string& out) {
  // The mark is skipped only in a text of five bytes or more, as it always was.
  size_t i = in.size() >= 5 && in.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  out.reserve(in.size() + 16);
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  bool lowHalfDue = false;
  for (; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (inString) {
      if (escaped) {
        escaped = false;
        // A \u escape with a bad digit has long been read as U+0000, which
        // ends the text there.
        if (c == 'u' && i + 4 < in.size() && !AllHex(in.substr(i + 1, 4))) {
          // A quote or backslash among the four is refused (read as text
          // or as the end, each reading gives another value).
          for (const char d : in.substr(i + 1, 4))
            if (d == '"' || d == '\\') return false;
          out += "u0000";
          i += 4;
          lowHalfDue = false;
          continue;
        }
        if (c == 'u' && i + 4 < in.size()) {
          // A low surrogate half only completes a high one before it.
          const unsigned long unit = std::strtoul(std::string(in.substr(i + 1, 4)).c_str(), nullptr, 16);
          if (unit >= 0xDC00 && unit <= 0xDFFF && !lowHalfDue) return false;
          lowHalfDue = !lowHalfDue && unit >= 0xD800 && unit <= 0xDBFF;
        }
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        out += '"';
        if (depth == 0) {
          ++i;
          break;
        }
        continue;
      } else if (c < 0x20) {
        AppendStringByte(c, out);
        continue;
      }
      out += static_cast<char>(c);
      continue;
    }
    if (c <= ' ') {
      out += ' ';
    } else if (c == '"') {
      inString = true;
      out += '"';
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
      out += static_cast<char>(c);
    } else if (c == '}' || c == ']') {
      out += static_cast<char>(c);
      if (--depth <= 0) {
        ++i;
        break;
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t next = RewriteNumber(in, i, out);
      if (next == 0) return false;
      i = next - 1;
      if (depth == 0) {
        i = next;
        break;
      }
    } else if (depth == 0) {
      break;  // a literal, or not JSON: the parser decides
    } else {
      out += static_cast<char>(c);
    }
  }
  if (i < in.size()) out.append(in.substr(i));
  return true;
}

// The member's string when it is a string shorter than capacity.
const char* FittingString(JsonNode object, const char* name, size_t capacity) {
  if (!name || capacity == 0) return nullptr;
  const char* value = object.Member(name).String();
  if (!value || std::strlen(value) >= capacity) return nullptr;
  return value;
}

}  // namespace

bool JsonNode::IsObject() const { return m_value && V(m_value)->IsObject(); }
bool JsonNode::IsArray() const { return m_value && V(m_value)->IsArray(); }
bool JsonNode::IsString() const { return m_value && V(m_value)->IsString(); }
bool JsonNode::IsNumber() const { return m_value && V(m_value)->IsNumber(); }
bool JsonNode::IsTrue() const { return m_value && V(m_value)->IsTrue(); }
bool JsonNode::IsFalse() const { return m_value && V(m_value)->IsFalse(); }
bool JsonNode::IsNull() const { return m_value && V(m_value)->IsNull(); }

JsonNode JsonNode::Member(const char* name) const {
  if (!name || !IsObject()) return {};
  for (const auto& m : V(m_value)->GetObject())
    if (SameIgnoringCase(m.name.GetString(), name)) return JsonNode(&m.value);
  return {};
}

JsonNode JsonNode::ExactMember(const char* name) const {
  if (!name || !IsObject()) return {};
  for (const auto& m : V(m_value)->GetObject())
    if (std::strcmp(m.name.GetString(), name) == 0) return JsonNode(&m.value);
  return {};
}

size_t JsonNode::Size() const {
  if (IsArray()) return V(m_value)->Size();
  if (IsObject()) return V(m_value)->MemberCount();
  return 0;
}

JsonNode JsonNode::At(size_t i) const {
  if (i >= Size()) return {};
  const auto index = static_cast<rapidjson::SizeType>(i);
  if (IsArray()) return JsonNode(&(*V(m_value))[index]);
  return JsonNode(&(V(m_value)->MemberBegin() + index)->value);
}

const char* JsonNode::NameAt(size_t i) const {
  if (!IsObject() || i >= Size()) return "";
  return (V(m_value)->MemberBegin() + static_cast<rapidjson::SizeType>(i))->name.GetString();
}

const char* JsonNode::String() const { return IsString() ? V(m_value)->GetString() : nullptr; }

double JsonNode::Number() const { return IsNumber() ? V(m_value)->GetDouble() : 0; }

int JsonNode::Int() const {
  const double d = Number();
  if (d >= INT_MAX) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

std::string JsonNode::Text() const {
  if (!m_value) return {};
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  V(m_value)->Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

JsonTree JsonTree::Sub(JsonNode node) const {
  JsonTree t;
  if (!node) return t;
  t.m_doc = m_doc;
  t.m_root = node.m_value;
  return t;
}

JsonTree ParseJson(std::string_view text) {
  std::string strict;
  JsonTree tree;
  if (!Prepare(text, strict)) return tree;
  auto doc = std::make_shared<json_detail::Document>();
  constexpr unsigned kFlags = rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
  // A plain byte stream: the parser's own text entry point would also drop
  // stray byte-order-mark bytes, which a reply without the whole mark keeps.
  rapidjson::MemoryStream stream(strict.data(), strict.size());
  doc->doc.ParseStream<kFlags, rapidjson::UTF8<>>(stream);
  if (doc->doc.HasParseError()) return tree;
  tree.m_root = static_cast<const Value*>(&doc->doc);
  tree.m_doc = std::move(doc);
  return tree;
}

int GetAttribute(JsonNode object, const char* name, int& out) {
  if (!name) return -1;
  const JsonNode item = object.Member(name);
  if (!item.IsNumber()) return -1;
  out = item.Int();
  return 0;
}

int GetAttribute(JsonNode object, const char* name, std::string& out, size_t capacity) {
  const char* value = FittingString(object, name, capacity);
  if (!value) return -1;
  out = value;
  return 0;
}

int GetAttribute(JsonNode object, const char* name, char* out, size_t capacity) {
  if (!out) return -1;
  const char* value = FittingString(object, name, capacity);
  if (!value) return -1;
  std::memcpy(out, value, std::strlen(value) + 1);
  return 0;
}

}  // namespace tarvox
