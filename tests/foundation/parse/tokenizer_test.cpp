#include "foundation/parse/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token the text yields with the given reader, until it reports none.
std::vector<std::string> Tokens(const char* text, const char* set, bool skipLeadingDelims, int maxLen = 64) {
  std::vector<std::string> tokens;
  const char* cursor = text;
  char token[64];
  for (int guard = 0; guard < 100; ++guard) {
    if (!Get_DelimToken(token, &cursor, set, maxLen, skipLeadingDelims)) break;
    tokens.emplace_back(token);
  }
  return tokens;
}

using Strings = std::vector<std::string>;

TEST(Tokenizer, SplitsScriptTextWithTheStandardDelimiters) {
  struct Case {
    const char* text;
    Strings tokens;
  };
  const Case cases[] = {
      {"f(a, 'b c') // x", {"f", "(", "a", ",", "'b c'", ")"}},
      {"/*/x", {"x"}},
      {"a /* c * / */ b", {"a", "b"}},
      {"// only a comment\nnext", {"next"}},
      {"/* never closed x", {}},
      {"#define X 1;", {"#define", "X", "1", ";"}},
      {"{a}<b>", {"{", "a", "}", "<", "b", ">"}},
      {"a\r\n\tb", {"a", "b"}},
      {"a\vb\fc", {"a\vb\fc"}},  // vertical tab and form feed are ordinary here
      {"\"a b\" c", {"\"a b\"", "c"}},
      {"ab\"c d\"e", {"ab\"c d\"", "e"}},   // a quote inside a word opens quoting
      {"(\"x y\")", {"(", "\"x y\"", ")"}},  // a quote right after a delimiter starts a token
      {"'it''s'", {"'it'", "'s'"}},
      {"'open to the end", {"'open to the end"}},
      {"", {}},
      {"   \n  ", {}},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    Strings tokens;
    char token[64];
    while (tokens.size() < 50 && Get_Token(token, &cursor, sizeof token)) tokens.emplace_back(token);
    EXPECT_EQ(tokens, c.tokens) << "text: " << c.text;
    EXPECT_STREQ(token, "") << "text: " << c.text;
  }
}

TEST(Tokenizer, QuotedTokensKeepEscapedQuotes) {
  const char* text = "\"say \\\"hi\\\" now\" rest";
  bool escaped = false;
  const char* head = Get_TokenHead_Sub(text, 0, nullptr);
  const char* tail = Get_TokenTail_Sub(head, 0, gStdDelimeters, &escaped);
  EXPECT_EQ(std::string(head, tail), "\"say \\\"hi\\\" now\"");
  EXPECT_TRUE(escaped);

  escaped = false;
  text = "'a\\'b' c";
  tail = Get_TokenTail_Sub(text, 0, gStdDelimeters, &escaped);
  EXPECT_EQ(std::string(text, tail), "'a\\'b'");
  EXPECT_TRUE(escaped);

  escaped = false;
  text = "plain";
  Get_TokenTail_Sub(text, 0, gStdDelimeters, &escaped);
  EXPECT_FALSE(escaped);
}

TEST(Tokenizer, DelimiterSetsAndLeadingDelimiters) {
  EXPECT_EQ(Tokens(",,a,b", ",", false), (Strings{",", ",", "a", ",", "b"}));
  EXPECT_EQ(Tokens(",,a,b", ",", true), (Strings{"a", "b"}));
  EXPECT_EQ(Tokens("a,b (c)", nullptr, false), (Strings{"a,b", "(c)"}));  // null set is ""
  EXPECT_EQ(Tokens("x|y||z", "|", true), (Strings{"x", "y", "z"}));
}

TEST(Tokenizer, LengthLimitCutsTheTokenButMovesPastIt) {
  const char* cursor = "abcdef gh";
  char token[8] = "zzzzzzz";
  EXPECT_TRUE(Get_Token(token, &cursor, 4));
  EXPECT_STREQ(token, "abc");
  EXPECT_STREQ(cursor, " gh");

  // Room for the terminator only: the token is consumed but reported empty.
  EXPECT_FALSE(Get_Token(token, &cursor, 1));
  EXPECT_STREQ(token, "");
  EXPECT_STREQ(cursor, "");

  // maxLen 0 means no limit.
  char big[32];
  cursor = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_TRUE(Get_Token(big, &cursor, 0));
  EXPECT_STREQ(big, "abcdefghijklmnopqrstuvwxyz");
}

TEST(Tokenizer, NullTextsAndSets) {
  EXPECT_EQ(Get_TokenHead_Sub(nullptr, 0, gStdDelimeters), nullptr);
  const char* cursor = nullptr;
  char token[8] = "zz";
  EXPECT_FALSE(Get_Token(token, &cursor, sizeof token));
  EXPECT_STREQ(token, "");
  EXPECT_FALSE(IsDelimeterChar('a', nullptr));
  EXPECT_FALSE(IsDelimeterChar('\0', gStdDelimeters));
  EXPECT_TRUE(IsDelimeterChar(';', gStdDelimeters));
  EXPECT_FALSE(IsDelimeterChar('#', gStdDelimeters));
}

}  // namespace
