/*
 * Checks attachment lists whose entries can carry a whole message, which in turn holds
 * attachments. Two writers are compared: a compact one in declaration order and a JSON value form
 * sorted by name, and one text reader must accept the output of both. The small builders at the
 * top supply records for the write and round-trip tests, while the refusal and depth tests
 * assemble raw JSON text. Reader errors end in a position, which most comparisons strip after
 * checking that it is there.
 */
#include "core/records/parsed_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::without_position;

// Leaves content_id, inline_ and inner_email at their defaults, so a test sets just the optional
// members it is about.
AttachmentInfo plain(std::string id) {
  AttachmentInfo a;
  a.id = std::move(id);
  a.filename = "a.txt";
  a.content_type = "text/plain";
  a.size = 3;
  return a;
}

// The strings follow declaration order: subject, from, to, cc, date, HTML body, text body. The cc
// is empty so that writing an empty string can be checked.
InnerEmail inner(std::vector<AttachmentInfo> attachments) {
  return InnerEmail{"Subj", "A <a@x>", "b@x", "", "2024-03-05T09:07:00Z", "<p>h</p>", "t", std::move(attachments)};
}

// An attachment carrying a message that again carries attachments with
// messages of their own: deeper than the IMAP bridge ever builds.
std::vector<AttachmentInfo> nested_list() {
  // Built from the innermost attachment outwards, because each one is copied into the message
  // around it and later changes would not reach that copy.
  AttachmentInfo leaf = plain("0");
  leaf.content_id = "cid@x";
  leaf.inline_ = true;
  AttachmentInfo middle = plain("1");
  middle.content_type = "message/rfc822";
  middle.inner_email = inner({leaf, plain("2")});
  AttachmentInfo top = plain("2");
  top.size = 18446744073709551615u;
  top.inner_email = inner({middle});
  return {plain("0"), top};
}

TEST(AttachmentInfoWrite, LeavesOutAbsentMembersAndFalseInline) {
  EXPECT_EQ(write_attachment_list_json({plain("0")}),
            R"([{"id":"0","filename":"a.txt","content_type":"text/plain","size":3}])");
  EXPECT_EQ(write_attachment_list_json({}), "[]");
  json::Value obj = json::Value::object();
  put_attachment_list_entry(obj, {plain("0")});
  EXPECT_EQ(json::to_text(obj),
            R"({"attachments":[{"content_type":"text/plain","filename":"a.txt","id":"0","size":3}]})");
}

// In compact text the optional members follow size, while the value form sorts them in among the
// others. Inside the attached message, an empty cc and an empty attachments list are still
// written, unlike an attachment's own absent members.
TEST(AttachmentInfoWrite, MemberOrderOfBothWriters) {
  AttachmentInfo a = plain("1");
  a.content_id = "c";
  a.inline_ = true;
  a.inner_email = inner({});
  EXPECT_EQ(write_attachment_list_json({a}),
            R"([{"id":"1","filename":"a.txt","content_type":"text/plain","size":3,"content_id":"c",)"
            R"("inline":true,"inner_email":{"subject":"Subj","from":"A <a@x>","to":"b@x","cc":"",)"
            R"("date":"2024-03-05T09:07:00Z","html_body":"<p>h</p>","text_body":"t","attachments":[]}}])");
  json::Value obj = json::Value::object();
  put_attachment_list_entry(obj, {a});
  EXPECT_EQ(json::to_text(obj), R"({"attachments":[{"content_id":"c","content_type":"text/plain","filename":"a.txt",)"
                                R"("id":"1","inline":true,"inner_email":{"attachments":[],"cc":"",)"
                                R"("date":"2024-03-05T09:07:00Z","from":"A <a@x>","html_body":"<p>h</p>",)"
                                R"("subject":"Subj","text_body":"t","to":"b@x"},"size":3}]})");
}

TEST(AttachmentInfoRead, NestedListsRoundTripThroughBothWriters) {
  const auto list = nested_list();
  auto compact = deserialize_attachment_info_list(write_attachment_list_json(list));
  ASSERT_TRUE(compact.ok()) << compact.error();
  EXPECT_EQ(*compact, list);
  // In this form inner_email comes before size, so the round trip also shows that the reader does
  // not depend on member order.
  json::Value obj = json::Value::object();
  put_attachment_list_entry(obj, list);
  auto built = deserialize_attachment_info_list(json::to_text(obj["attachments"]));
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(*built, list);
}

// The three entries cover an object with explicit nulls and an unknown member, an array holding an
// object message, and an array holding an array message. Array positions are id, filename,
// content_type, size, content_id, inline, inner_email.
TEST(AttachmentInfoRead, FallBacksAndNulls) {
  auto r = deserialize_attachment_info_list(
      R"([{"id":"0","filename":"f","content_type":"t","size":1,"inline":false,"content_id":null,)"
      R"("inner_email":null,"extra":{"a":[1]}},)"
      R"(["1","g","t",2,"c",true,{"subject":"","from":"","to":"","cc":"","date":"",)"
      R"("html_body":"","text_body":"","attachments":[]}],)"
      R"(["2","h","t",3,null,false,["s","f","t","c","d","h","x",[]]]])");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FALSE((*r)[0].inline_);
  EXPECT_FALSE((*r)[0].content_id.has_value());
  EXPECT_FALSE((*r)[0].inner_email.has_value());
  // Written again, the false `inline` and the null `content_id` are gone.
  EXPECT_EQ(write_attachment_list_json({(*r)[0]}), R"([{"id":"0","filename":"f","content_type":"t","size":1}])");
  EXPECT_EQ((*r)[1].content_id, "c");
  EXPECT_TRUE((*r)[1].inline_);
  ASSERT_TRUE((*r)[2].inner_email.has_value());
  EXPECT_EQ((*r)[2].inner_email->text_body, "x");
}

