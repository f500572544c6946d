#pragma once
// The world index ("WGI" resources): every streamed zone of a world with its
// bounding sphere, kind, radius bias, folder dependencies and sibling ring,
// and every shared folder stream. One big-endian image used in place; its
// stored offsets count from the first byte and become self-relative
// references at the fix-up, which checks the whole image first. Shared by the
// world graph manager (the reader), the writer in
// tools/writers/world_index_writer.h and `qmtool wgi`.
//
// The zone records' flag byte carries two run-time bits that the world graph
// writes in place (0x4, 0x8); the file holds them as 0.
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Modules {

using TULM::Common::guid32_t;

namespace WorldIndexFormat {

inline constexpr const char kResourceType[] = "WGI";
inline constexpr std::uint32_t kMagic = 0x3B004EB9;
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::uint32_t kHeaderSize = 32;
inline constexpr std::uint32_t kFolderRecordSize = 24;
inline constexpr std::uint32_t kZoneRecordSize = 36;
inline constexpr std::uint32_t kPointerSize = 4;

// Zone flag bits.
inline constexpr std::uint8_t kZoneFlagVenueBonus = 0x02;  // from the file
inline constexpr std::uint8_t kZoneFlagInVenue = 0x04;     // run time: reference point inside its venue group
inline constexpr std::uint8_t kZoneFlagWanted = 0x08;      // run time: wanted in this sync pass
inline constexpr std::uint8_t kZoneRunTimeFlags = kZoneFlagInVenue | kZoneFlagWanted;

// Zone kinds (loadType) the code tells apart; other values behave like 0.
inline constexpr std::uint8_t kKindExterior = 0;
inline constexpr std::uint8_t kKindInteriorVenue = 1;
inline constexpr std::uint8_t kKindManualOnly = 2;
inline constexpr std::uint8_t kKindOpenVenue = 3;
inline constexpr std::uint8_t kKindInterior = 4;
inline constexpr std::uint8_t kKindManualInterior = 5;
inline constexpr std::uint8_t kKindLitVenue = 6;

}  // namespace WorldIndexFormat

// A shared folder stream (24 bytes).
struct FolderStreamData {
  // The key the stream manager knows the stream by: words 0 and 1 summed.
  guid32_t GetGuid32() const { return guid32_t(guid[0].get() + guid[1].get()); }
  std::uint32_t NumDeps() const { return nDepStreams; }
  // Dependency i (an entry of the folder pointer table), or null.
  const FolderStreamData* GetDep(std::uint32_t i) const;

  BE<std::uint32_t> guid[4];
  BE<std::uint32_t> nDepStreams;
  ImageRef<ImageRef<FolderStreamData>> depStreamArr;
};
static_assert(sizeof(FolderStreamData) == WorldIndexFormat::kFolderRecordSize);

// A zone stream (36 bytes).
struct ZoneStreamData {
  guid32_t GetGuid32() const { return guid32_t(guid32.get()); }
  ZwV3d GetCenter() const { return ZwV3d{bSphere[0].get(), bSphere[1].get(), bSphere[2].get()}; }
  float GetRadius() const { return bSphere[3].get(); }
  float GetRadiusBias() const { return radiusBias.get(); }
  std::uint32_t NumDeps() const { return nDepStreams; }
  const FolderStreamData* GetDep(std::uint32_t i) const;
  // The next zone of the ring (the zone itself when it has no siblings).
  ZoneStreamData* GetNextSibling() const { return nextSibling.get(); }

  // Kinds 1, 3 and 6.
  bool IsVenue() const;
  // A venue of a kind other than 6, or kind 4 or 5.
  bool LightAsInterior() const;

  BE<std::uint32_t> guid32;
  BE<float> bSphere[4];
  std::uint8_t loadType;
  std::uint8_t flags;
  BE<std::uint16_t> nDepStreams;
  BE<float> radiusBias;
  ImageRef<ImageRef<FolderStreamData>> depStreamArr;
  ImageRef<ZoneStreamData> nextSibling;
};
static_assert(sizeof(ZoneStreamData) == WorldIndexFormat::kZoneRecordSize);

// The header (32 bytes) at the start of the image.
struct WorldGraphIndexData {
  // Checks the whole unconverted image of `size` bytes (magic, version,
  // record arrays and the pointer table inside the image on 4-byte
  // boundaries, finite spheres (radius not negative) and radius biases,
  // dependency ranges inside the pointer table, pointer-table
  // entries on folder records, sibling links on zone records forming closed
  // rings, no 32-bit GUID twice among the zones or among the folders)
  // without changing it. False with a message in `error` otherwise.
  static bool Validate(const void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);
  // Validates, then turns every offset into a reference (0 stays null) and
  // clears the run-time zone bits. Null, the image unchanged, when refused.
  static WorldGraphIndexData* InplaceFixup(void* data, std::size_t size, char* error = nullptr,
                                           std::size_t errorSize = 0);

  std::uint32_t NumFolders() const { return nFolderStreams; }
  std::uint32_t NumZones() const { return nZoneStreams; }
  std::uint32_t NumFolderPtrs() const { return nFolderStreamPtrs; }
  const FolderStreamData* GetFolder(std::uint32_t i) const;
  FolderStreamData* GetFolder(std::uint32_t i);
  const ZoneStreamData* GetZone(std::uint32_t i) const;
  ZoneStreamData* GetZone(std::uint32_t i);

  BE<std::uint32_t> magicNumber;
  BE<std::uint32_t> version;
  ImageRef<FolderStreamData> folderStreamArr;
  BE<std::uint32_t> nFolderStreams;
  ImageRef<ZoneStreamData> zoneStreamArr;
  BE<std::uint32_t> nZoneStreams;
  ImageRef<ImageRef<FolderStreamData>> folderStreamPtrArr;
  BE<std::uint32_t> nFolderStreamPtrs;
};
static_assert(sizeof(WorldGraphIndexData) == WorldIndexFormat::kHeaderSize);

}  // namespace TULM::Modules
