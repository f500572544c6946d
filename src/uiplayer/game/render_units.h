#pragma once
// Rendering units: the fill-record streams of a movie's shapes as the render
// callbacks draw them, the walk over their records and commands (bounded by
// the unit and the record), the textures bound to their textured records and
// the character-to-unit map.
#include <cstdint>
#include <vector>

#include "engine/core/vector.h"

struct ZwTexture;

namespace TULM::Vyx {

// What a custom control inside a movie renders or updates with; the fields
// after the two screen positions and the view window are the custom-control
// handler's.
struct CustomControlParms_s {
  std::uint8_t bInitialized = 0;
  std::int32_t controlType = 0;
  void* pEntity = nullptr;
  ZwV3d screenPos1{0.0f, 0.0f, 0.0f};
  ZwV3d screenPos2{0.0f, 0.0f, 0.0f};
  ZwV2d viewWindow{0.0f, 0.0f};
  float angle = 0.0f;
  float radius = 0.0f;
  float scale = 0.0f;
};

// The fill-record bytes of one unit (inside the container, used in place).
struct VyxFillStyles {
  const unsigned char* m_RawData = nullptr;
  std::uint32_t m_Size = 0;
  std::uint32_t m_Position = 0;  // read cursor: start of the current record

  void Initialize(const unsigned char* data, std::uint32_t size);
  void Flush();
};

struct VyxRuFile {
  std::uint32_t vyxId = 0;
  VyxFillStyles m_FillStyle;
};

struct VyxRuInfo {
  VyxRuFile m_ruFile;
  CustomControlParms_s m_custom;
  // The engine textures bound to the unit's records, one per record in
  // record order (null for solid records and textures not found). The
  // records' own texture words stay as the data has them.
  std::vector<ZwTexture*> m_Textures;
};

// One record of a unit: its bytes and length (at least the head, inside the unit).
struct VyxFillRecordView {
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
};

// One drawing command: |n| (2 for a quad), the divisor of its coordinates
// and the first coordinate word (big-endian s16 pairs).
struct VyxFillCommand {
  int count = 0;
  float divisor = 32.0f;
  const unsigned char* coords = nullptr;
};

// The record at *cursor of data[0, size): false at the end of the data or at
// a record whose length is below the head or runs past the end (nothing
// after it is drawn). On success *cursor moves to the next record.
bool VyxNextFillRecord(const unsigned char* data, std::uint32_t size, std::uint32_t* cursor, VyxFillRecordView* out);
// The command at *cursor (a byte offset inside the record, starting at the
// head's end): false at a 0 count, at the record's end, or for a command
// whose coordinates do not fit in the record.
bool VyxNextFillCommand(const VyxFillRecordView& record, std::uint32_t* cursor, VyxFillCommand* out);
// Coordinate i of a command, in stage pixels.
float VyxFillCoordinate(const VyxFillCommand& command, int i);

// True when every record lies inside the data with a length of at least the
// head and every command inside its record up to its end word or the record's
// end; *records receives the number of records.
bool VyxValidateFillStyles(const unsigned char* data, std::uint32_t size, int* records);

// Binds the unit's textured records to engine textures named "%d_%s"
// (texture id, movie name) through lookup; the side vector gets one entry
// per record. Data that does not validate binds nothing.
using VyxTextureLookup = ZwTexture* (*)(void* context, const char* name);
void VyxBindRenderingUnitTextures(VyxRuInfo& unit, const char* movieName, VyxTextureLookup lookup, void* context);

// The units of one movie and the map from character index to unit number
// (-1 where a character has no unit).
struct VyxRuTable {
  std::int32_t numMappings = 0;
  const std::int32_t* mapToRu = nullptr;
  std::int32_t numRuFiles = 0;
  VyxRuInfo* ruInfos = nullptr;
};

// The unit of a character index, or null for an index outside the map or
// without a unit.
VyxRuInfo* VyxLookupRenderingUnit(const VyxRuTable* table, int characterIndex);

}  // namespace TULM::Vyx
