// The element writers have no export of their own in the mail engine; the
// reading rules are covered through the exports' shared cases.
#include <gtest/gtest.h>

#include "element/zenro_element.hpp"

namespace norva::engine {
namespace {

ZenroElement element(std::string_view json_text) {
  auto read = read_zenro_element_text(json_text);
  EXPECT_TRUE(read.ok()) << read.error();
  return read.ok() ? std::move(*read) : ZenroElement{};
}

TEST(ZenroElementXml, WritesAsTheServerExpects) {
  struct Case {
    const char* json;
    const char* xml;
  };
  const Case cases[] = {
      // attributes in key order, escaped &, " then <; > stays; no blank before "/>"
      {R"({"_tagName":"x","b":"2","a":"1 & <2>"})", R"(<x a="1 &amp; &lt;2>" b="2"/>)"},
      {R"({"_tagName":"x","q":"say \"hi\" it's"})", R"(<x q="say &quot;hi&quot; it's"/>)"},
      // an empty text self-closes; text escapes &, < and >
      {R"({"_tagName":"t","_text":""})", "<t/>"},
      {R"({"_tagName":"t","_text":"a<b & c>d"})", "<t>a&lt;b &amp; c&gt;d</t>"},
      // attributes that are not texts are left out
      {R"({"_tagName":"n","five":5,"obj":{"k":"v"},"s":"x"})", R"(<n s="x"/>)"},
      // text before children, children in order, nested
      {R"({"_tagName":"p","_text":"hi","_children":[{"_tagName":"c1"},{"_tagName":"c2","_children":[{"_tagName":"g","_text":"1"}]}]})",
       "<p>hi<c1/><c2><g>1</g></c2></p>"},
      // an empty child list self-closes too
      {R"({"_tagName":"e","_children":[]})", "<e/>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_element_xml(element(c.json)), c.xml) << c.json;
  }
}

TEST(ZenroElementJson, WritesTagTextChildrenThenAttributesInKeyOrder) {
  const auto e = element(
      R"({"z":1,"_children":[{"_tagName":"c","_text":null}],"a":"é\n","_text":"t","_tagName":"x","m":[true,null]})");
  EXPECT_EQ(write_element_json(e),
            R"({"_tagName":"x","_text":"t","_children":[{"_tagName":"c"}],"a":"é\n","m":[true,null],"z":1})");
  // A repeated attribute keeps its later value; absent text and children stay absent.
  EXPECT_EQ(write_element_json(element(R"({"_tagName":"x","k":"1","k":"2"})")), R"({"_tagName":"x","k":"2"})");
}

TEST(ZenroElementJson, ReadsFromAParsedValueWithTheSameRules) {
  auto ok = read_zenro_element_value(json::Value::parse(R"({"_tagName":"a","x":"1","_text":null})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(ok->text.has_value());
  EXPECT_EQ(attr_text(*ok, "x"), "1");
  auto wrong = read_zenro_element_value(json::Value::parse(R"({"_tagName":5})"));
  EXPECT_FALSE(wrong.ok());
  auto child = read_zenro_element_value(json::Value::parse(R"({"_tagName":"a","_children":[{"_text":"x"}]})"));
  ASSERT_FALSE(child.ok());
  EXPECT_NE(child.error().find("missing field `_tagName`"), std::string::npos) << child.error();
}

// The front end's XML reader test converts the same elements.
TEST(ZenroElementJson, ElementKeysAreNeverAttributes) {
  struct Case {
    const char* json;
    const char* xml;
  };
  const Case cases[] = {
      {R"({"_tagName":"item","_text":"hello","id":"7"})", R"(<item id="7">hello</item>)"},
      {R"({"_tagName":"item"})", "<item/>"},
      {R"({"_tagName":"list","_children":[{"_tagName":"a","k":"1"}]})", R"(<list><a k="1"/></list>)"},
  };
  for (const auto& c : cases) {
    const auto e = element(c.json);
    for (const auto& [key, value] : e.attributes.items()) {
      EXPECT_TRUE(key != "_tagName" && key != "_text" && key != "_children") << c.json;
    }
    EXPECT_EQ(write_element_json(e), c.json);
    EXPECT_EQ(write_element_xml(e), c.xml);
  }
  // An element key holding an attribute's text, or given twice, is refused.
  for (const char* bad : {R"({"_tagName":"item","_children":"x"})", R"({"_tagName":"item","_tagName":"evil"})",
                          R"({"_tagName":"item","_text":{"a":1}})"}) {
    EXPECT_FALSE(read_zenro_element_text(bad).ok()) << bad;
  }
}

TEST(ZenroElementLookups, AttributesAndAddresses) {
  const auto e = element(R"({"_tagName":"i","n":5,"s":"v","_children":[
      {"_tagName":"A","_text":"doe@x.org","realName":"Doe, John"},
      {"_tagName":"A","realName":"John"},
      {"_tagName":"A","_text":""},
      {"_tagName":"A","_text":"bare@x.org","realName":5}]})");
  EXPECT_EQ(attr_text(e, "s"), "v");
  EXPECT_EQ(attr_text(e, "n"), "");
  EXPECT_FALSE(attr_opt(e, "n").has_value());
  EXPECT_FALSE(attr_opt(e, "missing").has_value());
  ASSERT_NE(find_child(e, "A"), nullptr);
  EXPECT_EQ(find_child(e, "a"), nullptr);  // tags compare case-sensitively
  EXPECT_EQ(child_address(*e.children, "A"), "\"Doe, John\" <doe@x.org>");
  EXPECT_EQ(child_address(*e.children, "B"), "");
  EXPECT_EQ(child_addresses(*e.children, "A"),
            (std::vector<std::string>{"\"Doe, John\" <doe@x.org>", "John", "bare@x.org"}));
}

}  // namespace
}  // namespace norva::engine
