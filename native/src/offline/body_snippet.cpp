/*
 * Builds the marked extract of a body that FTS5's snippet function would give, without a running
 * full-text query. for_query turns each phrase into a list of word numbers with the tokenizer, and
 * an object made that way can serve many bodies. For each body, `of` splits the text into tokens
 * carrying those numbers, finds the phrases by comparing numbers, scores candidate windows and
 * writes out the best one. Token positions choose the window, while byte offsets are used only to
 * copy text.
 */
#include "offline/body_snippet.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "offline/fts5_api.hpp"

namespace norva::offline {

namespace {

// As bodies_fts declares it.
constexpr const char* kTokenizerName = "unicode61";

// What the index keeps of a longer token, in documents and queries alike.
constexpr int kMaxTokenBytes = 32768;

// Length, marks and ellipsis equal the arguments of the snippet() call in hit_query; change them
// together, or the same hit looks different depending on the way it was read.
constexpr int kWindowTokens = 20;
constexpr std::string_view kOpen = "‹";
constexpr std::string_view kClose = "›";
constexpr std::string_view kEllipsis = "…";

// FTS5 joins its pieces as C strings, so each piece ends at a NUL byte.
void append(std::string& out, std::string_view piece) { out.append(piece.substr(0, piece.find('\0'))); }

// How the tokenizer treats a byte of ASCII text; anything past ASCII is
// left to the tokenizer.
enum class CharKind : unsigned char { Separator, Token, Other };
// An underscore is a separator here although a bare query word may hold one, so the query word a_b
// becomes a phrase of two tokens.
constexpr std::array<CharKind, 256> kCharKinds = [] {
  std::array<CharKind, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    kinds[static_cast<size_t>(c)] = c >= 0x80 ? CharKind::Other : alnum ? CharKind::Token : CharKind::Separator;
  }
  return kinds;
}();
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `phrase` indexes phrases_; `position` is a token index, not a byte offset.
struct Instance {
  int phrase;
  int position;
};

}  // namespace

// Held through a shared pointer, so the FTS5 instance is deleted once, when the last holder goes.
// The destructor checks for null because creation may have failed.
struct BodySnippets::Tokenizer {
  fts5_tokenizer calls{};
  Fts5Tokenizer* instance = nullptr;
  ~Tokenizer() {
    if (instance) calls.xDelete(instance);
  }

  // Calls visit(token, start, end) for each token that takes a position.
  template <class Visit>
  bool tokenize(std::string_view text, int flags, Visit&& visit) const {
    // FTS5 takes a plain function pointer, so the visitor travels as the context argument.
    // Colocated tokens share the position of the one before; skipping them keeps a token's index
    // equal to its position.
    auto callback = [](void* context, int token_flags, const char* token, int size, int start, int end) -> int {
      if (!(token_flags & FTS5_TOKEN_COLOCATED)) {
        (*static_cast<std::remove_reference_t<Visit>*>(context))(
            std::string_view(token, static_cast<size_t>(std::min(size, kMaxTokenBytes))), start, end);
      }
      return SQLITE_OK;
    };
    return calls.xTokenize(instance, &visit, flags, text.data(), static_cast<int>(text.size()), callback) == SQLITE_OK;
  }
};

std::optional<BodySnippets> BodySnippets::for_query(Database& db, const std::vector<std::string_view>& phrases) {
  fts5_api* api = fts5_api_of(db);
  if (!api) return std::nullopt;
  auto tokenizer = std::make_shared<Tokenizer>();
  void* user = nullptr;
  if (api->xFindTokenizer(api, kTokenizerName, &user, &tokenizer->calls) != SQLITE_OK) return std::nullopt;
  // Has to agree with the options the index was built with, or words would fold differently here
  // than in the index.
  const char* args[] = {"remove_diacritics", "2"};
  if (tokenizer->calls.xCreate(user, args, 2, &tokenizer->instance) != SQLITE_OK) return std::nullopt;

  BodySnippets made;
  made.tokenizer_ = tokenizer;
  for (std::string_view phrase : phrases) {
    std::vector<int> words;
    const bool read = tokenizer->tokenize(phrase, FTS5_TOKENIZE_QUERY, [&](std::string_view token, int, int) {
      // Equal words share one number across phrases: "new york" "new jersey" gives the lists {0,
      // 1} and {0, 2}.
      int word = made.word_of(token);
      if (word < 0) {
        word = static_cast<int>(made.words_.size());
        made.words_.emplace_back(token);
      }
      words.push_back(word);
    });
    // A phrase of punctuation only has no token to look for, so the caller has to use FTS5's own
    // snippet.
    if (!read || words.empty()) return std::nullopt;
    made.phrases_.push_back(std::move(words));
  }
  return made;
}

