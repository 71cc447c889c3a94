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

}  // namespace
}  // namespace tarvox
