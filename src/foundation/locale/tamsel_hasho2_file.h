#pragma once
// TamselHasho2_File: the hashed string table (resource type "LH2"), a
// big-endian image used in place. It maps 32-bit text ids (sorted ascending)
// to NUL-terminated strings, one column of strings per language, all 8-bit
// or all 16-bit (big-endian units ending in a 0 unit).
//
// Init checks the whole image before it changes a byte: the id and offset
// tables and the language codes must lie inside it and every string must
// start inside it and end before its end. It then converts the stored
// offsets in place, once.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"
#include "foundation/locale/locale_format.h"

namespace TULM::Locale {

// One NUL-padded language code of the code table.
struct LanguageCodeEntry {
  char m_code[Format::LANGUAGE_CODE_ENTRY_SIZE];
};

class TamselHasho2_File {
 public:
  struct Header {
    BE<std::uint32_t> m_uChunkID;
    BE<std::uint32_t> m_uFileSizeBytes;
    BE<std::uint32_t> m_uVersion;
    ImageRef<LanguageCodeEntry> m_paLanguageCodes;
    BE<std::uint32_t> m_uNumStrings;
    BE<std::uint32_t> m_uNumLanguages;
    ImageRef<BE<std::uint32_t>> m_pauHashIDs;
    ImageRef<ImageRef<const unsigned char>> m_pauOffsets;
  };

  TamselHasho2_File() = delete;
  TamselHasho2_File(const TamselHasho2_File&) = delete;
  TamselHasho2_File& operator=(const TamselHasho2_File&) = delete;

  // Checks an unconverted image of size bytes; on failure writes a message
  // into error (when given) and returns false. Changes nothing.
  static bool Validate(const void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);

  // Checks and converts the image at data (4-byte aligned), selects language
  // 0 and sets isWide from the version. Null, with the message reported, for
  // an image that does not pass Validate (it is then left unchanged).
  static TamselHasho2_File* Init(void* data, std::size_t size, bool* isWide);

  // Uses column index, or the column of code when code is given, the file has
  // a code table and holds that code. False (the column unchanged) when the
  // column is not one of the file's.
  bool SetLanguage(std::uint32_t index, const char* code = nullptr);

  // Binary search of the id table.
  bool FindHashID(std::uint32_t id, std::uint32_t* index) const;
  // String index of the current column: a char* or a BE<u16>* text; null for
  // an index outside the table.
  const void* GetTextByIndex(std::uint32_t index) const;
  bool GetTextByHashID(std::uint32_t id, const void** text) const;
  // First column whose code equals code ignoring case ('A' to 'Z').
  bool FindLanguageCode(const char* code, std::uint32_t* column) const;

  bool IsWide() const { return (m_Hdr.m_uVersion.get() & Format::VERSION_WIDE_CHAR_BIT) != 0; }
  std::uint32_t GetNumStrings() const { return m_Hdr.m_uNumStrings; }
  std::uint32_t GetNumLanguages() const { return m_Hdr.m_uNumLanguages; }
  // The column in use (0 for a table without strings).
  std::uint32_t GetCurrentColumn() const;
  std::uint32_t GetHashID(std::uint32_t index) const { return m_Hdr.m_pauHashIDs.get()[index]; }
  // The code of a column (up to 8 characters, copied with a NUL into out,
  // which holds 9), or false when the file has no code table.
  bool GetLanguageCode(std::uint32_t column, char out[Format::LANGUAGE_CODE_ENTRY_SIZE + 1]) const;

 private:
  // The whole object is the image's header; the tables follow it.
  Header m_Hdr;
};

static_assert(sizeof(TamselHasho2_File) == Format::kLh2HeaderSize && alignof(TamselHasho2_File) == 4);

}  // namespace TULM::Locale
