/*
 * Feeds JSON text to the reader of a SendRequest and checks the resulting fields or the exact
 * error text. The object tests paste their members into decode_msg, which wraps them in the
 * arguments of a command call, so a failure comes back as kWrap followed by the reader's own
 * reason. kRequired is the valid base that the object cases extend or cut. The array form goes the
 * same way, with request_array supplying the values by position.
 */
#include "core/records/send_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::decode_argument;

constexpr const char* kWrap = "invalid args `msg` for command `imap_save_draft`: ";

// The eight members without a default.
constexpr const char* kRequired =
    R"("from":{"name":"Me","email":"me@x"},"to":[{"name":"","email":"you@x"}],"cc":[],"bcc":[],)"
    R"("subject":"Hi","text_body":"t","html_body":"<p>t</p>","save_to_sent":true)";

// Pastes `msg` in as raw JSON, without quoting, so it must be one complete value such as `{...}`,
// `[...]` or `null`.
Result<SendRequest> decode_msg(const std::string& msg) {
  return decode_argument(R"({"accountId":"a","replaceUid":null,"msg":)" + msg + "}", "imap_save_draft", "msg",
                         deserialize_send_request);
}

TEST(SendRequestRead, RequiredMembersAloneTakeTheDefaults) {
  auto r = decode_msg(std::string("{") + kRequired + "}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->from, (MailAddress{"Me", "me@x"}));
  EXPECT_EQ(r->to, (std::vector<MailAddress>{{"", "you@x"}}));
  EXPECT_TRUE(r->cc.empty());
  EXPECT_TRUE(r->attachments.empty());
  EXPECT_FALSE(r->in_reply_to.has_value());
  EXPECT_FALSE(r->references.has_value());
  EXPECT_TRUE(r->save_to_sent);
  EXPECT_FALSE(r->sign_message);
  EXPECT_FALSE(r->encrypt_message);
}

TEST(SendRequestRead, OptionalMembersAndAttachments) {
  // The additions follow kRequired, so the second `subject` is the later one. The first attachment
  // is an object with a `size` that leaves no mark on the result, the second gives the same three
  // fields as an array.
  auto r = decode_msg(std::string("{") + kRequired +
                      R"(,"in_reply_to":null,"references":"<a@x> <b@x>","sign_message":true,)"
                      R"("attachments":[{"filename":"a.txt","content_type":"text/plain",)"
                      R"("data_base64":"not base64!","size":3},["m.eml","message/rfc822","AA=="]],)"
                      R"("subject":"second"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->in_reply_to.has_value());
  EXPECT_EQ(r->references, "<a@x> <b@x>");
  EXPECT_TRUE(r->sign_message);
  // A name given twice in the call's text keeps its last value.
  EXPECT_EQ(r->subject, "second");
  ASSERT_EQ(r->attachments.size(), 2u);
  // The reader keeps base64 as given; only the message building decodes it.
  EXPECT_EQ(r->attachments[0], (AttachmentData{"a.txt", "text/plain", "not base64!"}));
  EXPECT_EQ(r->attachments[1], (AttachmentData{"m.eml", "message/rfc822", "AA=="}));
}

struct RefuseCase {
  std::string msg;
  std::string reason;
};

TEST(SendRequestRead, RefusedArgumentsNameTheKeyAndCommand) {
  const std::string req = kRequired;
  // Cuts from the comma before `save_to_sent` to the end, which works only while that member
  // stands last in kRequired.
  const std::string no_save = req.substr(0, req.find(R"(,"save_to_sent")"));
  // Extra members come after the valid ones and replace them: `"from":"me@x"` wins over the good
  // `from` in kRequired, so each case fails for its own reason alone.
  const RefuseCase cases[] = {
      {"{" + no_save + "}", "missing field `save_to_sent`"},
      {R"({"to":[],"cc":[],"bcc":[],"text_body":"","html_body":"","save_to_sent":false})", "missing field `from`"},
      {"{" + req + R"(,"sign_message":null})", "invalid type: null, expected a boolean"},
      {"{" + req + R"(,"from":"me@x"})", "invalid type: string \"me@x\", expected struct Address"},
      {"{" + req + R"(,"from":{"email":"me@x"}})", "missing field `name`"},
      {"{" + req + R"(,"to":null})", "invalid type: null, expected a sequence"},
      {"{" + req + R"(,"attachments":null})", "invalid type: null, expected a sequence"},
      {"{" + req + R"(,"attachments":[{"filename":"a","data_base64":""}]})", "missing field `content_type`"},
      {"{" + req + R"(,"attachments":[5]})", "invalid type: integer `5`, expected struct AttachmentData"},
      // Both wrong: `cc` comes before `to` in byte order.
      {"{" + req + R"(,"to":[{"name":1,"email":""}],"cc":[{"name":2,"email":""}]})",
       "invalid type: integer `2`, expected a string"},
      {"null", "invalid type: null, expected struct SendRequest"},
  };
  for (const auto& c : cases) {
    auto r = decode_msg(c.msg);
    ASSERT_FALSE(r.ok()) << c.msg;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.msg;
  }
  // A member named in another letter case is another member.
  std::string capital = "{" + req + "}";
  // The 9 is the length of `"subject"` with its two quotes.
  capital.replace(capital.find(R"("subject")"), 9, R"("Subject")");
  auto r = decode_msg(capital);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kWrap + std::string("missing field `subject`"));

  // Here the key itself is absent, so the reason comes from the argument lookup, yet it carries
  // the same prefix as a reader's error.
  auto missing = decode_argument(R"({"accountId":"a"})", "imap_save_draft", "msg", deserialize_send_request);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::string(kWrap) + "command imap_save_draft missing required key msg");
}