int BodySnippets::word_of(std::string_view token) const {
  auto known = std::find(words_.begin(), words_.end(), token);
  return known == words_.end() ? -1 : static_cast<int>(known - words_.begin());
}

// The query words were already folded by the tokenizer, so only the body's side is lowered.
// Returns -1 when the token is no query word.
int BodySnippets::word_of_ascii(std::string_view token) const {
  const size_t kept = std::min(token.size(), static_cast<size_t>(kMaxTokenBytes));
  for (size_t w = 0; w < words_.size(); ++w) {
    const std::string& word = words_[w];
    if (word.size() != kept) continue;
    bool same = true;
    for (size_t i = 0; i < kept && same; ++i) same = ascii_lower(token[i]) == word[i];
    if (same) return static_cast<int>(w);
  }
  return -1;
}

std::vector<BodySnippets::Token> BodySnippets::tokens_of(std::string_view body) const {
  std::vector<Token> tokens;
  tokens.reserve(body.size() / 4);
  // Within ASCII the tokenizer keeps runs of letters and digits and folds
  // the capitals; done here, a token is only folded when its length is a
  // query word's. Other text goes to the tokenizer itself.
  const size_t size = body.size();
  size_t at = 0;
  while (at < size) {
    const CharKind kind = kCharKinds[static_cast<unsigned char>(body[at])];
    if (kind == CharKind::Other) break;
    if (kind == CharKind::Separator) {
      ++at;
      continue;
    }
    const size_t start = at;
    while (at < size && kCharKinds[static_cast<unsigned char>(body[at])] == CharKind::Token) ++at;
    // A run touching a byte past ASCII may go on into it, as "caf" does in "café", so it must not
    // be stored as a token.
    if (at < size && kCharKinds[static_cast<unsigned char>(body[at])] == CharKind::Other) break;
    tokens.push_back({static_cast<int>(start), static_cast<int>(at), word_of_ascii(body.substr(start, at - start))});
  }
  // Both breaks stop on a byte past ASCII, so reaching the end means the whole body was ASCII.
  if (at == size) return tokens;
  // The tokenizer starts over from the first byte; keeping the earlier tokens would list them
  // twice.
  tokens.clear();
  tokenizer_->tokenize(body, FTS5_TOKENIZE_DOCUMENT, [&](std::string_view token, int start, int end) {
    tokens.push_back({start, end, word_of(token)});
  });
  return tokens;
}

