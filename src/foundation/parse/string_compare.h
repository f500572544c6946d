#pragma once
// Null-safe case-insensitive comparison and search; only 'A' to 'Z' fold.

// Null and empty texts are equal to each other and below every other text;
// otherwise the first difference of the folded bytes (signed, a minus b).
int SafeStricmp(const char* a, const char* b);

// First case-insensitive occurrence of needle in text, or null (also for a
// null or empty text or needle).
const char* stristr(const char* text, const char* needle);
char* stristr(char* text, const char* needle);
