/*
 * Implements a reference-counted, copy-on-write string whose blocks come from the plain pool.
 * Copies share one block, and an edit first obtains a private block, mostly through ChangeBuffer,
 * so other holders never see the change. Strings without text normally point at one static empty
 * block, which is neither counted nor freed, so m_pData is not null in normal use. Operations that
 * cannot get memory or would pass kMaxLength mostly report failure and keep the old text. Lengths
 * and offsets are in bytes, except in the UTF8_ functions, which take and return character
 * positions.
 */
#include "uiplayer/kz_string.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "uiplayer/vyx_pools.h"

namespace TULM::Vyx {

namespace {

// The shared empty text. Its count is not kept: it is never freed.
struct EmptyBlock {
  StringDataC head;
  char text[8];
};
// Recognised by address throughout. ChangeBuffer treats it as shared, so an edit never writes into
// it.
EmptyBlock sEmpty = {{257, 0, 0, 0}, {0}};

StringDataC* Empty() { return &sEmpty.head; }

// The overhead has to cover the block's header and a terminator, since text of full capacity still
// gets a zero written behind it.
unsigned BlockBytes(unsigned capacity) { return capacity + KZStringC::kBlockOverhead; }

}  // namespace

VyxUserFunctions* KZStringC::sVyxCallbacks = nullptr;

// Only stores the table. Text blocks come from gpNonGCPoolManager, and until that pool exists
// strings can be created but stay empty.
void KZStringC::MemInitialize(VyxUserFunctions* callbacks) { sVyxCallbacks = callbacks; }
void KZStringC::MemUninitialize() { sVyxCallbacks = nullptr; }
const StringDataC* KZStringC::GetEmptyBlock() { return Empty(); }

// Returns a block with one holder, no text and no hash, or null when the length is over the limit,
// the pool is missing or the pool is exhausted.
StringDataC* KZStringC::NewBlock(unsigned length) {
  if (length > kMaxLength) return nullptr;
  if (gpNonGCPoolManager == nullptr) return nullptr;
  // The pool rounds up to 8 bytes; the capacity takes all of the block.
  unsigned long bytes = gpNonGCPoolManager->ToNextValidSize(BlockBytes(length));
  unsigned capacity = static_cast<unsigned>(bytes - kBlockOverhead);
  // The allocation below uses the clamped capacity, the same number stored in m_uMaxSize, so
  // ReleaseBlock can work out the exact size to hand back.
  if (capacity > kMaxLength) capacity = kMaxLength;
  auto* block = static_cast<StringDataC*>(gpNonGCPoolManager->Allocate(BlockBytes(capacity)));
  if (block == nullptr) return nullptr;
  block->m_uRefCount = 1;
  block->m_uSize = 0;
  block->m_uMaxSize = static_cast<std::uint16_t>(capacity);
  block->m_uHash = 0;
  block->Text()[0] = 0;
  return block;
}

// A count that has reached kSaturatedCount stays there. The true number of holders is then
// unknown, so the block is never freed and, as its count is not 1, never edited in place.
void KZStringC::AddRefBlock(StringDataC* block) {
  if (block == nullptr || block == Empty()) return;
  if (block->m_uRefCount != kSaturatedCount) ++block->m_uRefCount;
}

void KZStringC::ReleaseBlock(StringDataC* block) {
  if (block == nullptr || block == Empty()) return;
  // After the plain pool is gone its blocks are gone too: nothing to touch.
  if (gpNonGCPoolManager == nullptr) return;
  if (block->m_uRefCount == kSaturatedCount) return;  // saturated: kept for good
  if (--block->m_uRefCount != 0) return;
  gpNonGCPoolManager->Deallocate(block, BlockBytes(block->m_uMaxSize));
}

KZStringC::KZStringC() : m_pData(Empty()) {}
KZStringC::KZStringC(EmptyStringTag) : m_pData(Empty()) {}
// Null text or a failed allocation gives an empty string; there is no other sign of failure.
KZStringC::KZStringC(const char* text) : m_pData(Empty()) {
  if (text != nullptr) AssignBytes(text, static_cast<unsigned>(std::strlen(text)));
}
KZStringC::KZStringC(const KZStringC& other) : m_pData(other.m_pData) { AddRefBlock(m_pData); }
// The source is left on the empty block, so it stays usable and its destructor releases nothing.
KZStringC::KZStringC(KZStringC&& other) noexcept : m_pData(other.m_pData) { other.m_pData = Empty(); }
// Makes room without text. Such a string has length 0 but a block of its own, so IsEmpty() is
// false for it.
KZStringC::KZStringC(unsigned capacity) : m_pData(Empty()) {
  if (capacity == 0) return;
  if (StringDataC* block = NewBlock(capacity)) m_pData = block;
}
KZStringC::KZStringC(unsigned count, unsigned fill) : m_pData(Empty()) {
  if (count == 0) return;
  StringDataC* block = NewBlock(count);
  if (block == nullptr) return;
  // Only the low byte of fill is used.
  std::memset(block->Text(), static_cast<int>(fill & 0xFF), count);
  block->Text()[count] = 0;
  block->m_uSize = static_cast<std::uint16_t>(count);
  m_pData = block;
}
KZStringC::~KZStringC() { ReleaseBlock(m_pData); }

KZStringC& KZStringC::operator=(const KZStringC& other) {
  // Compares blocks, not objects, which covers self-assignment as well as two strings already
  // sharing.
  if (m_pData != other.m_pData) {
    AddRefBlock(other.m_pData);
    ReleaseBlock(m_pData);
    m_pData = other.m_pData;
  }
  return *this;
}
KZStringC& KZStringC::operator=(KZStringC&& other) noexcept {
  if (this != &other) {
    ReleaseBlock(m_pData);
    m_pData = other.m_pData;
    other.m_pData = Empty();
  }
  return *this;
}
KZStringC& KZStringC::operator=(const char* text) {
  // The new text is built before the old block is let go, so text may point into this very string.
  // If it cannot be built, this string becomes empty.
  KZStringC fresh(text);
  *this = static_cast<KZStringC&&>(fresh);
  return *this;
}

// Always takes a fresh block and releases the old one last, so text may lie inside the current
// block, and a failed allocation leaves the string as it was.
bool KZStringC::AssignBytes(const char* text, unsigned length) {
  if (length == 0) {
    Clear();
    return true;
  }
  StringDataC* block = NewBlock(length);
  if (block == nullptr) return false;
  std::memcpy(block->Text(), text, length);
  block->Text()[length] = 0;
  block->m_uSize = static_cast<std::uint16_t>(length);
  ReleaseBlock(m_pData);
  m_pData = block;
  return true;
}

// A failure comes back as an empty string, so callers that asked for at least one byte check
// IsEmpty() to notice it.
KZStringC KZStringC::FromBytes(const char* text, unsigned length) {
  KZStringC result;
  result.AssignBytes(text, length);
  return result;
}

void KZStringC::Clear() {
  ReleaseBlock(m_pData);
  m_pData = Empty();
}
void KZStringC::Validate() {
  if (m_pData == nullptr) m_pData = Empty();
}
void KZStringC::Validate(const KZStringC& other) {
  // Taken before the release because there is no test for a shared block here: if both already use
  // one block, releasing first could free it.
  AddRefBlock(other.m_pData);
  ReleaseBlock(m_pData);
  m_pData = other.m_pData;
}
// Asks whether this is the shared empty block, not whether the length is 0; a reserved string
// without text answers false.
bool KZStringC::IsEmpty() const { return m_pData == Empty(); }

// The one copy-on-write step behind every edit.
bool KZStringC::ChangeBuffer(unsigned newLength, unsigned sourceOffset, unsigned copyLength, bool terminate,
                             unsigned neededSize) {
  if (neededSize > kMaxLength || newLength > kMaxLength) return false;
  StringDataC* old = m_pData;
  const bool shared = old == Empty() || old->m_uRefCount != 1;
  if (shared || old->m_uMaxSize < neededSize) {
    if (neededSize == 0) {
      Clear();
      return true;
    }
    // An eighth is added so that repeated appends do not allocate each time: a need of 80 bytes
    // asks for 90.
    unsigned want = neededSize + neededSize / 8;
    if (want > kMaxLength) want = kMaxLength;
    StringDataC* block = NewBlock(want);
    if (block == nullptr) return false;
    if (copyLength != 0) std::memcpy(block->Text(), old->Text() + sourceOffset, copyLength);
    block->m_uSize = static_cast<std::uint16_t>(newLength);
    if (terminate) block->Text()[newLength] = 0;
    ReleaseBlock(old);
    m_pData = block;
    return true;
  }
  // The kept piece moves down within one block, so the ranges may overlap and memcpy would not do.
  if (sourceOffset != 0 && copyLength != 0) std::memmove(old->Text(), old->Text() + sourceOffset, copyLength);
  old->m_uSize = static_cast<std::uint16_t>(newLength);
  // The stored hash belongs to the old text; 0 marks it as not calculated. A new block starts with
  // 0 anyway.
  old->m_uHash = 0;
  if (terminate) old->Text()[newLength] = 0;
  return true;
}

bool KZStringC::operator+=(const KZStringC& other) {
  if (other.GetLength() == 0) return true;
  // With nothing to keep, the other string's block is shared and no bytes are copied.
  if (IsEmpty()) {
    *this = other;
    return true;
  }
  if (&other == this || other.m_pData == m_pData) {
    // The second holder keeps the source block alive. Append then recognises the pointer as its
    // own text and works from a byte copy, so "ab" added to itself gives "abab".
    const KZStringC copy(other);
    return Append(copy.c_str(), static_cast<unsigned>(copy.GetLength()));
  }
  return Append(other.c_str(), static_cast<unsigned>(other.GetLength()));
}

bool KZStringC::operator+=(const char* text) {
  if (text == nullptr || text[0] == 0) return true;
  if (IsEmpty()) return AssignBytes(text, static_cast<unsigned>(std::strlen(text)));
  return Append(text, static_cast<unsigned>(std::strlen(text)));
}

// count is an upper bound: reading stops at a zero byte, so "abc" with a count of 10 adds 3 bytes.
// A result over the limit is refused whole, not cut.
bool KZStringC::Append(const char* text, unsigned count) {
  if (text == nullptr) return true;
  unsigned n = 0;
  while (n < count && text[n] != 0) ++n;
  if (n == 0) return true;
  const unsigned length = static_cast<unsigned>(GetLength());
  if (length + n > kMaxLength) return false;
  if (text >= c_str() && text <= c_str() + length) {  // a piece of this very text
    // ChangeBuffer may release the block that text points into, so the piece is copied out first.
    // The copy has its own block, so the inner call does not come back here.
    const KZStringC copy = FromBytes(text, n);
    return !copy.IsEmpty() && Append(copy.c_str(), n);
  }
  // Asks for the old length but room for both parts; the terminator is left out because the lines
  // below write it after the new bytes.
  if (!ChangeBuffer(length, 0, length, false, length + n)) return false;
  std::memcpy(m_pData->Text() + length, text, n);
  m_pData->m_uSize = static_cast<std::uint16_t>(length + n);
  m_pData->Text()[length + n] = 0;
  m_pData->m_uHash = 0;
  return true;
}

bool KZStringC::Assign(const char* text, unsigned length) {
  if (length > kMaxLength) return false;
  const char* begin = c_str();
  if (text >= begin && text <= begin + GetLength()) {  // a piece of this very text
    // Copied out first, since source and target would overlap in the in-place path.
    const KZStringC copy = FromBytes(text, length);
    if (length != 0 && copy.IsEmpty()) return false;
    *this = copy;
    return true;
  }
  if (!IsEmpty() && m_pData->m_uRefCount == 1 && length <= m_pData->m_uMaxSize) {  // in place
    std::memcpy(m_pData->Text(), text, length);
    m_pData->Text()[length] = 0;
    m_pData->m_uSize = static_cast<std::uint16_t>(length);
    m_pData->m_uHash = 0;
    return true;
  }
  if (IsEmpty() || m_pData->m_uRefCount != 1) {
    if (length == 0) {
      Clear();
      return true;
    }
    return AssignBytes(text, length);
  }
  // What is left is a private block that is too small. Going through ChangeBuffer adds the spare
  // eighth that AssignBytes would not: 40 bytes ask for 45. No old bytes are carried over.
  if (!ChangeBuffer(length, 0, 0, true, length)) return false;
  std::memcpy(m_pData->Text(), text, length);
  return true;
}

// Gives this string a block of its own, unlike assignment, which shares. The hash is taken over
// because the bytes are the same.
bool KZStringC::Duplicate(const KZStringC& other) {
  const std::uint16_t hash = other.GetHashValue();
  if (other.GetLength() == 0) {
    Clear();
    return true;
  }
  KZStringC copy;
  if (!copy.AssignBytes(other.c_str(), static_cast<unsigned>(other.GetLength()))) return false;
  copy.m_pData->m_uHash = hash;
  *this = static_cast<KZStringC&&>(copy);
  return true;
}

bool KZStringC::Reserve(unsigned n) {
  if (n <= m_pData->m_uMaxSize && !IsEmpty() && m_pData->m_uRefCount == 1) return true;
  if (n == 0) return true;
  const unsigned length = static_cast<unsigned>(GetLength());
  // Room below the current length is raised to it, so reserving never cuts text. On a string still
  // on the empty block this creates a real block of length 0.
  return ChangeBuffer(length, 0, length, true, n < length ? length : n);
}

int KZStringC::Delete(int start, int count) {
  const int length = GetLength();
  if (count <= 0 || start + count <= 0) {
    Clear();
    return 0;
  }
  // The end is worked out before a negative start is raised to 0, so the part before the text uses
  // up some of the count: Delete(-2, 5) on "abcdefg" removes 3 bytes, leaves "defg" and returns 4.
  int end = start + count;
  if (start < 0) start = 0;
  if (end > length) end = length;
  if (start >= end) return length;
  const int newLength = length - (end - start);
  if (newLength == 0) {
    Clear();
    return 0;
  }
  // Other holders still need the old text, so the two remaining parts are put together in a new
  // block instead of being moved.
  if (m_pData->m_uRefCount != 1) {
    KZStringC result(static_cast<unsigned>(newLength));
    // The returned old length tells the caller that nothing was removed.
    if (!result.IsValid() || result.IsEmpty()) return length;
    std::memcpy(result.m_pData->Text(), c_str(), static_cast<unsigned>(start));
    std::memcpy(result.m_pData->Text() + start, c_str() + end, static_cast<unsigned>(length - end));
    result.m_pData->Text()[newLength] = 0;
    result.m_pData->m_uSize = static_cast<std::uint16_t>(newLength);
    *this = static_cast<KZStringC&&>(result);
    return newLength;
  }
  // The extra byte brings the terminator along.
  std::memmove(m_pData->Text() + start, m_pData->Text() + end, static_cast<unsigned>(length - end) + 1);
  m_pData->m_uSize = static_cast<std::uint16_t>(newLength);
  m_pData->m_uHash = 0;
  return newLength;
}

void KZStringC::MakeLower() {
  const unsigned length = static_cast<unsigned>(GetLength());
  // Same length in and out: the call is made to get a private block and drop the hash, so strings
  // sharing the text keep their case.
  if (length == 0 || !ChangeBuffer(length, 0, length, true, length)) return;
  for (unsigned i = 0; i < length; ++i) {
    // Works byte by byte; the cast is needed because tolower is undefined for negative values,
    // which bytes from 0x80 up can be as plain char.
    m_pData->Text()[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(m_pData->Text()[i])));
  }
}