// A body without any occurrence gives its first 20 tokens unmarked, and an empty body gives an
// empty string.
std::string BodySnippets::of(std::string_view body) const {
  const std::vector<Token> tokens = tokens_of(body);
  const int size = static_cast<int>(tokens.size());

  // Every occurrence of every phrase, by position, then by phrase.
  std::vector<Instance> instances;
  for (int at = 0; at < size; ++at) {
    if (tokens[static_cast<size_t>(at)].word < 0) continue;
    for (size_t p = 0; p < phrases_.size(); ++p) {
      const auto& words = phrases_[p];
      if (at + static_cast<int>(words.size()) > size) continue;
      bool match = true;
      for (size_t k = 0; k < words.size() && match; ++k) match = tokens[static_cast<size_t>(at) + k].word == words[k];
      if (match) instances.push_back({static_cast<int>(p), at});
    }
  }
  auto phrase_size = [&](const Instance& instance) {
    return static_cast<int>(phrases_[static_cast<size_t>(instance.phrase)].size());
  };

  // Whether a token opens a sentence: the first does, and any after a "."
  // or ":" followed by white space.
  auto opens_sentence = [&](int at) {
    if (at == 0) return true;
    const int start = tokens[static_cast<size_t>(at)].start;
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
      c = body[static_cast<size_t>(i)];
      if (!is_fts5_space(c)) break;
    }
    // White space is required: in "3.5" the 5 follows the dot directly and opens nothing, while in
    // "Hi. Bob" the second word does.
    return i != start - 1 && (c == '.' || c == ':');
  };
  // The start of the sentence a token is in, looked up only for the few
  // tokens that hold an occurrence.
  auto sentence_of = [&](int at) {
    while (!opens_sentence(at)) --at;
    // The walk back ends at token 0 at the latest, since that one counts as an opening.
    return at;
  };

  // A window's score: a thousand for each phrase in it, one for each repeat.
  // `adjusted` centres the window on the occurrences it holds.
  std::vector<char> seen(phrases_.size());
  auto score = [&](int from, int* adjusted) {
    std::fill(seen.begin(), seen.end(), 0);
    const int64_t until = static_cast<int64_t>(from) + kWindowTokens;
    int total = 0;
    int first = -1;
    int last = 0;
    for (const Instance& instance : instances) {
      if (instance.position < from || instance.position >= until) continue;
      // Two phrases, one of them occurring twice, score 1000 + 1000 + 1 = 2001.
      total += seen[static_cast<size_t>(instance.phrase)] ? 1 : 1000;
      seen[static_cast<size_t>(instance.phrase)] = 1;
      if (first < 0) first = instance.position;
      last = instance.position + phrase_size(instance);
    }
    if (adjusted) {
      // An occurrence on tokens 30 and 31 has first 30 and last 32, so the window starts at 30 -
      // 18 / 2 = 21. In a body of 35 tokens that would run past the end, and the start moves back
      // to 15.
      int64_t start = first - (kWindowTokens - (last - first)) / 2;
      if (start + kWindowTokens > size) start = size - kWindowTokens;
      if (start < 0) start = 0;
      *adjusted = static_cast<int>(start);
    }
    return total;
  };

  int best_score = 0;
  int best_start = 0;
  for (const Instance& instance : instances) {
    int adjusted = 0;
    // Only a strictly higher score replaces the best, so among equals the earliest window stays.
    if (const int s = score(instance.position, &adjusted); s > best_score) {
      best_score = s;
      best_start = adjusted;
    }
    if (size > kWindowTokens) {
      const int sentence = sentence_of(instance.position);
      if (sentence < instance.position) {
        // The bonus favours starting at a sentence but is smaller than the 1000 for a further
        // phrase. A lone occurrence at token 5 scores 1000 by itself and 1120 from token 0; if its
        // sentence began 30 tokens earlier, that window would miss it and get only the bonus.
        const int s = score(sentence, nullptr) + (sentence == 0 ? 120 : 100);
        if (s > best_score) {
          best_score = s;
          best_start = sentence;
        }
      }
    }
  }

  // Occurrences that overlap are marked as one.
  size_t next_instance = 0;
  int mark_start = -1;
  int mark_end = -1;
  // Relies on the instances being sorted by position. Occurrences on tokens 3-4 and 4-5 become one
  // mark 3-5, while one starting at 5 after 3-4 stays separate. A start of -1 means no mark is
  // left.
  auto next_mark = [&] {
    mark_start = -1;
    mark_end = -1;
    for (; next_instance < instances.size(); ++next_instance) {
      const Instance& instance = instances[next_instance];
      const int end = instance.position - 1 + phrase_size(instance);
      if (mark_start < 0) {
        mark_start = instance.position;
        mark_end = end;
      } else if (instance.position <= mark_end) {
        mark_end = std::max(mark_end, end);
      } else {
        break;
      }
    }
  };
  // Marks starting before the window are passed over, so the loop below begins with the first one
  // inside it.
  next_mark();
  while (mark_start >= 0 && mark_start < best_start) next_mark();

  const int range_start = best_start;
  // Inclusive: a start of 21 covers tokens 21 to 40.
  const int range_end = best_start + kWindowTokens - 1;
  std::string out;
  if (best_start > 0) out.append(kEllipsis);
  size_t copied = 0;
  // `copied` is the byte offset up to which the body has been written, so the text between tokens
  // comes along unchanged.
  auto copy_until = [&](int offset) {
    const auto until = static_cast<size_t>(offset);
    append(out, body.substr(copied, until - copied));
    copied = until;
  };
  for (int at = range_start; at < size && at <= range_end; ++at) {
    const Token& token = tokens[static_cast<size_t>(at)];
    // A window inside the body begins exactly at its first token; one at token 0 also keeps
    // whatever precedes that token.
    if (range_start && at == range_start) copied = static_cast<size_t>(token.start);
    if (at == mark_start) {
      copy_until(token.start);
      out.append(kOpen);
    }
    if (at == mark_end) {
      if (mark_start < range_start) out.append(kOpen);
      copy_until(token.end);
      out.append(kClose);
      // Moving on here also keeps a mark that ends on the window's last token from being closed a
      // second time below.
      next_mark();
    }
    if (at == range_end) {
      copy_until(token.end);
      // A mark that runs on past the window is closed at its edge, so the signs stay paired.
      if (at >= mark_start && at < mark_end) out.append(kClose);
    }
  }
  // With the last token in the window, the rest of the body, such as a closing full stop, is
  // copied and no ellipsis follows.
  if (range_end >= size - 1) {
    append(out, body.substr(copied));
  } else {
    out.append(kEllipsis);
  }
  return out;
}

}  // namespace norva::offline
