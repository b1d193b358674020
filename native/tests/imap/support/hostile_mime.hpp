// Messages built to strain the part walk: very many parts, deep nesting.
// Made by code rather than kept as files: the first is large, and both are
// plain repetition.
#pragma once

#include <string>

namespace norva::imap::testing {

// A multipart/mixed message of `leaves` small named parts.
inline std::string many_parts_message(int leaves) {
  std::string out =
      "From: jane@example.org\r\nSubject: Many parts\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n";
  for (int i = 0; i < leaves; ++i) {
    out += "--m\r\nContent-Type: text/plain; name=\"p" + std::to_string(i) + ".txt\"\r\n\r\npart " + std::to_string(i) +
           "\r\n";
  }
  return out + "--m--\r\n";
}

// `levels` multiparts, each the only part of the one above, around one
// text body.
inline std::string deeply_nested_message(int levels) {
  std::string out = "From: jane@example.org\r\nSubject: Deep\r\nContent-Type: multipart/mixed; boundary=d0\r\n\r\n";
  std::string tail;
  for (int i = 1; i < levels; ++i) {
    std::string outer = "d" + std::to_string(i - 1);
    std::string inner = "d" + std::to_string(i);
    out += "--" + outer + "\r\nContent-Type: multipart/mixed; boundary=" + inner + "\r\n\r\n";
    tail = "--" + outer + "--\r\n" + tail;
  }
  out += "--d" + std::to_string(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\ndeep down\r\n";
  out += "--d" + std::to_string(levels - 1) + "--\r\n";
  return out + tail;
}

}  // namespace norva::imap::testing
