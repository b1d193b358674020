// How values cross between the glue and the engine's exports.
//
// Texts come in as (address, length) of a UTF-8 buffer the glue allocated;
// the export owns it and releases it. Texts go out through a two-word slot the
// glue passes first: the address and length of a buffer the glue releases
// after decoding. The buffer is the result string's own storage, kept alive
// until then, so a result is never copied on its way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

#define NORVA_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace norva::engine::wasm {

struct TextSlot {
  uint32_t address;
  uint32_t length;
};

// An incoming text, released when it goes out of scope.
class InText {
 public:
  InText(char* address, size_t length) : address_(address), length_(length) {}
  ~InText();
  InText(const InText&) = delete;
  InText& operator=(const InText&) = delete;

  std::string_view view() const { return {address_, length_}; }
  operator std::string_view() const { return view(); }

 private:
  char* address_;
  size_t length_;
};

// Hands `text` to the glue through `slot`.
void put_text(TextSlot* slot, std::string text);

// Hands the text over, or fails the call with the error text (the glue throws
// it); nothing the call allocated is left behind.
void put_result(TextSlot* slot, Result<std::string> text);

inline uint32_t put_bool(bool value) { return value ? 1 : 0; }

}  // namespace norva::engine::wasm