// set is a list of single bytes, not a suffix: " ." turns "end. ." into "end".
void KZStringC::TrimRight(const char* set) {
  if (set == nullptr) return;
  unsigned length = static_cast<unsigned>(GetLength());
  while (length > 0 && std::strchr(set, c_str()[length - 1]) != nullptr) --length;
  // Nothing to cut, so a shared block stays shared.
  if (length == static_cast<unsigned>(GetLength())) return;
  if (length == 0) {
    Clear();
    return;
  }
  ChangeBuffer(length, 0, length, true, length);
}

// The match is case-sensitive. ".ext" on "main.ext" leaves "main"; an empty suffix is true with no
// change, and false means either no match or no memory.
bool KZStringC::EndWithRemove(const char* suffix) {
  if (suffix == nullptr) return false;
  const unsigned n = static_cast<unsigned>(std::strlen(suffix));
  const unsigned length = static_cast<unsigned>(GetLength());
  if (n > length || std::memcmp(c_str() + length - n, suffix, n) != 0) return false;
  if (n == 0) return true;
  if (length == n) {
    Clear();
    return true;
  }
  return ChangeBuffer(length - n, 0, length - n, true, length - n);
}

bool KZStringC::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool ok = vsFormat(format, arguments);
  va_end(arguments);
  return ok;
}

