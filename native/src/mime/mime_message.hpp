// A parsed MIME message as the program walks it.
//
// Parts are one flat list in pre-order, the root first. Multipart containers
// are entries of the list, and so is an attached message (message/rfc822),
// whose own parts are not entered. A part's index in this list is its number
// everywhere in the program.
//
// Bodies: a leaf outside attached messages whose type is text/plain or
// text/html and that is neither named (file name) nor marked
// "Content-Disposition: attachment" is a body part. Each body part holds one
// position in both body lists, converted to the other kind where needed;
// only the alternatives of a multipart/alternative share one position, the
// HTML list taking its HTML parts and the text list its plain parts.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::mime {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

class MimeMessage {
 public:
  // Nothing when GMime makes no message of the bytes.
  static std::optional<MimeMessage> parse(std::string_view bytes);
  // A message GMime already holds, such as an attached one; shares it.
  static std::optional<MimeMessage> of(GMimeMessage* message);

  GMimeMessage* message() const { return message_.get(); }
  const std::vector<GMimeObject*>& parts() const { return parts_; }
  // The headers of part `index` in the order they were written. GMime keeps
  // the root's Content-* headers apart from the message's other headers;
  // here they are one list again.
  std::vector<GMimeHeader*> headers(size_t index) const;

  // The body of a position as HTML or as plain text; nothing past the end.
  std::optional<std::string> html_body(size_t position) const;
  std::optional<std::string> text_body(size_t position) const;

  // The longest of the first ten bodies of a kind; the earlier wins a tie
  // and a later one is never read. Empty when there is none.
  std::string longest_html_body() const;
  std::string longest_text_body() const;

 private:
  struct Body {
    GMimeObject* part;
    bool html;
  };
  void collect(GMimeObject* object);
  void collect_bodies(GMimeObject* object);

  std::unique_ptr<GMimeMessage, GObjectUnref> message_;
  std::vector<GMimeObject*> parts_;
  std::vector<Body> html_bodies_;
  std::vector<Body> text_bodies_;
};

// A leaf's content after transfer decoding, in its own charset.
std::string decoded_content(GMimeObject* part);

// The content of a text part as UTF-8 (bytes of an unknown charset that do
// not read as UTF-8 become U+FFFD); of any other part, decoded_content.
std::string part_text(GMimeObject* part);

}  // namespace norva::mime
