#pragma once
// KZStringC: the player's text. A one-pointer handle to a shared, counted,
// copy-on-write block that caches a 16-bit case-folding hash. Blocks come from
// the plain pool; every empty string shares one static block that is never
// freed. Lengths are bytes (at most 65535: an edit that would grow past that
// keeps the old text); the UTF8_ members count characters.
#include <cstdarg>
#include <cstdint>

namespace TULM::Vyx {

struct VyxUserFunctions;

struct StringDataC {
  std::uint16_t m_uRefCount;
  std::uint16_t m_uSize;
  std::uint16_t m_uMaxSize;
  std::uint16_t m_uHash;
  char* Text() { return reinterpret_cast<char*>(this + 1); }
  const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(StringDataC) == 8);

class KZStringC {
 public:
  static constexpr unsigned kMaxLength = 0xFFFF;
  static constexpr unsigned kBlockOverhead = sizeof(StringDataC) + 1;  // header and terminator
  static constexpr std::uint16_t kSaturatedCount = 0xFFFF;
  static constexpr std::uint16_t kHashOfZero = 0x4567;
  enum EmptyStringTag { EmptyString };
  // A handle with no block (a never-used slot of a member table).
  enum InvalidTag { InvalidString };

  KZStringC();
  KZStringC(EmptyStringTag);
  explicit KZStringC(InvalidTag) : m_pData(nullptr) {}
  KZStringC(const char* text);
  KZStringC(const KZStringC& other);
  KZStringC(KZStringC&& other) noexcept;
  explicit KZStringC(unsigned capacity);
  KZStringC(unsigned count, unsigned fill);
  ~KZStringC();
  KZStringC& operator=(const KZStringC& other);
  KZStringC& operator=(KZStringC&& other) noexcept;
  KZStringC& operator=(const char* text);

  void Clear();
  void Invalidate() {
    if (m_pData == nullptr) return;
    ReleaseBlock(m_pData);
    m_pData = nullptr;
  }
  void Validate();
  void Validate(const KZStringC& other);
  bool IsValid() const { return m_pData != nullptr; }

  const char* c_str() const { return m_pData->Text(); }
  operator const char*() const { return c_str(); }
  char* GetBuffer() { return m_pData->Text(); }
  char operator[](int index) const { return m_pData->Text()[index]; }
  int GetLength() const { return m_pData->m_uSize; }
  int Size() const { return m_pData->m_uSize; }
  int GetCapacity() const { return m_pData->m_uMaxSize; }
  bool IsEmpty() const;
  bool IsEnoughSize(unsigned n) const { return n < m_pData->m_uMaxSize; }
  std::uint16_t GetHashValue() const { return m_pData->m_uHash; }
  // The block itself, for tests of sharing.
  const StringDataC* GetData() const { return m_pData; }

  // Edits. Each returns false (and changes nothing) when the block cannot be
  // had: the plain pool failed, or the text would pass 65535 bytes.
  bool operator+=(const KZStringC& other);
  bool operator+=(const char* text);
  bool Append(const char* text, unsigned count);
  // Replaces the text, reusing a private block that is large enough (an
  // empty text keeps such a block with length 0).
  bool Assign(const char* text, unsigned length);
  bool Duplicate(const KZStringC& other);
  bool Reserve(unsigned n);
  bool ReserveSize(unsigned n) { return Reserve(n); }
  int Delete(int start, int count);
  void MakeLower();
  void TrimRight(const char* set);
  bool EndWithRemove(const char* suffix);
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool vsFormat(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

  KZStringC Left(int n) const;
  KZStringC Mid(int start) const;
  KZStringC Mid(int start, int count) const;
  KZStringC UTF8_Mid(int start) const;
  KZStringC UTF8_Mid(int start, int count) const;

  int Find(const char* text, int from) const;
  int Find(char c, int from) const;
  int UTF8_Find(const char* text, int from) const;

  bool operator==(const KZStringC& other) const;
  bool operator!=(const KZStringC& other) const { return !(*this == other); }
  bool Equal(const KZStringC& other) const { return *this == other; }
  bool EqualNoCase(const KZStringC& other) const;
  // Both hashes must have been computed.
  bool EqualNoCaseHash(const KZStringC& other) const;
  int CompareNoCase(const KZStringC& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  bool Equal(const char* text) const { return *this == text; }
  bool EqualNoCase(const char* text) const;

  std::uint16_t CalculateHashValue();
  std::uint16_t UpdateHashValue();
  void InvalidateHashValue();
  static std::uint16_t CalculateHashValue(const char* text);

  static int UTF8_GetCharacterSize(const char* text);
  static int UTF8_GetCharacterSize(int code);
  static const char* UTF8_ReadCharacter(const char* text, int* code);
  static int UTF8_GetCharacter(const char* text);
  // Writes the code's bytes (no terminator); returns their number.
  static int UTF8_SetCharacter(char* out, int code);
  static const char* UTF8_GetBuffer(const char* text, int n);
  static int UTF8_GetSize(const char* text);
  const char* UTF8_GetBuffer(int n) const { return UTF8_GetBuffer(c_str(), n); }
  int UTF8_Size() const { return UTF8_GetSize(c_str()); }
  bool UTF8_SetOneCharacter(int code) { return UTF8_Initialize(code); }
  bool UTF8_Initialize(int code);
  bool UTF8_Append(const char* text, int n);
  void UTF8_MakeLower();
  void UTF8_MakeUpper();

  static void MemInitialize(VyxUserFunctions* callbacks);
  static void MemUninitialize();
  static VyxUserFunctions* GetCallbacks() { return sVyxCallbacks; }
  static const StringDataC* GetEmptyBlock();

 private:
  static StringDataC* NewBlock(unsigned length);
  static void AddRefBlock(StringDataC* block);
  static void ReleaseBlock(StringDataC* block);
  bool ChangeBuffer(unsigned newLength, unsigned sourceOffset, unsigned copyLength, bool terminate,
                    unsigned neededSize);
  bool AssignBytes(const char* text, unsigned length);
  KZStringC(StringDataC* adopted, int) : m_pData(adopted) {}
  static KZStringC FromBytes(const char* text, unsigned length);

  StringDataC* m_pData;
  static VyxUserFunctions* sVyxCallbacks;
};

KZStringC operator+(const char* text, const KZStringC& string);

}  // namespace TULM::Vyx