bool KZStringC::vsFormat(const char* format, va_list arguments) {
  va_list measure;
  // The first pass measures and uses up its argument list, so it works on a copy and the original
  // is kept for the second pass.
  va_copy(measure, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0 || static_cast<unsigned>(n) > kMaxLength) return false;
  if (n == 0) {
    Clear();
    return true;
  }
  StringDataC* block = NewBlock(static_cast<unsigned>(n));
  if (block == nullptr) return false;
  // Written into the new block before the old one is released, so an argument may be this string's
  // own c_str().
  std::vsnprintf(block->Text(), static_cast<std::size_t>(n) + 1, format, arguments);
  block->m_uSize = static_cast<std::uint16_t>(n);
  ReleaseBlock(m_pData);
  m_pData = block;
  return true;
}

KZStringC KZStringC::Left(int n) const {
  if (n <= 0) return KZStringC();
  if (n < GetLength()) return FromBytes(c_str(), static_cast<unsigned>(n));
  // The whole text is wanted, so the block is shared instead of copied.
  return *this;
}

KZStringC KZStringC::Mid(int start) const {
  if (start <= 0) return *this;
  if (start >= GetLength()) return KZStringC();
  return FromBytes(c_str() + start, static_cast<unsigned>(GetLength() - start));
}

KZStringC KZStringC::Mid(int start, int count) const {
  if (start < 0) {
    // The part before the text is taken off the count: Mid(-2, 5) becomes the first 3 bytes.
    count += start;
    start = 0;
  }
  if (count <= 0 || start >= GetLength()) return KZStringC();
  const int available = GetLength() - start;
  return FromBytes(c_str() + start, static_cast<unsigned>(count < available ? count : available));
}

