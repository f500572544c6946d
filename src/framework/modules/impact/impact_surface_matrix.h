#pragma once
// The impact surface matrix: which effect plays when an impact of one type
// hits a surface of another. "ISM" resources are tables of impact types by
// surface types whose cells index a list of effect ids; several tables are
// loaded at once, told apart by the name hash of the resource's name. The
// tables stay in the resource's memory: a lookup is two binary searches over
// the sorted type arrays and one cell read.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

using TULM::Common::guid128_t;

class ImpactSurfaceMatrix : public PXD::CResourceHandler, public Singleton<ImpactSurfaceMatrix> {
 public:
  static constexpr std::uint32_t kMagic = 0x5BA08CAA;
  static constexpr std::int16_t kVersion = 2;
  static constexpr std::uint32_t kHeaderSize = 28;
  static constexpr std::uint32_t kVfxRecordSize = 32;  // 128-bit id, 16-byte name
  static constexpr std::uint32_t kTypeRecordSize = 8;  // id, row or column
  static constexpr std::uint16_t kNoEffect = 0xFFFF;

  // The answer when nothing matches: plays nothing.
  static const guid128_t bogusVFXguid;

  // A loaded table: the resource's bytes (big-endian, used in place) with
  // its four arrays located, and its effect ids read once into native form.
  struct Table {
    const std::uint8_t* m_pHeader = nullptr;
    const std::uint8_t* m_pMatrixOfGuidIndices = nullptr;
    const std::uint8_t* m_pImpactTypeArray = nullptr;
    const std::uint8_t* m_pSurfaceTypeArray = nullptr;
    guid128_t* m_pVfxGuids = nullptr;
    std::uint16_t m_numImpactTypes = 0;
    std::uint16_t m_numSurfaceTypes = 0;
    std::uint16_t m_numVfxGuids = 0;
  };

  explicit ImpactSurfaceMatrix(KZ::Allocator::IAllocator* allocator);
  ~ImpactSurfaceMatrix() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Registers the table of `size` bytes at `data` under `key`; false (with a
  // report) when the key is taken or the bytes are not a whole version-2
  // table. The bytes must outlive the registration.
  bool AddTable(std::uint32_t key, const void* data, std::uint32_t size);
  // Removes the table whose bytes start at `data`; false when none does.
  bool RemoveTable(const void* data);

  const guid128_t* GetVFX(std::uint32_t tableKey, std::uint32_t impactTypeID, std::uint32_t surfaceTypeID) const;
  const guid128_t* GetVFX(const char* tableName, std::uint32_t impactTypeID, std::uint32_t surfaceTypeID) const;
  static std::uint32_t GetImpactTypeID(const char* name);

  static std::uint32_t FindImpactMatrixIndex(const Table& table, std::uint32_t id);
  static std::uint32_t FindSurfaceMatrixIndex(const Table& table, std::uint32_t id);
  // Binary search over `count` records {id, index}: the record's position or -1.
  static int FindImpact(std::uint32_t id, const std::uint8_t* entries, std::int32_t count);
  static int FindSurface(std::uint32_t id, const std::uint8_t* entries, std::int32_t count);

  std::uint32_t GetTableCount() const { return m_tables.Size(); }
  // The registered table of the key, or null.
  const Table* FindTable(std::uint32_t key) const;

  // Checks an image and locates its arrays (no effect ids read). On failure
  // `error` names the reason.
  static bool Parse(const void* data, std::size_t size, Table& out, const char** error);

 private:
  void FreeTable(Table& table);

  KZ::Allocator::IAllocator* m_pAllocator;
  ManagedRegArr<Table, std::uint32_t> m_tables;
};

}  // namespace TULM::Modules
