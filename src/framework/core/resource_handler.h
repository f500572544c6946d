#pragma once
// Resource handlers: one object per kind of asset (textures, models, HUD
// layouts, sound banks, ...), registered under the short type names it
// handles. The resource manager hands each embedded asset to the handler of
// its type through a load info and gives the handler's run-time data back
// through an unload info when the asset's streams unload.
//
// Every handled type lives in one static table keyed by the name hash of its
// type name (79 buckets, created on first use). Main thread only.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "platform/allocator/allocator.h"

struct ZwStream;

namespace KZ::Core::Debug {
class Channel;
}

namespace PXD {

using TULM::Common::guid128_t;

class CResourceHandler;

// One handled type name.
struct CResourceTypeInfo {
  // Delay classes are the bits of a 32-bit mask.
  static constexpr std::uint8_t kMaxUnloadDelay = 31;

  CResourceHandler* m_pHandler;
  const char* m_pTypeName;  // the handler's own copy
  std::uint32_t m_typeID;   // name hash of m_pTypeName
  std::uint8_t m_bRequiresNames;
  std::uint8_t m_unloadDelay;  // 0-31
  CResourceTypeInfo* m_pNextHandledTypeInfo;
  CResourceTypeInfo* m_pHashNext;
};

class CResourceHandler {
 public:
  // Buckets of the type table (bucket = type id mod 79).
  static constexpr std::uint32_t kTypeTableBuckets = 79;

  // What LoadResource receives for one asset.
  class CResourceLoadInfo {
   public:
    // Bit 0 of m_flags: the section's data stays resident, so the asset may be used in place.
    static constexpr std::uint32_t kFlagResident = 0x1;

    CResourceLoadInfo() = default;
    // Does not free a remembered block: the resource adopts it, or the caller releases it.
    ~CResourceLoadInfo() = default;
    CResourceLoadInfo(const CResourceLoadInfo&) = delete;
    CResourceLoadInfo& operator=(const CResourceLoadInfo&) = delete;

    // The asset's bytes. Resident data in a memory stream: the address in the
    // stream's buffer (headerSize unused). Otherwise a block of headerSize +
    // m_dataSize bytes from the allocator (the global heap when null) with the
    // tags, a reference taken on the allocator, the asset copied behind the
    // first headerSize bytes; the block is remembered and the address of the
    // copy returned. Null when no block can be had or the stream runs short.
    void* BindResourceData(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags, int headerSize);
    // The asset's address in the stream's buffer; null for a stream that is not in memory
    // or whose buffer holds fewer than m_dataSize bytes from its position.
    void* GetRawStreamData() const;
    // Hands the remembered block (its start) and its allocator to the caller
    // and forgets them; false when there is none.
    bool OrphanData(void*& data, KZ::Allocator::IAllocator*& allocator);
    // Like OrphanData, also giving the block's size in bytes.
    bool OrphanData(void*& data, KZ::Allocator::IAllocator*& allocator, std::size_t& blockSize);
    // Frees the remembered block and releases the allocator.
    void ReleaseResourceData();
    // Forgets the remembered block.
    void OrphanResourceData();
    bool HoldsData() const { return m_pData != nullptr; }

    const char* m_pName = nullptr;  // null unless the type requires names
    const guid128_t* m_pGUID = nullptr;
    std::uint32_t m_typeID = 0;
    const char* m_pTypeName = nullptr;
    ZwStream* m_pStream = nullptr;  // positioned at the asset's first byte
    std::uint32_t m_dataSize = 0;
    KZ::Allocator::IAllocator* m_pAllocator = nullptr;
    void* m_pData = nullptr;  // start of the block BindResourceData copied into
    std::uint32_t m_flags = 0;

   private:
    std::size_t m_blockSize = 0;
  };

  // What UnloadResource receives.
  class CResourceUnloadInfo {
   public:
    const guid128_t* m_pGUID = nullptr;
    std::uint32_t m_typeID = 0;
    const char* m_pTypeName = nullptr;
    void* m_pData = nullptr;  // what LoadResource returned
  };

  CResourceHandler();
  // Removes and deletes every type the handler still handles.
  virtual ~CResourceHandler();
  CResourceHandler(const CResourceHandler&) = delete;
  CResourceHandler& operator=(const CResourceHandler&) = delete;

  // The run-time data built from the asset, or null when it cannot be used.
  virtual void* LoadResource(CResourceLoadInfo& info) = 0;
  virtual void UnloadResource(CResourceUnloadInfo& info) = 0;

  // Registers typeName (non-empty) for this handler under its name hash, at
  // the front of the handler's list. A delay above 31 is taken as 31.
  // Returns the new type info, null for an empty name.
  CResourceTypeInfo* AddHandledResourceType(const char* typeName, int requiresNames, std::uint8_t unloadDelay);
  // Removes this handler's type whose name equals typeName ignoring case.
  // Returns whether one was removed.
  bool RemoveHandledResourceType(const char* typeName);

  // The type info registered for the id (the newest, if several), or null.
  static CResourceTypeInfo* FindHandler(std::uint32_t typeId);

  // Where resource problems are reported (a channel named "Resource").
  static KZ::Core::Debug::Channel& ReportChannel();

  CResourceTypeInfo* m_pHandledTypeList;
};

}  // namespace PXD