KZStringC KZStringC::UTF8_Mid(int start) const {
  if (start < 0) start = 0;
  const char* from = UTF8_GetBuffer(c_str(), start);
  // Null means start lies past the end, a zero byte that it is exactly at the end; both leave
  // nothing to return.
  if (from == nullptr || *from == 0) return KZStringC();
  return FromBytes(from, static_cast<unsigned>(c_str() + GetLength() - from));
}

KZStringC KZStringC::UTF8_Mid(int start, int count) const {
  if (start < 0) {  // unlike Mid, a negative start lengthens the count
    // UTF8_Mid(-2, 5) therefore gives the first 7 characters.
    count -= start;
    start = 0;
  }
  if (count <= 0) return KZStringC();
  const char* from = UTF8_GetBuffer(c_str(), start);
  if (from == nullptr || *from == 0) return KZStringC();
  const char* to = from;
  for (int i = 0; i < count && *to != 0; ++i) {
    int step = UTF8_GetCharacterSize(to);
    while (step-- > 0 && *to != 0) ++to;
  }
  return FromBytes(from, static_cast<unsigned>(to - from));
}

// The result is a byte offset from the start of the string, not from `from`. A `from` at or past
// the end finds nothing, even for an empty text.
int KZStringC::Find(const char* text, int from) const {
  if (text == nullptr || from >= GetLength()) return -1;
  if (from < 0) from = 0;
  const char* hit = std::strstr(c_str() + from, text);
  return hit != nullptr ? static_cast<int>(hit - c_str()) : -1;
}

