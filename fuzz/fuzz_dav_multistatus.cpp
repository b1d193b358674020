// The multi-status scanners and the XML text helpers on arbitrary bytes:
// never a crash or a hang, every text found lies inside the input, and
// escaping then unescaping gives the text back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dav/dav_text.hpp"
#include "dav/multistatus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"response", "href", "prop", "calendar-data"}) {
    for (const std::string& inner : norva::dav::find_all_tags(text, name)) {
      if (inner.size() > size) std::abort();
    }
  }
  for (const std::string& response : norva::dav::find_all_tags(text, "response")) {
    (void)norva::dav::ok_propstat_prop(response);
  }
  std::string plain = norva::dav::xml_unescape(text);
  if (plain.size() > size) std::abort();
  if (text.find("<![CDATA[") == std::string_view::npos &&
      norva::dav::xml_unescape(norva::dav::xml_escape(text)) != text) {
    std::abort();
  }
  (void)norva::dav::join_href("http://127.0.0.1:1/dav/home/", text.substr(0, 256));
  return 0;
}
