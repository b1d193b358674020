// Raw messages parsed into the reader's object, and fetched from the peer.
#include "net/raw_message.hpp"

#include <gtest/gtest.h>

#include "support/http_peer.hpp"
#include "support/read_file.hpp"

namespace norva::net {
namespace {

// Lets the messages below be written with plain \n while the parser gets the CR LF line ends of
// real mail. After the insertion the \n sits at `at + 1`, so the search resumes at `at + 2`; one
// less would find the same \n forever. Input must not hold CR LF already, or the CR would be
// doubled.
json::OrderedValue parse(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  auto parsed = parse_rfc822(text);
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : json::OrderedValue();
}

std::string report() { return norva::testing::read_file(testing::eml_fixture_dir() + "/report.eml"); }

TEST(RawMessage, AMixedMessageInFull) {
  auto m = *parse_rfc822(report());
  EXPECT_EQ(m["htmlBody"], "<html><body><p>The much longer HTML body of the report.</p></body></html>");
  EXPECT_EQ(m["textBody"], "Short text.");
  // Parts: 0 mixed, 1 alternative, 2 plain, 3 html, 4 png, 5 pdf, 6 notes.txt, 7 the attached message.
  EXPECT_EQ(json::to_text(m["attachments"]),
            R"([{"partId":"4","id":"4","filename":"logo@example.org","name":"logo@example.org",)"
            R"("contentType":"image/png","type":"image/png","size":8,"contentID":"logo@example.org",)"
            R"("disposition":"inline"},)"
            R"({"partId":"5","id":"5","filename":"part-5","name":"part-5","contentType":"application/pdf",)"
            R"("type":"application/pdf","size":9,"disposition":"attachment"},)"
            R"({"partId":"6","id":"6","filename":"notes.txt","name":"notes.txt","contentType":"text/plain",)"
            R"("type":"text/plain","size":5,"disposition":"attachment"}])");
  // Header names are lowercased and sorted, and address lists are joined with ", ". The date keeps
  // its own offset of -0500 and is not converted to UTC.
  EXPECT_EQ(json::to_text(m["headers"]),
            R"({"content-type":"multipart/mixed; boundary=outer","date":"Tue, 3 Mar 2026 09:05:07 -0500",)"
            R"("from":"Jörg Beispiel <joerg@example.org>","message-id":"report-1@example.org",)"
            R"("mime-version":"1.0","references":"a@example.org, b@example.org","subject":"Quartalsbericht",)"
            R"("to":"anna@example.org, Bob B. <bob@example.org>, carl@example.org, dora@example.org",)"
            R"("x-note":"first\nsecond"})");
  // The top-level id keeps its angle brackets, while the "message-id" entry in the headers above
  // has lost them.
  EXPECT_EQ(m["messageId"], "<report-1@example.org>");
  EXPECT_EQ(m["references"], "a@example.org, b@example.org");
  EXPECT_FALSE(m.contains("smime"));
}

TEST(RawMessage, TheLongestBodyOfEachKindWinsAndTheFirstOfEqualOnes) {
  const std::string two_html =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>one</p>\n"
      "--b\nContent-Type: text/html\n\n%s\n--b--\n";
  auto with_second = [&](const std::string& second) {
    std::string text = two_html;
    // The %s is an ordinary marker swapped by string replacement; no printf formatting takes
    // place.
    text.replace(text.find("%s"), 2, second);
    return parse(text);
  };
  // Both bodies are 10 characters long, and a tie keeps the first. With "three" the second has 12
  // and wins.
  EXPECT_EQ(with_second("<p>two</p>")["htmlBody"], "<p>one</p>");
  EXPECT_EQ(with_second("<p>three</p>")["htmlBody"], "<p>three</p>");
  // Each HTML body also counts as plain text, converted.
  EXPECT_EQ(with_second("<p>three</p>")["textBody"], "three\n");
  // The HTML body that lost is dropped: it does not turn up as an attachment either.
  EXPECT_EQ(with_second("<p>three</p>")["attachments"].size(), 0u);

  auto plain = parse("Content-Type: text/plain\n\na < b & c\n");
  // The text body keeps its CR LF as received. The derived HTML escapes < and & and turns the line
  // break into <br> and a bare \n.
  EXPECT_EQ(plain["textBody"], "a < b & c\r\n");
  EXPECT_EQ(plain["htmlBody"], "a &lt; b &amp; c<br>\n");
}

TEST(RawMessage, TheAttachmentRules) {
  // A root without Content-Type is listed: the body rule needs a declared type.
  auto bare = parse("Subject: hi\n\nhello\n");
  // The size of 7 counts "hello" plus CR LF. The same part also supplies the text body, so it
  // appears in both places.
  EXPECT_EQ(json::to_text(bare["attachments"]),
            R"([{"partId":"0","id":"0","filename":"part-0","name":"part-0","contentType":"application/octet-stream",)"
            R"("type":"application/octet-stream","size":7,"disposition":"attachment"}])");
  EXPECT_EQ(bare["textBody"], "hello\r\n");

  // A text part with a file name is an attachment; the name attribute of
  // Content-Type gives way to the disposition's filename; "inline" marks it.
  auto named = parse(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: text/plain; name=a.txt\n\nA\n"
      "--b\nContent-Type: application/octet-stream; name=b.bin\nContent-Disposition: INLINE; filename=c.bin\n\nC\n"
      "--b\nContent-Type: image/gif\nContent-ID:   <<x@y>> \n\nG\n"
      "--b\nContent-Type: IMAGE\n\nI\n--b--\n");
  // Each attachment is flattened to "id name type disposition content-id", with "-" where there is
  // no content id, so that one comparison covers the whole list.
  std::vector<std::string> listed;
  for (const auto& a : named["attachments"]) {
    listed.push_back(a["partId"].get<std::string>() + " " + a["filename"].get<std::string>() + " " +
                     a["contentType"].get<std::string>() + " " + a["disposition"].get<std::string>() + " " +
                     a.value("contentID", "-"));
  }
  // Part 1 is the body and is missing here. Part 4 names no disposition and comes out inline, with
  // its Content-ID, stripped of brackets and spaces, as its name. Part 5 has neither a name nor an
  // id, so it is called part-5, and its incomplete type "IMAGE" is passed on as written.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"2 a.txt text/plain attachment -", "3 c.bin application/octet-stream inline -",
                                      "4 x@y image/gif inline x@y", "5 part-5 IMAGE attachment -"}));
  // The line break before a boundary belongs to the boundary, so this body has none, unlike the
  // single-part messages above.
  EXPECT_EQ(named["textBody"], "body");
}

