/*
 * Classifies mailbox names and converts them between UTF-8 and IMAP's modified UTF-7. Both
 * decoders share one loop that copies plain text and hands each "&...-" run to the base64 and
 * UTF-16 step; they differ only in what happens to a broken run. The encoder goes the opposite
 * way, collecting UTF-16 units until printable ASCII or the end of the text closes the run.
 */
#include "imap/helpers/mailbox_names.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/base64.hpp"
#include "imap/helpers/utf8.hpp"

namespace norva::imap {

namespace {

bool contains(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// The body of one shifted run ("APw" of "&APw-") as UTF-8, if it decodes.
std::optional<std::string> decode_run(std::string_view body) {
  std::string b64(body);
  // Undoes the two changes modified UTF-7 makes to base64: "," stands for "/", and the padding is
  // left out. "APw" becomes "APw=", the bytes 00 FC.
  std::replace(b64.begin(), b64.end(), ',', '/');
  while (b64.size() % 4 != 0) b64 += '=';
  auto bytes = base64_decode(b64);
  if (!bytes.ok()) return std::nullopt;
  std::string out;
  const std::string& b = *bytes;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {  // an odd last byte is ignored
    char32_t unit = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs two more bytes for its partner; a missing or wrong partner makes
      // the whole run undecodable.
      if (i + 3 >= b.size()) return std::nullopt;
      char32_t low = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step of 2 below
      // skips the low half.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace

// The first matching test wins, so the order matters: "Deleted drafts" is "drafts", not "trash".
// Only "inbox" must match as a whole, which lets "INBOX/Sent" reach the "sent" test.
std::string mailbox_type_for_name(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "inbox") return "inbox";
  if (contains(lower, {"sent", "gesendet"})) return "sent";
  if (contains(lower, {"draft", "entw"})) return "drafts";
  if (contains(lower, {"trash", "deleted", "gel", "bin"})) return "trash";
  if (contains(lower, {"junk", "spam"})) return "junk";
  if (contains(lower, {"archive", "archiv"})) return "archive";
  return "folder";
}

namespace {

// Modified UTF-7 to text; a run that does not decode is kept as written or
// dropped.
std::string decode_modified_utf7(std::string_view name, bool keep_broken_runs) {
  if (name.find('&') == std::string_view::npos) return std::string(name);
  std::string out;
  size_t pos = 0;
  while (pos < name.size()) {
    size_t amp = name.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(name.substr(pos));
      break;
    }
    out.append(name.substr(pos, amp - pos));
    size_t dash = name.find('-', amp + 1);
    if (dash == std::string_view::npos) {  // no end: the rest as written
      out.append(name.substr(amp));
      break;
    }
    std::string_view body = name.substr(amp + 1, dash - amp - 1);
    // "&-" is the escape for a plain ampersand: "R&-D" reads as "R&D".
    if (body.empty()) {
      out += '&';
    } else if (auto text = decode_run(body)) {
      out += *text;
    } else if (keep_broken_runs) {
      out.append(name.substr(amp, dash - amp + 1));
    }
    pos = dash + 1;
  }
  return out;
}

}  // namespace

std::string decode_mailbox_label(std::string_view name) { return decode_modified_utf7(name, true); }

std::string decode_mailbox_name(std::string_view name) { return decode_modified_utf7(name, false); }

Status check_mailbox_argument(std::string_view name) {
  for (char c : {'\n', '\r'}) {
    if (name.find(c) != std::string_view::npos) {
      return error(std::string("validate: invalid character in input: '") + c + "'");
    }
  }
  return ok();
}

namespace {

// One shifted run: the UTF-16 units in base64 with "," for "/", unpadded.
void append_shifted(std::string& out, const std::u16string& units) {
  std::string bytes;
  // The high byte goes first, as decode_run expects when it reads the units back.
  for (char16_t u : units) {
    bytes += static_cast<char>(u >> 8);
    bytes += static_cast<char>(u & 0xFF);
  }
  std::string b64 = base64_encode(bytes);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  std::replace(b64.begin(), b64.end(), '/', ',');
  out += '&';
  out += b64;
  out += '-';
}

}  // namespace

std::string encode_mailbox_name(std::string_view text) {
  // Repairing the text first means the loop below steps over valid sequences only.
  const std::string valid = utf8_lossy(text);
  std::string out;
  std::u16string run;
  size_t pos = 0;
  while (pos < valid.size()) {
    uint32_t cp = 0;
    size_t len = decode_utf8(valid, pos, cp);
    pos += len;
    if (cp >= 0x20 && cp <= 0x7E) {
      // Pending units must be written before the plain character, or the text would change order.
      if (!run.empty()) append_shifted(out, run);
      run.clear();
      out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x10000) {
      // Characters beyond 16 bits take two units: U+1F600 becomes D83D and DE00.
      run += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      run += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      // Control characters and DEL come here as well, so they are never written raw.
      run += static_cast<char16_t>(cp);
    }
  }
  // A name ending in a non-ASCII character still has its run open here.
  if (!run.empty()) append_shifted(out, run);
  return out;
}

}  // namespace norva::imap
