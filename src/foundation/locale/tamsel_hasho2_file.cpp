/*
 * Checks a big-endian string-table image, converts its stored offsets in place and then answers
 * lookups from it. Validate works on the raw bytes, and Init relies on its checks before it
 * rewrites anything. A lookup goes from id to row by binary search, then from row to text through
 * m_pauOffsets, which SetLanguage points at the chosen column. The ids are shared by the columns,
 * so a row index stays good when the language changes. Returned texts point into the image, which
 * must therefore outlive them.
 */
#include "foundation/locale/tamsel_hasho2_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/endian.h"
#include "foundation/locale/locale_report.h"

namespace TULM::Locale {

namespace {

namespace F = Format;

// Folds ASCII letters only, so the result does not depend on the C locale and bytes above 0x7F
// stay as they are.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// GCC takes the format attribute on a declaration but not on a function definition, hence the
// separate declaration.
bool Fail(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The result is false in every case, so a check can report and leave in one return statement. A
// null or empty buffer skips only the message.
bool Fail(char* error, std::size_t errorSize, const char* format, ...) {
  if (error != nullptr && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

// The 8-byte code of an entry against a NUL-terminated code, ignoring case.
bool CodeEquals(const LanguageCodeEntry& entry, const char* code) {
  for (std::size_t i = 0; i < F::LANGUAGE_CODE_ENTRY_SIZE; ++i) {
    // An entry shorter than code fails here, because its NUL padding meets a character of code.
    if (Fold(entry.m_code[i]) != Fold(code[i])) return false;
    if (code[i] == '\0') return true;
  }
  // All bytes of the entry matched without a NUL, so code is equal only if it ends right here: a
  // nine-character code whose first eight match is refused.
  return code[F::LANGUAGE_CODE_ENTRY_SIZE] == '\0';
}

}  // namespace

// The checks build on each other: each bound proved here keeps the later subtractions and reads
// inside the image. Counts are held in 64 bits and compared by division, so a huge count cannot
// wrap into a small size.
bool TamselHasho2_File::Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (bytes == nullptr || size < F::kLh2HeaderSize)
    return Fail(error, errorSize, "string table of %zu bytes is smaller than its %zu-byte header", size,
                F::kLh2HeaderSize);
  const std::uint32_t version = KZ::Endian::big_get(bytes + F::kLh2VersionOffset, 4);
  const bool wide = (version & F::VERSION_WIDE_CHAR_BIT) != 0;
  const std::uint64_t numStrings = KZ::Endian::big_get(bytes + F::kLh2NumStringsOffset, 4);
  const std::uint64_t numLanguages = KZ::Endian::big_get(bytes + F::kLh2NumLanguagesOffset, 4);
  const std::uint64_t codesOffset = KZ::Endian::big_get(bytes + F::kLh2LanguageCodesOffset, 4);

  if (numStrings > (size - F::kLh2HeaderSize) / F::kLh2HashIdSize)
    return Fail(error, errorSize, "string table of %zu bytes cannot hold the ids of its %llu strings", size,
                static_cast<unsigned long long>(numStrings));
  const std::uint64_t tablesBegin = F::kLh2HeaderSize + numStrings * F::kLh2HashIdSize;
  // The test for zero strings guards the division; such a table has no offsets, whatever its
  // language count. The check above ensures that tablesBegin is not beyond size.
  if (numStrings > 0 && numLanguages > (size - tablesBegin) / (numStrings * F::kLh2OffsetSize))
    return Fail(error, errorSize, "string table of %zu bytes cannot hold the offsets of %llu strings in %llu languages",
                size, static_cast<unsigned long long>(numStrings), static_cast<unsigned long long>(numLanguages));
  const std::uint64_t tablesEnd = tablesBegin + numStrings * numLanguages * F::kLh2OffsetSize;

  // An offset of 0 means that the file has no code table. Testing codesOffset against size first
  // keeps the subtraction from wrapping.
  if (codesOffset != 0 &&
      (codesOffset >= size || numLanguages > (size - codesOffset) / F::LANGUAGE_CODE_ENTRY_SIZE))
    return Fail(error, errorSize,
                "string table of %zu bytes: the codes of %llu languages at offset 0x%llX lie outside it", size,
                static_cast<unsigned long long>(numLanguages), static_cast<unsigned long long>(codesOffset));

  // Every string starts after the header, ends inside the file, and keeps
  // clear of the offset tables, which the fix-up rewrites. A string's
  // terminator is the first one at or after its start, so it is enough to
  // know the last terminator of the file and the last one before the tables:
  // each offset is then checked in constant time, and the whole check is
  // linear in the size of the file.
  const std::uint64_t noTerminator = ~std::uint64_t{0};
  // Searches backwards for the last terminator that lies wholly below limit. Wide text is tested
  // at even offsets only: a limit of 11 is rounded down to 10, and the first unit tried is bytes 8
  // and 9.
  const auto lastTerminatorBefore = [&](std::uint64_t limit) {
    if (wide) {
      for (std::uint64_t p = limit & ~std::uint64_t{1}; p >= 2;) {
        p -= 2;
        if (bytes[p] == 0 && bytes[p + 1] == 0) return p;
      }
      return noTerminator;
    }
    for (std::uint64_t p = limit; p > 0;) {
      if (bytes[--p] == 0) return p;
    }
    return noTerminator;
  };
  // Start of the last terminator unit anywhere, and of the last one that
  // ends at or before the first offset table.
  const std::uint64_t lastInFile = lastTerminatorBefore(size);
  const std::uint64_t lastBeforeTables = lastTerminatorBefore(tablesBegin);
  // The offsets are stored column after column: with 3 strings, k = 4 is row 1 of column 1.
  // Without strings the loop does not run, so the divisions by numStrings are never by zero.
  for (std::uint64_t k = 0; k < numStrings * numLanguages; ++k) {
    const std::uint64_t at = tablesBegin + k * F::kLh2OffsetSize;
    const std::uint64_t offset = KZ::Endian::big_get(bytes + at, 4);
    const unsigned long long column = static_cast<unsigned long long>(k / numStrings);
    const unsigned long long row = static_cast<unsigned long long>(k % numStrings);
    if (offset < F::kLh2HeaderSize || offset >= size)
      return Fail(error, errorSize, "string %llu of language %llu: offset 0x%llX lies outside the strings of a %zu-byte file",
                  row, column, static_cast<unsigned long long>(offset), size);
    // Text at an odd offset would be out of step with the terminator search, which looks at even
    // offsets only.
    if (wide && offset % 2 != 0)
      return Fail(error, errorSize, "string %llu of language %llu: 16-bit text at odd offset 0x%llX", row, column,
                  static_cast<unsigned long long>(offset));
    // noTerminator is the largest 64-bit value, so the comparison alone would let every offset
    // through; it needs its own test.
    if (lastInFile == noTerminator || offset > lastInFile)
      return Fail(error, errorSize, "string %llu of language %llu at offset 0x%llX has no terminator before the end of the file",
                  row, column, static_cast<unsigned long long>(offset));
    const bool endsBeforeTables = lastBeforeTables != noTerminator && offset <= lastBeforeTables;
    // Text may sit before the tables if its terminator does too, or start at or after their end.
    // With tables in bytes 100 to 167, 8-bit text at 90 passes only if a NUL lies in bytes 90 to
    // 99, while text at 168 passes this test.
    if (offset < tablesEnd && !endsBeforeTables)
      return Fail(error, errorSize, "string %llu of language %llu at offset 0x%llX overlaps the offset tables", row,
                  column, static_cast<unsigned long long>(offset));
  }
  return true;
}

TamselHasho2_File* TamselHasho2_File::Init(void* data, std::size_t size, bool* isWide) {
  char error[160];
  // Tested before the casts below, which access the image through 4-byte aligned types. Null goes
  // on to Validate, which refuses it.
  if (data != nullptr && reinterpret_cast<std::uintptr_t>(data) % alignof(TamselHasho2_File) != 0) {
    LocaleReport("string table rejected: the image is not 4-byte aligned\n");
    return nullptr;
  }
  if (!Validate(data, size, error, sizeof error)) {
    LocaleReport("string table rejected: %s\n", error);
    return nullptr;
  }
  auto* file = static_cast<TamselHasho2_File*>(data);
  Header& h = file->m_Hdr;
  ImageView image(data, size);
  const std::uint32_t numStrings = h.m_uNumStrings;
  const std::uint32_t numLanguages = h.m_uNumLanguages;
  RecoverPtr(h.m_paLanguageCodes, image, numLanguages);
  // The values stored in the header for these two tables are not used: the ids start right after
  // the header and the offsets right after the ids, the same layout that Validate measured.
  auto* ids = reinterpret_cast<BE<std::uint32_t>*>(static_cast<unsigned char*>(data) + F::kLh2HeaderSize);
  h.m_pauHashIDs.Set(ids);
  auto* offsets = reinterpret_cast<ImageRef<const unsigned char>*>(ids + numStrings);
  const std::size_t count = static_cast<std::size_t>(numStrings) * numLanguages;
  // Converts the offsets of all columns at once, so a later SetLanguage only has to move one
  // pointer.
  for (std::size_t k = 0; k < count; ++k) RecoverPtr(offsets[k], image);
  // SetLanguage fails for a table without languages and then leaves this field alone. Clearing it
  // first makes GetTextByIndex return null in that case instead of following the stored value.
  h.m_pauOffsets.Set(nullptr);
  file->SetLanguage(0);
  if (isWide != nullptr) *isWide = file->IsWide();
  return file;
}

bool TamselHasho2_File::SetLanguage(std::uint32_t index, const char* code) {
  std::uint32_t column = index;
  std::uint32_t found = 0;
  // A code that is found overrides index; one that is not found falls back to index without an
  // error.
  if (code != nullptr && m_Hdr.m_paLanguageCodes && FindLanguageCode(code, &found)) column = found;
  if (column >= m_Hdr.m_uNumLanguages.get()) return false;
  BE<std::uint32_t>* ids = m_Hdr.m_pauHashIDs.get();
  const std::size_t numStrings = m_Hdr.m_uNumStrings;
  // The ids fill the first numStrings slots and each column the next numStrings, which works
  // because ids and offsets have the same size. With 3 strings, column 0 starts at slot 3 and
  // column 1 at slot 6.
  m_Hdr.m_pauOffsets.Set(reinterpret_cast<ImageRef<const unsigned char>*>(ids + numStrings * (std::size_t{column} + 1)));
  return true;
}

std::uint32_t TamselHasho2_File::GetCurrentColumn() const {
  const std::size_t numStrings = m_Hdr.m_uNumStrings;
  const ImageRef<const unsigned char>* offsets = m_Hdr.m_pauOffsets.get();
  if (numStrings == 0 || offsets == nullptr) return 0;
  const auto* first = reinterpret_cast<const ImageRef<const unsigned char>*>(m_Hdr.m_pauHashIDs.get() + numStrings);
  // Reverses the step in SetLanguage: with 3 strings, a pointer 3 slots past the first offset
  // gives column 1. The early return above avoids a division by zero.
  return static_cast<std::uint32_t>(static_cast<std::size_t>(offsets - first) / numStrings);
}

bool TamselHasho2_File::FindHashID(std::uint32_t id, std::uint32_t* index) const {
  const BE<std::uint32_t>* ids = m_Hdr.m_pauHashIDs.get();
  // Signed bounds: an empty table gives hi = -1 and no probe.
  std::int64_t lo = 0;
  std::int64_t hi = static_cast<std::int64_t>(m_Hdr.m_uNumStrings.get()) - 1;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    // Reading into a native integer undoes the big-endian storage, so the comparisons below follow
    // numeric order, the order the ids must be sorted in.
    const std::uint32_t entry = ids[mid];
    if (id == entry) {
      if (index != nullptr) *index = static_cast<std::uint32_t>(mid);
      return true;
    }
    if (id < entry) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

const void* TamselHasho2_File::GetTextByIndex(std::uint32_t index) const {
  const ImageRef<const unsigned char>* offsets = m_Hdr.m_pauOffsets.get();
  // The pointer is null when no column could be selected, as in a table without languages.
  if (offsets == nullptr || index >= m_Hdr.m_uNumStrings.get()) return nullptr;
  return offsets[index].get();
}

bool TamselHasho2_File::GetTextByHashID(std::uint32_t id, const void** text) const {
  std::uint32_t index = 0;
  if (!FindHashID(id, &index)) return false;
  const void* found = GetTextByIndex(index);
  if (found == nullptr) return false;
  // Written only on success, so the caller's own default survives a missing id.
  if (text != nullptr) *text = found;
  return true;
}

bool TamselHasho2_File::FindLanguageCode(const char* code, std::uint32_t* column) const {
  const LanguageCodeEntry* codes = m_Hdr.m_paLanguageCodes.get();
  if (codes == nullptr || code == nullptr) return false;
  const std::uint32_t numLanguages = m_Hdr.m_uNumLanguages;
  for (std::uint32_t c = 0; c < numLanguages; ++c) {
    if (CodeEquals(codes[c], code)) {
      if (column != nullptr) *column = c;
      return true;
    }
  }
  return false;
}

bool TamselHasho2_File::GetLanguageCode(std::uint32_t column, char out[F::LANGUAGE_CODE_ENTRY_SIZE + 1]) const {
  const LanguageCodeEntry* codes = m_Hdr.m_paLanguageCodes.get();
  if (codes == nullptr || column >= m_Hdr.m_uNumLanguages.get()) return false;
  std::memcpy(out, codes[column].m_code, F::LANGUAGE_CODE_ENTRY_SIZE);
  // A code of eight characters fills its entry without a NUL, so the ninth byte ends it; shorter
  // codes bring their padding along.
  out[F::LANGUAGE_CODE_ENTRY_SIZE] = '\0';
  return true;
}

}  // namespace TULM::Locale
