/*
 * Parses a message with GMime and indexes it once, so later reads only look up lists. The object
 * tree is walked twice: first for the flat part list, then for the HTML and text body lists. These
 * lists hold borrowed pointers into the tree that message_ keeps alive, so they are valid only as
 * long as the MimeMessage or another owner holds it. Body text is decoded and converted anew on
 * each request, not stored.
 */
#include "mime/mime_message.hpp"

#include <strings.h>

#include <algorithm>
#include <mutex>

#include "core/json/utf8.hpp"
#include "mime/body_convert.hpp"

namespace norva::mime {

namespace {

constexpr size_t kMaxBodyPositions = 10;

// Lengths are bytes after conversion, so the markup of an HTML part counts for the HTML body but
// not for the text body. With lengths 5, 9 and 9 the strict comparison keeps the second.
template <class Get>
std::string longest_body(Get get) {
  std::string kept;
  for (size_t position = 0; position < kMaxBodyPositions; ++position) {
    std::optional<std::string> body = get(position);
    if (!body) break;
    if (body->size() > kept.size()) kept = std::move(*body);
  }
  return kept;
}

bool is_body_part(GMimeObject* object) {
  // Multiparts and attached messages are not GMimePart objects, so this test must precede the cast
  // used for the file name.
  if (!GMIME_IS_PART(object)) return false;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!g_mime_content_type_is_type(type, "text", "plain") && !g_mime_content_type_is_type(type, "text", "html")) {
    return false;
  }
  if (g_mime_part_get_filename(GMIME_PART(object)) != nullptr) return false;
  const char* disposition = g_mime_object_get_disposition(object);
  return disposition == nullptr || strcasecmp(disposition, "attachment") != 0;
}

// Meant for objects that passed is_body_part, where a false result means text/plain.
bool is_html(GMimeObject* object) {
  return g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "html");
}

// Body parts of a subtree, in order, without entering attached messages.
void body_leaves(GMimeObject* object, std::vector<GMimeObject*>& out) {
  if (GMIME_IS_MULTIPART(object)) {
    auto* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      body_leaves(g_mime_multipart_get_part(multipart, i), out);
    }
  } else if (is_body_part(object)) {
    out.push_back(object);
  }
}

}  // namespace

std::optional<MimeMessage> MimeMessage::parse(std::string_view bytes) {
  static std::once_flag ready;
  // GMime must be set up before its first use, and call_once keeps concurrent first parses from
  // doing it twice.
  std::call_once(ready, [] { g_mime_init(); });
  std::unique_ptr<GMimeStream, GObjectUnref> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  std::unique_ptr<GMimeParser, GObjectUnref> parser(g_mime_parser_new_with_stream(stream.get()));
  std::unique_ptr<GMimeMessage, GObjectUnref> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return std::nullopt;
  // `of` takes its own reference, so the one held here can be dropped on return.
  return of(message.get());
}

std::optional<MimeMessage> MimeMessage::of(GMimeMessage* message) {
  if (message == nullptr) return std::nullopt;
  MimeMessage parsed;
  // The extra reference lets the caller release its own; it is taken before the lists are filled
  // with pointers into the message.
  parsed.message_.reset(GMIME_MESSAGE(g_object_ref(message)));
  GMimeObject* root = g_mime_message_get_mime_part(parsed.message_.get());
  if (root == nullptr) return std::nullopt;
  parsed.collect(root);
  parsed.collect_bodies(root);
  return parsed;
}

// Adding the object before its children gives the root index 0. A mixed part holding an
// alternative (plain, HTML) and a PDF is numbered mixed 0, alternative 1, plain 2, HTML 3, PDF 4.
void MimeMessage::collect(GMimeObject* object) {
  parts_.push_back(object);
  if (!GMIME_IS_MULTIPART(object)) return;
  auto* multipart = GMIME_MULTIPART(object);
  for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) collect(g_mime_multipart_get_part(multipart, i));
}

