/*
 * Manages the memory that crosses between the glue and the engine. Incoming buffers come from
 * engine_alloc and are freed by InText; outgoing texts stay in the map behind results() until
 * engine_free is called with their address. engine_free therefore serves both kinds and tells them
 * apart by looking the address up.
 */
#include "wasm/boundary.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "host/host.hpp"

namespace norva::engine::wasm {

namespace {

// Results handed out and not yet released, by the address of their bytes.
std::map<uintptr_t, std::unique_ptr<std::string>>& results() {
  static std::map<uintptr_t, std::unique_ptr<std::string>> held;
  return held;
}

void* allocate(size_t size, size_t align) {
  // malloc(0) may return null, which would pass for a lack of memory. aligned_alloc wants a
  // multiple of the alignment: 20 bytes at 32 become 32.
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size ? size : 1)
                                               : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!p) fault("engine out of memory");
  return p;
}

}  // namespace

InText::~InText() { std::free(address_); }

void put_text(TextSlot* slot, std::string text) {
  // The string gets its final place before its address is taken: a short text lives inside the
  // string object, so moving the object later would change the address.
  auto owned = std::make_unique<std::string>(std::move(text));
  const auto address = reinterpret_cast<uintptr_t>(owned->data());
  slot->address = static_cast<uint32_t>(address);
  slot->length = static_cast<uint32_t>(owned->size());
  results()[address] = std::move(owned);
}

void put_result(TextSlot* slot, Result<std::string> text) {
  if (text) return put_text(slot, std::move(*text));
  // A failure does not return here: the text lives where it is not lost.
  static std::string failure;
  failure = text.error();
  // Frees the error's own storage first, since no destructor runs after fault.
  text = std::string();
  fault(failure);
}

}  // namespace norva::engine::wasm

using norva::engine::wasm::allocate;
using norva::engine::wasm::results;

NORVA_EXPORT("engine_alloc") void* engine_alloc(size_t size, size_t align) { return allocate(size, align); }

NORVA_EXPORT("engine_realloc")
void* engine_realloc(void* address, size_t old_size, size_t new_size, size_t align) {
  // realloc keeps only the default alignment; a larger one needs a new block and a copy of the
  // smaller size.
  if (align <= alignof(std::max_align_t)) {
    void* p = std::realloc(address, new_size ? new_size : 1);
    if (!p) norva::engine::fault("engine out of memory");
    return p;
  }
  void* p = allocate(new_size, align);
  std::memcpy(p, address, old_size < new_size ? old_size : new_size);
  std::free(address);
  return p;
}

NORVA_EXPORT("engine_free") void engine_free(void* address, size_t size, size_t align) {
  auto& held = results();
  const auto it = held.find(reinterpret_cast<uintptr_t>(address));
  if (it != held.end()) {
    // Destroying the string releases its bytes; free would be wrong here, as they may lie inside
    // the string object.
    held.erase(it);
    return;
  }
  std::free(address);
}
