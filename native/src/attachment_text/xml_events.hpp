// A small XML pull reader over a byte slice. It never loads a DTD, never
// expands an entity and never reaches the network or the file system: a
// document type is one event, and unescaping knows only the predefined
// entities and character references. End tags must match their start tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norva::attachment_text {

enum class XmlEventKind {
  StartTag,
  EndTag,
  EmptyTag,
  Text,
  CData,
  Comment,
  Declaration,
  ProcessingInstruction,
  DocType,
  End,
  SyntaxError,
};

struct XmlEvent {
  XmlEventKind kind;
  std::string_view content;  // raw text of Text and CData, the name of tags
};

// Elements nested deeper than this are a syntax error: the list of open
// elements would otherwise grow to several times a hostile member's size.
inline constexpr size_t kXmlMaxDepth = 1024;

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view xml) : xml_(xml) {}
  // After End or SyntaxError every further call gives End.
  XmlEvent next();

 private:
  XmlEvent markup();
  XmlEvent fail();

  std::string_view xml_;
  size_t pos_ = 0;
  bool done_ = false;
  std::vector<std::string_view> open_;
};

// Appends the unescaped UTF-8 of a text event to `out`; false, with `out`
// unchanged, for other entities, bad references or text that is not UTF-8.
bool append_unescaped_xml(std::string_view raw, std::string& out);

}  // namespace norva::attachment_text