int KZStringC::Find(char c, int from) const {
  if (from >= GetLength()) return -1;
  if (from < 0) from = 0;
  const char* hit = std::strchr(c_str() + from, c);
  // strchr also finds the terminator, so a search for the zero character is turned into -1.
  return hit != nullptr && c != 0 ? static_cast<int>(hit - c_str()) : -1;
}

int KZStringC::UTF8_Find(const char* text, int from) const {
  if (text == nullptr) return -1;
  if (from < 0) from = 0;
  const char* start = UTF8_GetBuffer(c_str(), from);
  if (start == nullptr) return -1;
  const char* hit = std::strstr(start, text);
  if (hit == nullptr) return -1;
  // Turns the byte position of the hit into a character position by walking up to it. For a
  // two-byte letter followed by "ab", searching "b" hits byte 3 and returns 2.
  int index = from;
  for (const char* p = start; p < hit && *p != 0; ++index) {
    int step = UTF8_GetCharacterSize(p);
    while (step-- > 0 && *p != 0) ++p;
  }
  return index;
}

bool KZStringC::operator==(const KZStringC& other) const {
  if (m_pData == other.m_pData) return true;
  if (GetLength() != other.GetLength()) return false;
  return std::memcmp(c_str(), other.c_str(), static_cast<unsigned>(GetLength())) == 0;
}

