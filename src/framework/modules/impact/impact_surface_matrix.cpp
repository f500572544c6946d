// "ISM" tables: loading, checking and effect lookups.
#include "framework/modules/impact/impact_surface_matrix.h"

#include <new>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

KZ::Core::Debug::Channel& Channel() { return PXD::CResourceHandler::ReportChannel(); }

std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(KZ::Endian::big_get(p, 2)); }

// The array of count records of `record` bytes at `offset`, inside the image;
// null with `ok` false when it would reach outside. An empty array may have
// offset 0.
const std::uint8_t* Locate(const std::uint8_t* base, std::size_t size, std::uint32_t offset, std::uint32_t count,
                           std::uint32_t record, bool& ok) {
  // With a count of 0 the result may be null or point at the header, and ok is left alone; callers
  // must go by the count before they read through it.
  if (count == 0) return offset <= size ? base + offset : nullptr;
  // The product needs 64 bits: 65535 x 65535 cells of 2 bytes exceed 32 bits and would wrap to a
  // small size that passes the check.
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * record;
  // offset > size is tested before size - offset, so the subtraction cannot wrap. With size 100
  // and offset 28, nine 8-byte records (72 bytes) fit and ten (80) are refused.
  if (offset == 0 || offset < ImpactSurfaceMatrix::kHeaderSize || offset > size || bytes > size - offset) {
    ok = false;
    return nullptr;
  }
  return base + offset;
}

// Lower bound over the half-open range (-1, count) of records sorted by id;
// the record's position when its id matches, else -1.
int Search(std::uint32_t id, const std::uint8_t* entries, std::int32_t count) {
  if (entries == nullptr || count <= 0) return -1;
  int lo = -1;
  int hi = count;
  // Records up to lo have smaller ids and records from hi on do not; -1 and count stand for
  // positions outside the array and are never read, as mid lies strictly between them. For id 20
  // in {10, 20, 30}: mid 1 sets hi to 1, mid 0 sets lo to 0, and the loop ends with hi at the
  // match. Of equal ids the first is found.
  while (lo + 1 != hi) {
    const int mid = (lo + hi) / 2;
    if (Get32(entries + static_cast<std::size_t>(mid) * ImpactSurfaceMatrix::kTypeRecordSize) < id)
      lo = mid;
    else
      hi = mid;
  }
  // hi is still count when every id is smaller, so the bound is tested before the record is read.
  if (hi < count && Get32(entries + static_cast<std::size_t>(hi) * ImpactSurfaceMatrix::kTypeRecordSize) == id)
    return hi;
  return -1;
}

}  // namespace

const guid128_t ImpactSurfaceMatrix::bogusVFXguid{TULM::Common::kClear};