struct RefuseCase {
  std::string text;
  std::string message;
};

TEST(AttachmentInfoRead, RefusesWithPositionedTexts) {
  // Left unclosed so that each case can add one more member before the closing brace.
  const std::string head = R"({"id":"0","filename":"f","content_type":"t","size":1)";
  // Seven of the message's eight members; attachments is missing, which is an error and not an
  // empty list.
  const std::string mail = R"("subject":"","from":"","to":"","cc":"","date":"","html_body":"","text_body":"")";
  // A short array reports the index of the first missing value without a default. Five values lack
  // inline at index 5, which falls back to false, and then inner_email at index 6, so both five
  // and six values report length 6. Four values stop at content_id, index 4. The repeated id is
  // refused because this reader works on the text itself. An eighth array value gives the same
  // message as text after the list.
  const RefuseCase cases[] = {
      {"[" + head + R"(,"inline":null}])", "invalid type: null, expected a boolean"},
      {"[" + head + R"(,"inner_email":{)" + mail + "}}]", "missing field `attachments`"},
      {"[" + head + R"(,"inner_email":{"attachments":[]}}])", "missing field `subject`"},
      {"[" + head + R"(,"inner_email":5}])", "invalid type: integer `5`, expected struct InnerEmail"},
      {"[" + head + R"(,"inner_email":["s"]}])", "invalid length 1, expected struct InnerEmail with 8 elements"},
      {"[" + head + R"(,"id":"1"}])", "duplicate field `id`"},
      {R"([{"id":"0","filename":"f"}])", "missing field `content_type`"},
      {R"([{"id":"0","filename":"f","content_type":"t","size":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"id":"0","filename":"f","content_type":"t","size":1.0}])",
       "invalid type: floating point `1.0`, expected u64"},
      {R"(["0"])", "invalid type: string \"0\", expected struct AttachmentInfo"},
      {R"([["0","f","t",1]])", "invalid length 4, expected struct AttachmentInfo with 7 elements"},
      {R"([["0","f","t",1,null]])", "invalid length 6, expected struct AttachmentInfo with 7 elements"},
      {R"([["0","f","t",1,null,false]])", "invalid length 6, expected struct AttachmentInfo with 7 elements"},
      {R"([["0","f","t",1,null,false,null,1]])", "trailing characters"},
      {"null", "invalid type: null, expected a sequence"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[] x", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_attachment_info_list(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(without_position(r.error()), c.message) << c.text;
  }
  // One position is checked exactly: column 4 is the last character of null.
  auto null_list = deserialize_attachment_info_list("null");
  EXPECT_EQ(null_list.error(), "invalid type: null, expected a sequence at line 1 column 4");
}

// Attached messages `depth` deep, the deepest holding `innermost` as its
// attachments array.
std::string nested_text(int depth, const std::string& innermost) {
  const std::string head = R"({"id":"0","filename":"f","content_type":"t","size":1,"inner_email":)"
                           R"({"subject":"","from":"","to":"","cc":"","date":"","html_body":"",)"
                           R"("text_body":"","attachments":)";
  std::string text = "[";
  // For depth 1 and "[]" the text becomes "[", head, "[]", "}}]". The two braces close the message
  // and its attachment, and the bracket closes the list around them.
  for (int i = 0; i < depth; ++i) text += head + "[";
  text.pop_back();  // the deepest message gets `innermost` instead of "["
  text += innermost;
  for (int i = 0; i < depth; ++i) text += "}}]";
  return text.substr(0, text.size() - 1) + "]";
}

// Each level opens three containers: the list, the attachment and its message. 42 levels make 126,
// and the innermost empty list makes 127, which still reads. Putting one plain attachment in that
// list opens a 128th container and reaches the recursion limit.
TEST(AttachmentInfoRead, AttachedMessagesNestFortyTwoDeep) {
  auto deepest = deserialize_attachment_info_list(nested_text(42, "[]"));
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  int depth = 0;
  // Follows the first attachment of each list down to the empty one. The pointer refers into
  // deepest, and every non-empty list in this text has an entry with a message, so inner_email can
  // be dereferenced.
  for (const auto* list = &*deepest; !list->empty(); list = &(*list)[0].inner_email->attachments) {
    ++depth;
  }
  EXPECT_EQ(depth, 42);
  auto one_more =
      deserialize_attachment_info_list(nested_text(42, R"([{"id":"0","filename":"f","content_type":"t","size":1}])"));
  ASSERT_FALSE(one_more.ok());
  EXPECT_EQ(without_position(one_more.error()), "recursion limit exceeded");
}

// Null is a successful read that yields no message, so the result holds an optional and a present
// message needs two dereferences: one for the result, one for the optional.
TEST(InnerEmailRead, NullIsAbsentAndArraysRead) {
  auto none = deserialize_inner_email(json::Value(nullptr));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  auto some = deserialize_inner_email(*json::parse_value(R"(["s","f","t","c","d","h","x",[]])"));
  ASSERT_TRUE(some.ok()) << some.error();
  EXPECT_EQ(**some, (InnerEmail{"s", "f", "t", "c", "d", "h", "x", {}}));
  auto one = deserialize_attachment_info(*json::parse_value(R"(["0","f","t",5,null,true,null])"));
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_TRUE(one->inline_);
}

}  // namespace
}  // namespace norva::records
