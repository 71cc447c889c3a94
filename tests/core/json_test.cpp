#include "core/json.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace tarvox {
namespace {

class GetAttributeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree = ParseJson(R"({"resultCode":27,"ResultMsg":"认证失败","neg":-3.9,"big":1e20,
        "small":-1e20,"text":"12","obj":{"x":1},"nul":null,"flag":true,"empty":""})");
    ASSERT_TRUE(m_tree);
  }
  JsonTree m_tree;
};

TEST_F(GetAttributeTest, Numbers) {
  const struct {
    const char* name;
    int value;
  } cases[] = {
      {"resultCode", 27},
      {"RESULTCODE", 27},  // names match without regard to case
      {"neg", -3},         // truncated toward zero
      {"big", INT_MAX},
      {"small", INT_MIN},
  };
  for (const auto& c : cases) {
    int out = -99;
    EXPECT_EQ(GetAttribute(m_tree.get(), c.name, out), 0) << c.name;
    EXPECT_EQ(out, c.value) << c.name;
  }
  int out = -99;
  // A member of another type fails like a missing one: read as 0 it would
  // pass for success ("10" as a refusal code, null as a state).
  for (const char* wrongType : {"text", "obj", "nul", "flag", "empty"}) {
    EXPECT_EQ(GetAttribute(m_tree.get(), wrongType, out), -1) << wrongType;
  }
  EXPECT_EQ(GetAttribute(m_tree.get(), "missing", out), -1);
  EXPECT_EQ(GetAttribute(nullptr, "resultCode", out), -1);
  EXPECT_EQ(GetAttribute(m_tree.get(), nullptr, out), -1);
  EXPECT_EQ(out, -99);
}

TEST_F(GetAttributeTest, StringsMustBeShorterThanCapacity) {
  const std::string msg = "认证失败";  // 12 bytes of UTF-8
  const struct {
    const char* name;
    size_t capacity;
    int result;
  } cases[] = {
      {"resultMsg", msg.size() + 1, 0},
      {"resultMsg", msg.size(), -1},  // no room for the terminating zero
      {"resultMsg", 0, -1},
      {"empty", 1, 0},
      {"resultCode", 64, -1},  // a number is not a string
      {"obj", 64, -1},
      {"nul", 64, -1},
      {"missing", 64, -1},
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(GetAttribute(m_tree.get(), c.name, out, c.capacity), c.result)
        << c.name << " capacity " << c.capacity;
    if (c.result == 0) {
      EXPECT_EQ(out, std::string(c.name) == "empty" ? "" : msg);
    } else {
      EXPECT_EQ(out, "untouched");
    }
  }
}

TEST_F(GetAttributeTest, FixedBufferIsNeverOverrun) {
  std::array<char, 3> small{'a', 'b', 'c'};
  EXPECT_EQ(GetAttribute(m_tree.get(), "text", small.data(), small.size()), 0);
  EXPECT_STREQ(small.data(), "12");
  std::array<char, 2> tiny{'x', 'y'};
  EXPECT_EQ(GetAttribute(m_tree.get(), "text", tiny.data(), tiny.size()), -1);
  EXPECT_EQ(tiny[0], 'x');
  EXPECT_EQ(GetAttribute(m_tree.get(), "text", nullptr, 16), -1);
}

TEST(ParseJson, NestedDataAndNonJson) {
  // The checkPortalNet reply carries JSON text inside its data string.
  const JsonTree outer = ParseJson(R"({"resultCode":0,"data":"{\"hostLocal\":\"portal.example:8080\"}"})");
  ASSERT_TRUE(outer);
  std::string inner;
  ASSERT_EQ(GetAttribute(outer.get(), "data", inner, 1024), 0);
  const JsonTree tree = ParseJson(inner);
  std::string host;
  ASSERT_EQ(GetAttribute(tree.get(), "hostLocal", host, 64), 0);
  EXPECT_EQ(host, "portal.example:8080");

  for (const char* bad : {"", "<html>", "{\"a\":", "\x8f\x00"}) EXPECT_FALSE(ParseJson(bad)) << bad;
  // Only the given bytes are read: no terminating zero is needed.
  const char unterminated[] = {'{', '}', '{'};
  EXPECT_TRUE(ParseJson(std::string_view(unterminated, 2)));
}


