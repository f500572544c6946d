/*
 * Reads the fill records of a rendering unit and the drawing commands inside each one, decoding
 * big-endian words in place. Both walks use a cursor held by the caller that moves only when a
 * read succeeds, so a failed read leaves it on the spot that stopped it. Validation runs the two
 * walks to their end; texture binding validates first and then repeats the record walk, so that
 * entry i belongs to record i.
 */
#include "uiplayer/game/render_units.h"

#include <cstdio>

#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/vyx_movie_image.h"

namespace TULM::Vyx {

namespace {

std::int16_t ReadS16(const unsigned char* p) { return static_cast<std::int16_t>(VyxRead16(p)); }

}  // namespace

void VyxFillStyles::Initialize(const unsigned char* data, std::uint32_t size) {
  m_RawData = data;
  // A null stream gets size 0, so it walks and validates as an empty one.
  m_Size = data != nullptr ? size : 0;
  m_Position = 0;
}

void VyxFillStyles::Flush() {
  m_RawData = nullptr;
  m_Size = 0;
  m_Position = 0;
}

bool VyxNextFillRecord(const unsigned char* data, std::uint32_t size, std::uint32_t* cursor, VyxFillRecordView* out) {
  if (data == nullptr || *cursor >= size || size - *cursor < FillRecord::kHeadSize) return false;
  const unsigned char* at = data + *cursor;
  const auto length = static_cast<std::int32_t>(VyxRead32(at + FillRecord::kLength));
  // The signed test comes first: a length word of 0xFFFFFFFF reads as -1 and fails there, before
  // the unsigned comparison.
  if (length < static_cast<std::int32_t>(FillRecord::kHeadSize) || static_cast<std::uint32_t>(length) > size - *cursor)
    return false;
  out->data = at;
  out->length = static_cast<std::uint32_t>(length);
  *cursor += out->length;
  return true;
}

bool VyxNextFillCommand(const VyxFillRecordView& record, std::uint32_t* cursor, VyxFillCommand* out) {
  if (*cursor < FillRecord::kCommands || *cursor + 2 > record.length) return false;
  const int n = ReadS16(record.data + *cursor);
  if (n == 0) return false;
  // The word was widened to int, so even -32768 can be negated.
  const int count = n < 0 ? -n : n;
  // For n = -5 this gives 10 words, so the cursor moves by 22 bytes, count word included.
  const std::uint32_t words = count == FillRecord::kQuadCount ? 4u : 2u * static_cast<std::uint32_t>(count);
  const std::uint32_t start = *cursor + 2;
  if (words * 2 > record.length - start) return false;
  out->count = count;
  out->divisor = n < 0 ? FillRecord::kScaleNegative : FillRecord::kScalePositive;
  out->coords = record.data + start;
  *cursor = start + words * 2;
  return true;
}

float VyxFillCoordinate(const VyxFillCommand& command, int i) {
  // The index is not checked against the count. A word of 40 gives 2.5 with divisor 16 and 1.25
  // with divisor 32.
  return static_cast<float>(ReadS16(command.coords + 2 * i)) / command.divisor;
}

bool VyxValidateFillStyles(const unsigned char* data, std::uint32_t size, int* records) {
  int count = 0;
  std::uint32_t cursor = 0;
  VyxFillRecordView record;
  while (VyxNextFillRecord(data, size, &cursor, &record)) {
    ++count;
    std::uint32_t at = FillRecord::kCommands;
    VyxFillCommand command;
    while (VyxNextFillCommand(record, &at, &command)) {
    }
    // The walk stops at an end word, at the record's end, or at a command
    // that does not fit: only the last is an error.
    if (at + 2 <= record.length && ReadS16(record.data + at) != 0) return false;
  }
  if (records != nullptr) *records = count;
  // Bytes left after the last whole record make the result false, although the record count has
  // been stored by then.
  return cursor == size;
}

void VyxBindRenderingUnitTextures(VyxRuInfo& unit, const char* movieName, VyxTextureLookup lookup, void* context) {
  unit.m_Textures.clear();
  const VyxFillStyles& styles = unit.m_ruFile.m_FillStyle;
  int records = 0;
  if (!VyxValidateFillStyles(styles.m_RawData, styles.m_Size, &records)) return;
  unit.m_Textures.assign(static_cast<std::size_t>(records), nullptr);
  std::uint32_t cursor = 0;
  VyxFillRecordView record;
  for (std::size_t i = 0; VyxNextFillRecord(styles.m_RawData, styles.m_Size, &cursor, &record); ++i) {
    const std::uint32_t id = VyxRead32(record.data + FillRecord::kTextureId);
    if (id == 0 || lookup == nullptr) continue;
    char name[96];
    // Id 7 in movie "menu" looks up "7_menu"; names over 95 characters are cut to fit.
    std::snprintf(name, sizeof name, "%d_%s", static_cast<int>(id), movieName != nullptr ? movieName : "");
    unit.m_Textures[i] = lookup(context, name);
  }
}

VyxRuInfo* VyxLookupRenderingUnit(const VyxRuTable* table, int characterIndex) {
  if (table == nullptr || table->mapToRu == nullptr || characterIndex < 0 || characterIndex >= table->numMappings)
    return nullptr;
  const std::int32_t unit = table->mapToRu[characterIndex];
  // The map's -1 for a character without a unit is caught here.
  if (unit < 0 || unit >= table->numRuFiles || table->ruInfos == nullptr) return nullptr;
  return &table->ruInfos[unit];
}

}  // namespace TULM::Vyx