// The array form: the 13 values in declaration order, the first `n` given.
std::string request_array(size_t n) {
  // Holds one value more than the 13 fields, so that a length of 14 can be tried; `n` must not go
  // beyond that.
  const std::string values[] = {R"(["Me","me@x"])",
                                "[]",
                                "[]",
                                "[]",
                                R"("s")",
                                R"("t")",
                                R"("h")",
                                "[]",
                                "null",
                                "null",
                                "true",
                                "true",
                                "false",
                                "false"};
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

TEST(SendRequestRead, ArrayForm) {
  auto full = decode_msg(request_array(13));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_TRUE(full->sign_message);
  auto eleven = decode_msg(request_array(11));
  ASSERT_TRUE(eleven.ok()) << eleven.error();
  EXPECT_FALSE(eleven->sign_message);
  EXPECT_FALSE(eleven->encrypt_message);

  // A short array is reported by the index of the first absent value that has no default, not by
  // the count given. With 7 values, index 7 (attachments) takes its default and index 8
  // (in_reply_to) fails, hence length 8. Unlike in the object form, in_reply_to and references
  // must be present here. Too many values give a different text with the full count.
  const struct {
    size_t n;
    std::string reason;
  } cases[] = {
      {7, "invalid length 8, expected struct SendRequest with 13 elements"},
      {9, "invalid length 9, expected struct SendRequest with 13 elements"},
      {10, "invalid length 10, expected struct SendRequest with 13 elements"},
      {2, "invalid length 2, expected struct SendRequest with 13 elements"},
      {14, "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = decode_msg(request_array(c.n));
    ASSERT_FALSE(r.ok()) << c.n;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.n;
  }
  // Called without decode_argument, so the error has no prefix.
  auto short_attachment = deserialize_attachment_data(*json::parse_value(R"(["a.txt","text/plain"])"));
  ASSERT_FALSE(short_attachment.ok());
  EXPECT_EQ(short_attachment.error(), "invalid length 2, expected struct AttachmentData with 3 elements");
}

}  // namespace
}  // namespace norva::records
