// The snippet FTS5 gives a stored body, snippet(bodies_fts, 3, '‹', '›', '…',
// 20), made here for queries of words and quoted phrases, so that a hit can
// be read by its row id rather than on a cursor walking the index. The text
// is tokenized by FTS5's own tokenizer with the table's options, and the
// window, its score and the marks follow FTS5's rules to the byte.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "offline/sqlite.hpp"

namespace norva::offline {

class BodySnippets {
 public:
  // Nothing when the tokenizer cannot be had or a phrase holds no token
  // (the caller then uses FTS5's snippet).
  static std::optional<BodySnippets> for_query(Database& db, const std::vector<std::string_view>& phrases);

  // The snippet of a row whose body column holds `body` (empty for NULL).
  std::string of(std::string_view body) const;

 private:
  struct Tokenizer;
  struct Token {
    int start;
    int end;
    int word;  // index into words_, or -1
  };
  BodySnippets() = default;
  int word_of(std::string_view token) const;
  // The same for a token of ASCII letters and digits as the text has it.
  int word_of_ascii(std::string_view token) const;
  std::vector<Token> tokens_of(std::string_view body) const;

  std::shared_ptr<Tokenizer> tokenizer_;
  std::vector<std::string> words_;         // the query's distinct tokens
  std::vector<std::vector<int>> phrases_;  // each phrase as indexes into words_
};

}  // namespace norva::offline