// Replies from the field are read the way they always were: the first of
// two members whose names differ only in case (or not at all) wins; a
// byte-order mark, control bytes, trailing bytes and loose numbers pass;
// what is not JSON still fails.
TEST(ParseJson, ReadsRepliesAsTheyAreSent) {
  const struct {
    const char* text;
    int code;  // resultCode read as a number, or -1 when the read fails
    const char* msg;  // resultMsg read as a string, or null when the read fails
  } cases[] = {
      {R"({"resultCode":1,"RESULTCODE":2})", 1, nullptr},
      {R"({"resultCode":"x","resultcode":2})", -1, nullptr},  // the first is a string
      {R"({"resultCode":3,"resultCode":4})", 3, nullptr},
      {"\xEF\xBB\xBF{\"resultCode\":5}", 5, nullptr},
      {"{\"resultCode\":6,\x01\"resultMsg\":\"a\tb\nc\"}\r\n", 6, "a\tb\nc"},
      {R"({"resultCode":7} trailing <html>)", 7, nullptr},
      {R"({"resultCode":7}})", 7, nullptr},
      {R"({"resultCode":08})", 8, nullptr},
      {R"({"resultCode":9.})", 9, nullptr},
      {R"({"resultCode":-.5})", 0, nullptr},
      {R"({"resultCode":1e999})", INT_MAX, nullptr},
      {R"({"resultCode":-1e999})", INT_MIN, nullptr},
      {R"({"resultCode":12345678901234567890123})", INT_MAX, nullptr},
      {R"({"resultCode":2.9999999999999999999})", 3, nullptr},  // rounds to 3.0 first
      {R"({"resultCode":0,"resultMsg":"a\u0000b"})", 0, "a"},   // a zero byte ends the text
      {R"({"resultCode":0,"resultMsg":"\u8ba4\u8bc1"})", 0, "认证"},
      {"{\"resultCode\":0,\"resultMsg\":\"\xff\xfe\"}", 0, "\xff\xfe"},  // bytes pass unchecked
  };
  for (const auto& c : cases) {
    const JsonTree tree = ParseJson(c.text);
    ASSERT_TRUE(tree) << c.text;
    int code = -1;
    GetAttribute(tree.get(), "resultCode", code);
    EXPECT_EQ(code, c.code) << c.text;
    std::string msg;
    if (c.msg) {
      EXPECT_EQ(GetAttribute(tree.get(), "resultMsg", msg, 64), 0) << c.text;
      EXPECT_EQ(msg, c.msg) << c.text;
    }
  }
  // Root values other than objects, and the ends of each.
  EXPECT_TRUE(ParseJson("12 34").get().IsNumber());
  EXPECT_TRUE(ParseJson("\"s\" x").get().IsString());
  EXPECT_TRUE(ParseJson(" true false").get().IsTrue());
  EXPECT_TRUE(ParseJson("1e").get().IsNumber());
}

TEST(ParseJson, RefusesWhatIsNotJson) {
  const std::string deep1000 = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_TRUE(ParseJson(deep1000));
  const std::string deep1001 = std::string(1001, '[') + std::string(1001, ']');
  for (const std::string& bad :
       {std::string("{\"a\":-}"), std::string("{\"a\":+1}"), std::string("{\"a\":1,}"),
        std::string("{'a':1}"), std::string("{\"a\":\"\\x\"}"), std::string("{\"a\" 1}"),
        std::string("{\"a\":NaN}"), std::string("{\"a\":1.5.3}"), std::string("[1 2]"),
        std::string("{\"a\":\"\\ud800\"}"), std::string("{\"a\":\"open"), std::string("   "),
        std::string("\xEF\xBB\xBF"), std::string("// c\n{}"), deep1001}) {
    EXPECT_FALSE(ParseJson(bad)) << bad.substr(0, 40);
  }
}

TEST(JsonNode, EmptyViewsAndSharedTrees) {
  JsonTree sub;
  {
    const JsonTree tree = ParseJson(R"({"list":[{"n":1},"s",null],"Obj":{"k":"v"}})");
    ASSERT_TRUE(tree);
    const JsonNode list = tree.get().Member("LIST");
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_TRUE(list.At(2).IsNull());
    EXPECT_FALSE(list.At(3));
    EXPECT_FALSE(tree.get().ExactMember("obj"));
    EXPECT_EQ(tree.get().NameAt(1), std::string("Obj"));
    EXPECT_EQ(list.Text(), R"([{"n":1},"s",null])");
    sub = tree.Sub(list.At(0));
  }
  // The part outlives the tree's first owner.
  EXPECT_EQ(sub.get().Member("n").Int(), 1);
  const JsonNode none;
  EXPECT_FALSE(none.Member("a").Member("b").At(0));
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.String(), nullptr);
  EXPECT_EQ(none.Text(), "");
}

}  // namespace
}  // namespace tarvox
