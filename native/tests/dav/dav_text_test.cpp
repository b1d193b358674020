// The DAV client's pure helpers: resource URLs, hrefs, XML text, error
// excerpts and the multi-status scanners, as tables of the cases that matter.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dav/dav_text.hpp"
#include "dav/multistatus.hpp"
#include "net/http_status.hpp"

namespace norva::dav {
namespace {

// The tables below share this triple. Functions that take one argument use only a and leave b
// empty.
struct Case {
  std::string a;
  std::string b;
  std::string want;
};

TEST(DavText, JoinPathPutsExactlyOneSlash) {
  // All slashes at the seam go, however many there are on either side, and one is put back. Two
  // empty parts therefore still give "/", not an empty string.
  for (const Case& c : std::vector<Case>{{"http://h/cal//", "//x.ics", "http://h/cal/x.ics"},
                                         {"http://h/cal", "x.ics", "http://h/cal/x.ics"},
                                         {"", "", "/"}}) {
    EXPECT_EQ(join_path(c.a, c.b), c.want) << c.a << " + " << c.b;
  }
}

TEST(DavText, EncodePathSegmentKeepsOnlyUnreservedBytes) {
  // The slash is escaped too, so a name that contains one stays a single path segment. Bytes
  // outside ASCII are escaped one at a time: the two bytes of "ü" give %C3%BC.
  EXPECT_EQ(encode_path_segment("a b/c\xC3\xBC"), "a%20b%2Fc%C3%BC");
  EXPECT_EQ(encode_path_segment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(encode_path_segment("@:+%"), "%40%3A%2B%25");
}

TEST(DavText, JoinHrefResolvesLikeABrowser) {
  // The last segment of a base without a trailing slash is replaced: "/a/b" plus "c/" gives
  // "/a/c/", while "/a/b/" plus "c/" gives "/a/b/c/". A rooted href drops the whole base path but
  // keeps host and port.
  for (const Case& c : std::vector<Case>{
           // absolute http(s) hrefs stay as they are, even unparsable ones
           {"http://h:1/a/", "https://other/x y", "https://other/x y"},
           {"http://h:1/a/b/", "/dav/cal/", "http://h:1/dav/cal/"},
           {"http://h:1/a/b", "c/", "http://h:1/a/c/"},
           {"http://h:1/a/b/", "c/", "http://h:1/a/b/c/"},
           {"http://h:1/a/b/", "../c", "http://h:1/a/c"},
           {"http://h:1", "x", "http://h:1/x"},
           // bases that are no URL: the text rules
           {"weird://", "/x", "weird:///x"},
           {"no-scheme/", "/x", "no-scheme/x"},
           {"no-scheme//", "x", "no-scheme/x"},
       }) {
    EXPECT_EQ(join_href(c.a, c.b), c.want) << c.a << " + " << c.b;
  }
}

TEST(DavText, XmlTextDecodesEntitiesOnceAndUnwrapsCdata) {
  // Decoding is one pass: "&amp;lt;" ends as "&lt;", and a second pass would turn it into "<".
  // Entities inside CDATA are literal text, an unclosed CDATA section runs to the end of the
  // input, and numeric references are left as written.
  for (const Case& c : std::vector<Case>{
           {"&lt;a&gt; &quot;b&quot; &apos;c&apos; &amp;", "", "<a> \"b\" 'c' &"},
           {"&amp;lt;", "", "&lt;"},
           {"x<![CDATA[<b>&amp;</b>]]>y", "", "x<b>&</b>y"},
           {"<![CDATA[open", "", "open"},
           {"&#38; stays", "", "&#38; stays"},
       }) {
    EXPECT_EQ(xml_unescape(c.a), c.want) << c.a;
  }
  EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  // Text that already looks like an entity has to survive the round trip, which holds only if the
  // ampersand itself is escaped.
  EXPECT_EQ(xml_unescape(xml_escape("&lt; & <")), "&lt; & <");
}

TEST(DavText, TracedUrlsLoseTheirUserinfo) {
  EXPECT_EQ(without_userinfo("https://bob:secret@h:8443/dav/"), "https://h:8443/dav/");
  // An @ counts as the end of userinfo only before the first slash of the path; here it belongs to
  // the path and nothing is cut.
  EXPECT_EQ(without_userinfo("https://h/a@b/"), "https://h/a@b/");
  EXPECT_EQ(without_userinfo("/just/a/path"), "/just/a/path");
}

TEST(DavText, OriginsCompareSchemeHostAndPort) {
  // The default port is written out, so an https URL without a port compares equal to one that
  // names 443. Scheme and host are lowercased for the same reason.
  EXPECT_EQ(url_origin("HTTPS://Example.ORG/dav/"), "https://example.org:443");
  EXPECT_EQ(url_origin("http://example.org:8080"), "http://example.org:8080");
  // Only http and https URLs with a host have an origin here; callers must handle the empty result
  // for anything like these two.
  EXPECT_EQ(url_origin("ftp://example.org/"), std::nullopt);
  EXPECT_EQ(url_origin("/relative"), std::nullopt);
}

TEST(DavText, ErrorBodiesAreClippedAtACharacter) {
  std::string ascii(500, 'e');
  EXPECT_EQ(net::clip_error_body(ascii), std::string(200, 'e') + "\u2026");
  // The limit is inclusive: 200 bytes pass unchanged, and the ellipsis appears only when something
  // was cut.
  EXPECT_EQ(net::clip_error_body(std::string(200, 'e')), std::string(200, 'e'));
  // "ü" takes bytes 199 and 200: it moves whole out of the excerpt.
  std::string split = std::string(199, 'e') + "\xC3\xBC" + std::string(100, 'e');
  EXPECT_EQ(net::clip_error_body(split), std::string(199, 'e') + "\u2026");
  EXPECT_EQ(net::status_text(404), "404 Not Found");
  EXPECT_EQ(net::status_text(507), "507 Insufficient Storage");
  // A code without a known reason keeps its number, so the message still tells what the server
  // answered.
  EXPECT_EQ(net::status_text(599), "599 <unknown status code>");
}

TEST(Multistatus, ElementsAreFoundByLocalNameInAnyCaseAndPrefix) {
  // The wanted strings are the inner texts of the matches, in document order.
  struct Find {
    std::string xml;
    std::string name;
    std::vector<std::string> want;
  };
  // In the second row the outer element is matched with its own prefixed end tag, and the search
  // goes on after it, so the nested <a> is not reported again. A self-closing element counts as an
  // empty text, whereas an element whose end tag is missing or cut off gives nothing. Only the
  // first colon separates a prefix, hence the match for "b:c".
  for (const Find& f : std::vector<Find>{
           {"<d:href>a</d:href><HREF>b</HREF><href>c</href>", "href", {"a", "b", "c"}},
           {"<x:a><a>in</a>out</x:a>", "a", {"<a>in</a>out"}},
           {"<a/><a />", "a", {"", ""}},
           {"<ab>no</ab><a-b>no</a-b>", "a", {}},
           {"<![CDATA[x]]><!-- --><a>y</a>", "a", {"y"}},
           {"<a>unclosed", "a", {}},
           {"<a>1</a><a", "a", {"1"}},
           {"<a>x</a", "a", {}},
           {"<a:b:c>deep</a:b:c>", "b:c", {"deep"}},
       }) {
    EXPECT_EQ(find_all_tags(f.xml, f.name), f.want) << f.xml;
  }
  // Case is ignored in the name asked for as well as in the document.
  EXPECT_EQ(find_tag("<a>1</a><a>2</a>", "A"), "1");
  EXPECT_EQ(find_tag("<b/>", "a"), std::nullopt);
}

TEST(Multistatus, TheFirstSuccessfulPropstatDecides) {
  const std::string not_found = "<propstat><prop><x>nf</x></prop><status>HTTP/1.1 404 Not Found</status></propstat>";
  const std::string lower_ok =
      "<d:propstat><d:prop><x>ok</x></d:prop><d:status>http/1.1 200 ok</d:status></d:propstat>";
  // The failed block comes first and also holds an x, so taking the first prop without reading its
  // status would give "nf". The status line is accepted in lowercase.
  EXPECT_EQ(ok_propstat_prop(not_found + lower_ok), "<x>ok</x>");
  EXPECT_EQ(ok_propstat_prop(not_found), std::nullopt);
  // Both halves are needed: a 200 without a prop gives nothing, and so does a prop without a
  // status.
  EXPECT_EQ(ok_propstat_prop("<propstat><status>HTTP/1.1 200 OK</status></propstat>"), std::nullopt);
  EXPECT_EQ(ok_propstat_prop("<propstat><prop/></propstat>"), std::nullopt);
}

}  // namespace
}  // namespace norva::dav
