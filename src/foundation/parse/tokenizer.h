#pragma once
// Tokenizer for script-like text: words, one-character delimiters and quoted
// strings, with white space and // and /* */ comments skipped between tokens.
// Line feeds are white space. Null delimiter sets are treated as "".

// The standard delimiter set; each of these characters is a token by itself.
inline constexpr char gStdDelimeters[] = "()<>{};,";

// True when ch occurs in set (a null set holds nothing; NUL is never in a set).
bool IsDelimeterChar(char ch, const char* set);

// Tab, line feed, carriage return and space only (vertical tab and form feed
// are ordinary characters here, unlike ISSPACE).
constexpr bool IsSpace(char ch) { return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' '; }

// Start of the next token at or after text: white space and comments are
// skipped, and single characters of set when a set is given. Null for a null
// text. stopAtEol is always 0 here.
const char* Get_TokenHead_Sub(const char* text, int stopAtEol, const char* set);

// One past the end of the token that starts at start. escaped becomes true
// when a quoted token holds an escaped quote (it is left alone otherwise).
const char* Get_TokenTail_Sub(const char* start, int stopAtEol, const char* set, bool* escaped);

// Copies the next token (at most maxLen - 1 characters and a NUL; maxLen 0
// means no limit) into dst and moves the cursor past it. Leading delimiters
// of set are skipped only with skipLeadingDelims. False, with dst set to "",
// when the token is empty.
bool Get_Token_Sub(char* dst, const char** cursor, int stopAtEol, const char* set, int maxLen,
                   bool skipLeadingDelims);

// Next token with gStdDelimeters; leading delimiters are not skipped.
bool Get_Token(char* dst, const char** cursor, int maxLen);

// Next token with the given delimiter set (null means "").
bool Get_DelimToken(char* dst, const char** cursor, const char* set, int maxLen, bool skipLeadingDelims);