bool KZStringC::EqualNoCase(const KZStringC& other) const {
  if (m_pData == other.m_pData) return true;
  if (GetLength() != other.GetLength()) return false;
  return strcasecmp(c_str(), other.c_str()) == 0;
}

bool KZStringC::EqualNoCaseHash(const KZStringC& other) const {
  if (m_pData == other.m_pData) return true;
  // The hash ignores the case of A to Z, so different hashes settle it early. Equal ones prove
  // nothing, as 16 bits can collide, and the text is still compared.
  if (GetHashValue() != other.GetHashValue()) return false;
  return strcasecmp(c_str(), other.c_str()) == 0;
}

int KZStringC::CompareNoCase(const KZStringC& other) const { return strcasecmp(c_str(), other.c_str()); }

bool KZStringC::operator==(const char* text) const {
  return text != nullptr && std::strcmp(c_str(), text) == 0;
}

bool KZStringC::EqualNoCase(const char* text) const {
  if (text == nullptr) return false;
  // Most names that differ already differ in their first letter.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char* own = c_str();
  if (lower(own[0]) != lower(text[0])) return false;
  return strcasecmp(own, text) == 0;
}

// 32-bit FNV-1a over the lowercased text, cut to its low 16 bits. Bytes from 0x80 up are
// sign-extended before the xor, so a version using unsigned bytes would give other values for
// non-ASCII text.
std::uint16_t KZStringC::CalculateHashValue(const char* text) {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    signed char c = static_cast<signed char>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<signed char>(c - 'A' + 'a');
    hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
    hash *= 0x01000193u;
  }
  const auto folded = static_cast<std::uint16_t>(hash & 0xFFFF);
  // 0 in a block means "not calculated", so a text that really hashes to 0 gets a substitute
  // value.
  return folded == 0 ? kHashOfZero : folded;
}

std::uint16_t KZStringC::CalculateHashValue() {
  const std::uint16_t hash = CalculateHashValue(c_str());
  // Every holder of a block shares its hash; the static empty block keeps 0.
  if (m_pData != Empty()) m_pData->m_uHash = hash;
  return hash;
}

std::uint16_t KZStringC::UpdateHashValue() {
  // The empty block never stores a hash, so for it the value is worked out on each call.
  if (m_pData->m_uHash == 0) return CalculateHashValue();
  return m_pData->m_uHash;
}

void KZStringC::InvalidateHashValue() {
  if (m_pData != Empty()) m_pData->m_uHash = 0;
}

// ---------------------------------------------------------------------------
// UTF-8, without validation: the lead byte decides the length.

int KZStringC::UTF8_GetCharacterSize(const char* text) {
  // A stray continuation byte, 0x80 to 0xBF, falls through to 4, and text may also be cut inside a
  // character. A size can thus reach past the terminator, which is why the walking loops test each
  // byte for zero.
  const auto b = static_cast<unsigned char>(*text);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if (b >= 0xE0 && b < 0xF0) return 3;
  return 4;
}

int KZStringC::UTF8_GetCharacterSize(int code) {
  if (code < 128) return 1;
  if (code < 2048) return 2;
  if (code < 0x10000) return 3;
  return 4;
}

// Joins the payload bits of the lead byte with six bits from each following byte: 0xC3 0xA9 gives
// 3 * 64 + 41 = 233. Returns the start of the next character; at the terminator it returns text
// itself, so a reader never steps past the end. code may be null.
const char* KZStringC::UTF8_ReadCharacter(const char* text, int* code) {
  const auto b = static_cast<unsigned char>(text[0]);
  const int size = UTF8_GetCharacterSize(text);
  int value = 0;
  if (size == 1) {
    value = b;
  } else {
    value = size == 2 ? (b & 0x1F) : size == 3 ? (b & 0x0F) : (b & 0x07);
    for (int i = 1; i < size; ++i) {
      const auto next = static_cast<unsigned char>(text[i]);
      if (next == 0) {  // a cut sequence ends at the terminator
        if (code != nullptr) *code = value;
        return text + i;
      }
      value = (value << 6) | (next & 0x3F);
    }
  }
  if (code != nullptr) *code = value;
  return b == 0 ? text : text + size;
}

int KZStringC::UTF8_GetCharacter(const char* text) {
  int code = 0;
  UTF8_ReadCharacter(text, &code);
  return code;
}