ImpactSurfaceMatrix::ImpactSurfaceMatrix(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_tables(allocator, KZ::TagValuePair{}) {
  // The reference is held until the destructor has freed the id arrays. A null allocator is
  // accepted, but AddTable then refuses tables that list effects.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  // The table key is the hash of the resource's name, so the type keeps names.
  AddHandledResourceType("ISM", 1, 2);
}

ImpactSurfaceMatrix::~ImpactSurfaceMatrix() {
  RemoveHandledResourceType("ISM");
  // Table has no destructor, so each id array has to be freed before Clear drops the entries; the
  // allocator is released after both.
  for (std::uint32_t i = 0; i < m_tables.Size(); ++i) FreeTable(m_tables.mArr[i].mData);
  m_tables.mArr.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool ImpactSurfaceMatrix::Parse(const void* data, std::size_t size, Table& out, const char** error) {
  const char* unused = nullptr;
  // Bound to the caller's pointer or to a local one, so the failure paths can set a reason without
  // testing for null.
  const char*& why = error != nullptr ? *error : unused;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (p == nullptr || size < kHeaderSize) {
    why = "shorter than its header";
    return false;
  }
  if (Get32(p) != kMagic) {
    why = "not an impact surface matrix";
    return false;
  }
  if (static_cast<std::int16_t>(Get16(p + 4)) != kVersion) {
    why = "version is not 2";
    return false;
  }
  Table t;
  t.m_pHeader = p;
  t.m_numImpactTypes = Get16(p + 6);
  t.m_numSurfaceTypes = Get16(p + 8);
  t.m_numVfxGuids = Get16(p + 10);
  // Locate only ever clears this flag, so one test after the four calls covers all the arrays.
  bool ok = true;
  // Widened before multiplying: two 16-bit counts would be promoted to int, which 65535 x 65535
  // overflows, while the product still fits in 32 unsigned bits.
  const std::uint32_t cells = static_cast<std::uint32_t>(t.m_numImpactTypes) * t.m_numSurfaceTypes;
  t.m_pMatrixOfGuidIndices = Locate(p, size, Get32(p + 12), cells, 2, ok);
  // Located for the range check alone; AddTable finds the records again from the header offset and
  // relies on this check.
  const std::uint8_t* vfx = Locate(p, size, Get32(p + 16), t.m_numVfxGuids, kVfxRecordSize, ok);
  t.m_pImpactTypeArray = Locate(p, size, Get32(p + 20), t.m_numImpactTypes, kTypeRecordSize, ok);
  t.m_pSurfaceTypeArray = Locate(p, size, Get32(p + 24), t.m_numSurfaceTypes, kTypeRecordSize, ok);
  if (!ok) {
    why = "an array reaches outside the resource";
    return false;
  }
  (void)vfx;
  // Written only on success, so a refused image leaves the caller's table as it was.
  out = t;
  return true;
}

bool ImpactSurfaceMatrix::AddTable(std::uint32_t key, const void* data, std::uint32_t size) {
  if (m_tables.FindIndex(key) >= 0) {
    Channel().Print("ISM: table 0x%08X is loaded already\n", key);
    return false;
  }
  Table table;
  const char* error = nullptr;
  if (!Parse(data, size, table, &error)) {
    Channel().Print("ISM: table 0x%08X refused: %s\n", key, error);
    return false;
  }
  // A table without effects keeps a null id array; GetVFX never reaches it, since no cell value is
  // below a count of 0.
  if (table.m_numVfxGuids != 0) {
    if (m_pAllocator == nullptr) return false;
    table.m_pVfxGuids =
        static_cast<guid128_t*>(m_pAllocator->Alloc(sizeof(guid128_t) * table.m_numVfxGuids, KZ::TagValuePair{}));
    if (table.m_pVfxGuids == nullptr) return false;
    const std::uint8_t* record = table.m_pHeader + Get32(table.m_pHeader + 16);
    // Each step covers the whole 32-byte record, though only its first 16 bytes, the id, are read.
    // Alloc returns raw memory, hence the placement new.
    for (std::uint32_t i = 0; i < table.m_numVfxGuids; ++i, record += kVfxRecordSize)
      new (&table.m_pVfxGuids[i]) guid128_t(Get32(record), Get32(record + 4), Get32(record + 8), Get32(record + 12));
  }
  // Inserted last, so that no earlier failure leaves a half-filled entry. The copy into the slot
  // hands over the id array; if there is no slot, it must be freed here.
  Table* slot = m_tables.Insert(key);
  if (slot == nullptr) {
    FreeTable(table);
    return false;
  }
  *slot = table;
  return true;
}

// The size given to Free is worked out from m_numVfxGuids, so the count must stay what it was at
// allocation. Clearing the pointer makes a second call do nothing.
void ImpactSurfaceMatrix::FreeTable(Table& table) {
  if (table.m_pVfxGuids != nullptr && m_pAllocator != nullptr)
    m_pAllocator->Free(table.m_pVfxGuids, sizeof(guid128_t) * table.m_numVfxGuids);
  table.m_pVfxGuids = nullptr;
}

// Matches by address, not by key, because unloading passes only the data pointer.
bool ImpactSurfaceMatrix::RemoveTable(const void* data) {
  for (std::uint32_t i = 0; i < m_tables.Size(); ++i) {
    if (m_tables.mArr[i].mData.m_pHeader != data) continue;
    FreeTable(m_tables.mArr[i].mData);
    m_tables.mArr.Delete(i);
    return true;
  }
  return false;
}

void* ImpactSurfaceMatrix::LoadResource(CResourceLoadInfo& info) {
  const std::uint32_t key = GetImpactTypeID(info.m_pName);
  // Tested before binding, so a duplicate name takes no memory. AddTable repeats the key test for
  // those who call it directly.
  if (info.m_dataSize == 0 || m_tables.FindIndex(key) >= 0) {
    Channel().Print("ISM: resource \"%s\" refused: %s\n", info.m_pName != nullptr ? info.m_pName : "",
                    info.m_dataSize == 0 ? "no data" : "a table of that name is loaded");
    return nullptr;
  }
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  // On success the bytes must stay bound, because the table's pointers lead into them.
  if (!AddTable(key, data, info.m_dataSize)) {
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  return data;
}

void ImpactSurfaceMatrix::UnloadResource(CResourceUnloadInfo& info) { RemoveTable(info.m_pData); }

// A null name gives 0, the key that GetVFX takes to mean the first table.
std::uint32_t ImpactSurfaceMatrix::GetImpactTypeID(const char* name) {
  return name != nullptr ? TULM::Common::HashString_SDBM(name) : 0;
}

const ImpactSurfaceMatrix::Table* ImpactSurfaceMatrix::FindTable(std::uint32_t key) const {
  const int index = m_tables.FindIndex(key);
  return index >= 0 ? &m_tables.mArr[static_cast<std::uint32_t>(index)].mData : nullptr;
}

int ImpactSurfaceMatrix::FindImpact(std::uint32_t id, const std::uint8_t* entries, std::int32_t count) {
  return Search(id, entries, count);
}

int ImpactSurfaceMatrix::FindSurface(std::uint32_t id, const std::uint8_t* entries, std::int32_t count) {
  return Search(id, entries, count);
}

std::uint32_t ImpactSurfaceMatrix::FindImpactMatrixIndex(const Table& table, std::uint32_t id) {
  const int i = FindImpact(id, table.m_pImpactTypeArray, table.m_numImpactTypes);
  // A miss returns the row count, one past the last valid row, which the range test in GetVFX
  // turns into no effect. An empty table gives 0 and fails the same test.
  if (i < 0) return table.m_numImpactTypes;
  // The row is stored in the record because records are sorted by id; the position found is not
  // the row.
  return Get32(table.m_pImpactTypeArray + static_cast<std::size_t>(i) * kTypeRecordSize + 4);
}

std::uint32_t ImpactSurfaceMatrix::FindSurfaceMatrixIndex(const Table& table, std::uint32_t id) {
  const int i = FindSurface(id, table.m_pSurfaceTypeArray, table.m_numSurfaceTypes);
  if (i < 0) return table.m_numSurfaceTypes;
  return Get32(table.m_pSurfaceTypeArray + static_cast<std::size_t>(i) * kTypeRecordSize + 4);
}

// Never returns null: each failed step gives the address of bogusVFXguid. Other results point into
// the table's id array and are valid only until that table is removed.
const guid128_t* ImpactSurfaceMatrix::GetVFX(std::uint32_t tableKey, std::uint32_t impactTypeID,
                                             std::uint32_t surfaceTypeID) const {
  if (m_tables.Size() == 0) return &bogusVFXguid;
  const Table* table = tableKey == 0 ? &m_tables.mArr[0].mData : FindTable(tableKey);
  if (table == nullptr) return &bogusVFXguid;
  const std::uint32_t r = FindImpactMatrixIndex(*table, impactTypeID);
  const std::uint32_t c = FindSurfaceMatrixIndex(*table, surfaceTypeID);
  // Catches both unknown types and row or column numbers in the resource that lie outside the
  // matrix, which Parse does not check.
  if (r >= table->m_numImpactTypes || c >= table->m_numSurfaceTypes) return &bogusVFXguid;
  // Cells lie row by row, one row per impact type: with 5 surface types, row 2 and column 1 give
  // cell 11, at byte 22.
  const std::uint32_t at = (c + r * table->m_numSurfaceTypes) & 0xFFFF;
  const std::uint16_t cell = Get16(table->m_pMatrixOfGuidIndices + 2 * static_cast<std::size_t>(at));
  // An index past the effect list names nothing.
  if (cell == kNoEffect || cell >= table->m_numVfxGuids) return &bogusVFXguid;
  return &table->m_pVfxGuids[cell];
}

const guid128_t* ImpactSurfaceMatrix::GetVFX(const char* tableName, std::uint32_t impactTypeID,
                                             std::uint32_t surfaceTypeID) const {
  // Tested here because a null name would hash to 0 and pick the first table instead of none.
  if (tableName == nullptr) return &bogusVFXguid;
  return GetVFX(GetImpactTypeID(tableName), impactTypeID, surfaceTypeID);
}

}  // namespace TULM::Modules