TEST(RawMessage, RootHeadersIdsAndSignatures) {
  auto m =
      parse("Message-ID: < >\nMessage-ID: <second@x>\nReceived: from a by b; Tue, 3 Mar 2026 09:05:07 +0000\n"
            "Date: Sun, 01 Feb 2026 07:08:09 +0000\nCc: undisclosed-recipients:;\n"
            "Content-Type: Multipart/SIGNED; protocol=\"application/pkcs7-signature\"; boundary=s\n\n"
            "--s\nContent-Type: text/plain\n\nsigned\n--s\nContent-Type: application/pkcs7-signature\n\nsig\n--s--\n");
  // The first Message-ID is blank between its brackets, so the next one is used.
  EXPECT_EQ(m["messageId"], "<second@x>");
  EXPECT_FALSE(m["headers"].contains("received"));
  // An address group without members leaves no addresses, and the key is then left out instead of
  // being empty.
  EXPECT_FALSE(m["headers"].contains("cc"));
  // The date is written anew, not copied: "01 Feb" comes out as "1 Feb". In the content type
  // below, the quotes go but the letter case stays.
  EXPECT_EQ(m["headers"]["date"], "Sun, 1 Feb 2026 07:08:09 +0000");
  EXPECT_EQ(m["headers"]["content-type"], "Multipart/SIGNED; protocol=application/pkcs7-signature; boundary=s");
  // The type was spelled "Multipart/SIGNED", so the signature check ignores case. The encrypted
  // message further down gets no "smime" entry at all.
  EXPECT_EQ(json::to_text(m["smime"]), R"({"signed":true,"needsVerification":true})");
  EXPECT_FALSE(m.contains("references"));

  auto encrypted =
      parse("Content-Type: multipart/encrypted; boundary=e\n\n--e\nContent-Type: text/plain\n\nx\n--e--\n");
  EXPECT_FALSE(encrypted.contains("smime"));
  EXPECT_FALSE(encrypted.contains("messageId"));
}

TEST(RawMessageFetch, FetchesThroughTheSharedClient) {
  testing::HttpPeer peer;
  auto fetched = ovk_fetch_and_parse_rfc822(peer.url("/eml/report.eml"), "sid=7");
  ASSERT_TRUE(fetched) << fetched.error();
  // Parsing the fixture from disk must give the same result, which shows that the download leaves
  // the bytes unchanged.
  EXPECT_EQ(json::to_text(*fetched), json::to_text(*parse_rfc822(report())));
  EXPECT_FALSE(parse_rfc822(""));
  auto unreadable = ovk_fetch_and_parse_rfc822(peer.url("/eml/not-a-message.eml"), std::nullopt);
  EXPECT_EQ(unreadable ? "" : unreadable.error(), "parse failed");
  std::vector<std::string> ours;
  // The peer is new in this test, so its first logged request is the fetch that carried the
  // cookie.
  json::Value first = peer.requests().front();
  for (const auto& h : first["headers"]) {
    if (h[0] == "User-Agent" || h[0] == "Cookie")
      ours.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
  }
  // The User-Agent goes before the Cookie here, while the proxy commands send them the other way
  // round.
  EXPECT_EQ(ours, (std::vector<std::string>{"User-Agent: NorvaDesktop/2.0", "Cookie: sid=7"}));

  auto missing = ovk_fetch_and_parse_rfc822(peer.url("/status/404"), std::nullopt);
  // An error status fails this call, whereas `proxy_fetch` hands back the body of a 404 as a
  // normal answer.
  EXPECT_EQ(missing ? "" : missing.error(), "HTTP 404");
  auto silent = ovk_fetch_and_parse_rfc822(peer.url("/silent"), std::nullopt, std::chrono::milliseconds(500));
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().find("timed out"), std::string::npos) << silent.error();
}

}  // namespace
}  // namespace norva::net