// Writes one to four bytes without a terminator and returns how many, so out needs room for 4. It
// reverses UTF8_ReadCharacter: 233 becomes 0xC3 0xA9.
int KZStringC::UTF8_SetCharacter(char* out, int code) {
  const int size = UTF8_GetCharacterSize(code);
  const auto u = static_cast<unsigned>(code);
  switch (size) {
    case 1:
      out[0] = static_cast<char>(u & 0xFF);
      break;
    case 2:
      out[0] = static_cast<char>(0xC0 | (u >> 6));
      out[1] = static_cast<char>(0x80 | (u & 0x3F));
      break;
    case 3:
      out[0] = static_cast<char>(0xE0 | (u >> 12));
      out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (u & 0x3F));
      break;
    default:
      out[0] = static_cast<char>(0xF0 | ((u >> 18) & 0x07));
      out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (u & 0x3F));
      break;
  }
  return size;
}

// Steps over n characters. For "ab", n = 2 gives the terminator and n = 3 gives null, so callers
// can tell the end from beyond it. A character cut off by the terminator also gives null.
const char* KZStringC::UTF8_GetBuffer(const char* text, int n) {
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    if (*p == 0) return nullptr;
    int step = UTF8_GetCharacterSize(p);
    for (; step > 0; --step) {
      if (*p == 0) return nullptr;
      ++p;
    }
  }
  return p;
}

// Counts characters, not bytes; one cut short by the terminator counts as one.
int KZStringC::UTF8_GetSize(const char* text) {
  int count = 0;
  for (const char* p = text; *p != 0; ++count) {
    int step = UTF8_GetCharacterSize(p);
    while (step-- > 0 && *p != 0) ++p;
  }
  return count;
}

bool KZStringC::UTF8_Initialize(int code) {
  char bytes[4];
  const int n = UTF8_SetCharacter(bytes, code);
  // Code 0 would be a lone terminator, so it makes the string empty instead of a text of length 1.
  if (n == 1 && bytes[0] == 0) {
    Clear();
    return true;
  }
  return AssignBytes(bytes, static_cast<unsigned>(n));
}

// Turns a count of characters into a count of bytes and leaves the rest to Append, including the
// case of text inside this string.
bool KZStringC::UTF8_Append(const char* text, int n) {
  if (text == nullptr || n <= 0) return true;
  const char* end = text;
  for (int i = 0; i < n && *end != 0; ++i) {
    int step = UTF8_GetCharacterSize(end);
    while (step-- > 0 && *end != 0) ++end;
  }
  return Append(text, static_cast<unsigned>(end - text));
}

namespace {

// Maps each character in place; a mapping that would change a character's
// byte length leaves that character as it is.
template <class Map>
void MapCharacters(char* text, Map map) {
  for (char* p = text; *p != 0;) {
    int code = 0;
    const char* next = KZStringC::UTF8_ReadCharacter(p, &code);
    const int size = static_cast<int>(next - p);
    const int mapped = map(code);
    // An equal byte length lets the new character overwrite the old one without moving the rest,
    // and keeps the string's length valid.
    if (mapped != code && KZStringC::UTF8_GetCharacterSize(mapped) == size && size > 0) {
      KZStringC::UTF8_SetCharacter(p, mapped);
    }
    if (next == p) break;
    p = const_cast<char*>(next);
  }
}

}  // namespace

void KZStringC::UTF8_MakeLower() {
  const unsigned length = static_cast<unsigned>(GetLength());
  // Makes the block private before MapCharacters writes into it, and drops the hash.
  if (length == 0 || !ChangeBuffer(length, 0, length, true, length)) return;
  // tolower accepts values up to 255 only, so higher codes pass through unchanged; what happens
  // from 128 to 255 depends on the C locale.
  MapCharacters(m_pData->Text(), [](int c) { return c >= 0 && c <= 255 ? std::tolower(c) : c; });
}

void KZStringC::UTF8_MakeUpper() {
  const unsigned length = static_cast<unsigned>(GetLength());
  if (length == 0 || !ChangeBuffer(length, 0, length, true, length)) return;
  MapCharacters(m_pData->Text(), [](int c) { return c >= 0 && c <= 255 ? std::toupper(c) : c; });
}

KZStringC operator+(const char* text, const KZStringC& string) {
  KZStringC result(text);
  // If the append is refused, the result is the left text alone.
  result += string;
  return result;
}

}  // namespace TULM::Vyx