void MimeMessage::collect_bodies(GMimeObject* object) {
  if (!GMIME_IS_MULTIPART(object)) {
    if (is_body_part(object)) {
      html_bodies_.push_back({object, is_html(object)});
      text_bodies_.push_back({object, is_html(object)});
    }
    return;
  }
  GMimeContentType* type = g_mime_object_get_content_type(object);
  auto* multipart = GMIME_MULTIPART(object);
  if (!g_mime_content_type_is_type(type, "multipart", "alternative")) {
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      collect_bodies(g_mime_multipart_get_part(multipart, i));
    return;
  }
  // Alternatives: each list takes the parts of its own kind when there are any.
  std::vector<GMimeObject*> leaves;
  // Nested containers are flattened, so HTML inside a related part still competes with the plain
  // alternative.
  body_leaves(object, leaves);
  bool any_html = false, any_text = false;
  // The conditional selects which flag to set. This needs a full pass of its own, because a plain
  // leaf often comes before the HTML leaf that keeps it out of the HTML list.
  for (GMimeObject* leaf : leaves) (is_html(leaf) ? any_html : any_text) = true;
  for (GMimeObject* leaf : leaves) {
    bool html = is_html(leaf);
    // Leaves plain, HTML, HTML give two HTML entries and one text entry, so the lists can differ
    // in length. With plain leaves only, both lists take them.
    if (html || !any_html) html_bodies_.push_back({leaf, html});
    if (!html || !any_text) text_bodies_.push_back({leaf, html});
  }
}

std::vector<GMimeHeader*> MimeMessage::headers(size_t index) const {
  std::vector<GMimeHeader*> out;
  auto add = [&out](GMimeHeaderList* list) {
    for (int i = 0; list != nullptr && i < g_mime_header_list_get_count(list); ++i) {
      out.push_back(g_mime_header_list_get_header_at(list, i));
    }
  };
  // An index past the last part throws std::out_of_range.
  add(g_mime_object_get_header_list(parts_.at(index)));
  if (index == 0) {
    add(g_mime_object_get_header_list(GMIME_OBJECT(message_.get())));
    // Offsets restore the written order: message headers at 0 and 80 and a root header at 40 come
    // out as 0, 40, 80.
    std::stable_sort(out.begin(), out.end(), [](GMimeHeader* a, GMimeHeader* b) {
      return g_mime_header_get_offset(a) < g_mime_header_get_offset(b);
    });
  }
  return out;
}

std::optional<std::string> MimeMessage::html_body(size_t position) const {
  if (position >= html_bodies_.size()) return std::nullopt;
  const Body& body = html_bodies_[position];
  std::string text = part_text(body.part);
  return body.html ? text : text_to_html(text);
}

std::optional<std::string> MimeMessage::text_body(size_t position) const {
  if (position >= text_bodies_.size()) return std::nullopt;
  const Body& body = text_bodies_[position];
  std::string text = part_text(body.part);
  return body.html ? html_to_text(text) : text;
}

std::string MimeMessage::longest_html_body() const {
  return longest_body([this](size_t p) { return html_body(p); });
}

std::string MimeMessage::longest_text_body() const {
  return longest_body([this](size_t p) { return text_body(p); });
}

std::string decoded_content(GMimeObject* part) {
  // Containers and attached messages give an empty string, as does a part without content.
  if (!GMIME_IS_PART(part)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (content == nullptr) return {};
  std::unique_ptr<GMimeStream, GObjectUnref> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, out.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  // The byte array belongs to the stream, so it is copied before the stream is released.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string part_text(GMimeObject* part) {
  if (!GMIME_IS_TEXT_PART(part)) return decoded_content(part);
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  std::string out = text ? json::utf8_lossy(text) : "";
  // GMime allocates this text for the caller; g_free also accepts the null of a failed read.
  g_free(text);
  return out;
}

}  // namespace norva::mime
