/*
 * Turns embedded asset chunks in memory streams into resources and takes them apart again as their
 * streams unload. A chunk handler picks a parser, LoadEmbedded checks the header and places the
 * stream at the data, and LoadOrShare either counts a known resource again or lets LoadResource
 * call the type's handler. Each successful load or share adds one lock and one stream list entry.
 * HandleEvents later drops the locks one delay class at a time and destroys a list once its mask
 * is 0. The tables are static but live only as long as the manager object.
 */
#include "framework/core/resource_manager.h"

#include <cstring>

#include "foundation/endian.h"
#include "framework/core/embedded_asset_format.h"
#include "framework/core/stream_handler.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

CResourceManager::ResourceTable* CResourceManager::s_pResources = nullptr;
CResourceManager::StreamListTable* CResourceManager::s_pStreamResHash = nullptr;
// The list that last received a resource, not an owning pointer. AddResourceToStreamList reads its
// handle directly, so it must be cleared when that list is deleted.
StreamResourceList* CResourceManager::s_pPrevResList = nullptr;
// Not owned. The manager's constructor and destructor leave it alone, so a query installed before
// Open stays in force.
const ResourceStreamQuery* CResourceManager::s_pStreamQuery = nullptr;

namespace {

namespace F = EmbeddedAssetFormat;

std::uint32_t Rd32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

guid128_t ReadGuid(const std::uint8_t* p) { return guid128_t(Rd32(p), Rd32(p + 4), Rd32(p + 8), Rd32(p + 12)); }

void Report(const char* what, std::uint32_t chunkType) {
  CResourceHandler::ReportChannel().Print("ResourceManager: embedded asset chunk 0x%X rejected: %s\n", chunkType,
                                          what);
}

// Bounded reader over a header block.
class BlockReader {
 public:
  BlockReader(const std::uint8_t* begin, const std::uint8_t* end) : m_cur(begin), m_end(end) {}
  bool Word(std::uint32_t& out) {
    if (Left() < F::kWordSize) return false;
    out = Rd32(m_cur);
    m_cur += F::kWordSize;
    return true;
  }
  bool Bytes(std::uint32_t n, const std::uint8_t*& out) {
    // Comparing n with the bytes left, before moving the pointer, keeps a huge count from
    // wrapping: with 12 bytes left, n = 0xFFFFFFFF fails and the cursor stays put.
    if (Left() < n) return false;
    out = m_cur;
    m_cur += n;
    return true;
  }
  // A block of n bytes that must hold a terminator; null for n = 0.
  bool Text(std::uint32_t n, const char*& out) {
    const std::uint8_t* p = nullptr;
    if (!Bytes(n, p)) return false;
    if (n == 0) {
      out = nullptr;
      return true;
    }
    // The terminator may come before the end of the block: 8 bytes holding "tree", a zero and
    // padding give "tree", and the cursor still moves by 8.
    if (std::memchr(p, 0, n) == nullptr) return false;
    out = reinterpret_cast<const char*>(p);
    return true;
  }
  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_cur); }

 private:
  const std::uint8_t* m_cur;
  const std::uint8_t* m_end;
};

// The payload of the chunk at a memory stream's position: its bytes and the
// length that is really there. False for a stream that is not in memory.
bool ChunkPayload(const ZwChunkHeaderInfo& header, ZwStream* stream, const std::uint8_t*& payload,
                  std::uint32_t& length) {
  if (stream == nullptr || stream->type != zwSTREAMMEMORY || stream->Type.memory.memBlock == nullptr) return false;
  const ZwStreamMemory& m = stream->Type.memory;
  // A position at or past the end counts as nothing left instead of wrapping. At position 100 of
  // 150 bytes, a chunk claiming 80 gets length 50, which LoadEmbedded then rejects.
  const std::uint32_t remaining = m.position < m.nSize ? m.nSize - m.position : 0;
  payload = m.memBlock + m.position;
  length = header.length < remaining ? header.length : remaining;
  return true;
}

// Moves a memory stream to `offset` bytes past the chunk payload's start.
void SetPosition(ZwStream* stream, const std::uint8_t* payload, std::uint32_t offset) {
  // Counts from the payload's start, not from the current position, so the result is the same
  // however far a handler has read. The stream must be one that ChunkPayload accepted.
  ZwStreamMemory& m = stream->Type.memory;
  m.position = static_cast<std::uint32_t>(payload - m.memBlock) + offset;
}

// What both chunk forms yield once their header block is read.
struct AssetHeader {
  // Points into the stream's buffer; CResource makes its own copy when the name has to outlive the
  // chunk.
  const char* name = nullptr;
  guid128_t id;
  std::uint32_t typeId = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t headerLength = 0;  // H
};

// Reads the long form, in which names carry a length and the type is given by name. Results in out
// count only when it returns true; otherwise error is set.
bool ParseFull(const std::uint8_t* payload, std::uint32_t length, AssetHeader& out, const char*& error) {
  BlockReader r(payload, payload + length);
  if (!r.Word(out.headerLength) || out.headerLength > r.Left()) {
    error = "header length exceeds the chunk";
    return false;
  }
  const std::uint8_t* blockStart = payload + F::kHeaderLengthSize;
  // A second reader confined to the header block, so a wrong field length fails here instead of
  // running on into the asset's data.
  BlockReader b(blockStart, blockStart + out.headerLength);
  std::uint32_t n = 0;
  const std::uint8_t* bytes = nullptr;
  const char* typeName = nullptr;
  std::uint32_t word = 0;
  if (!b.Word(n) || !b.Text(n, out.name)) {
    error = "name does not fit or is not terminated";
    return false;
  }
  if (!b.Bytes(F::kGuidSize, bytes)) {
    error = "header too short for the id";
    return false;
  }
  out.id = ReadGuid(bytes);
  // An asset may go without a name, but not without a type name, because the type id is computed
  // from it.
  if (!b.Word(n) || !b.Text(n, typeName) || typeName == nullptr) {
    error = "type name does not fit or is not terminated";
    return false;
  }
  out.typeId = TULM::Common::HashString_SDBM(typeName);
  // Two length-prefixed blocks and one word are stepped over to reach the data size. The order of
  // the operands matters, as each read moves the cursor.
  if (!b.Word(n) || !b.Bytes(n, bytes) || !b.Word(n) || !b.Bytes(n, bytes) || !b.Word(word) ||
      !b.Word(out.dataSize)) {
    error = "header block too short";
    return false;
  }
  return true;
}

// Reads the short form: the type id is stored directly and the name has no length of its own.
bool ParseCompact(const std::uint8_t* payload, std::uint32_t length, AssetHeader& out, const char*& error) {
  BlockReader r(payload, payload + length);
  if (!r.Word(out.headerLength) || out.headerLength > r.Left()) {
    error = "header length exceeds the chunk";
    return false;
  }
  const std::uint8_t* blockStart = payload + F::kHeaderLengthSize;
  BlockReader b(blockStart, blockStart + out.headerLength);
  const std::uint8_t* bytes = nullptr;
  if (!b.Bytes(F::kGuidSize, bytes) || !b.Word(out.typeId) || !b.Word(out.dataSize)) {
    error = "header block too short";
    return false;
  }
  out.id = ReadGuid(bytes);
  // The name takes whatever is left of the header block, so an asset without a name still needs
  // one zero byte there; an empty rest is rejected.
  if (!b.Text(static_cast<std::uint32_t>(b.Left()), out.name) || out.name == nullptr) {
    error = "name is not terminated inside the header block";
    return false;
  }
  if (out.name[0] == '\0') out.name = nullptr;
  return true;
}

using Parser = bool (*)(const std::uint8_t*, std::uint32_t, AssetHeader&, const char*&);

// Declared ahead because the two chunk handlers call it before its definition.
void LoadEmbedded(const ZwChunkHeaderInfo& header, ZwStream* stream, Parser parse);

}  // namespace

// --- CResource ---

CResource::CResource(const char* name, CResourceTypeInfo* typeInfo, const guid128_t& id)
    : m_pName(nullptr),
      m_typeInfo(typeInfo),
      m_pResData(nullptr),
      m_pStreamData(nullptr),
      m_pStreamDataAllocator(nullptr),
      m_streamDataSize(0),
      m_uiResDataSize(0),
      m_uiLockRefCount(1),
      m_uiListRefCount(0),
      m_guid(id),
      m_pHashNext(nullptr) {
  if (name != nullptr && name[0] != '\0') {
    const std::size_t n = std::strlen(name);
    m_pName = new char[n + 1];
    std::memcpy(m_pName, name, n + 1);
  }
}

CResource::~CResource() {
  delete[] m_pName;
  // The block is freed before the allocator is released, since this may be the last reference to
  // the allocator. Data used in place in the stream's buffer was never adopted and is not touched.
  if (m_pStreamData != nullptr && m_pStreamDataAllocator != nullptr) {
    m_pStreamDataAllocator->Free(m_pStreamData, m_streamDataSize);
    m_pStreamDataAllocator->Release();
  }
}

// Takes over the allocator reference along with the block. Call it at most once per resource: the
// fields are overwritten without freeing what they held.
void CResource::AdoptStreamData(void* data, KZ::Allocator::IAllocator* allocator, std::size_t blockSize) {
  m_pStreamData = data;
  m_pStreamDataAllocator = allocator;
  m_streamDataSize = blockSize;
}

// --- CResourceManager ---

CResourceManager::CResourceManager() {
  // The tables are made before the messages are linked, so that HandleEvents finds them from the
  // first message on.
  s_pResources = new ResourceTable(kResourceBuckets, false);
  s_pStreamResHash = new StreamListTable(kStreamListBuckets, false);
  s_pPrevResList = nullptr;
  RegisterMsg(m_idStreamBeginUnload, "iMsgStreamBeginUnload");
  RegisterMsg(m_idStreamUnloading, "iMsgStreamUnloading");
  LinkMsg(m_idStreamBeginUnload, 0x7FFF);
  LinkMsg(m_idStreamUnloading);
}

CResourceManager::~CResourceManager() {
  UnLinkMsg(m_idStreamBeginUnload);
  UnLinkMsg(m_idStreamUnloading);
  UnRegisterMsg(m_idStreamBeginUnload);
  UnRegisterMsg(m_idStreamUnloading);
  // The manager's own records go; handlers are not called any more.
  for (std::uint32_t i = 0; i < s_pStreamResHash->m_numBins; ++i) {
    while (StreamResourceList* list = s_pStreamResHash->m_binArr[i]) {
      // Removing the list moves the next one to the front of the bucket, which is what ends the
      // loop.
      s_pStreamResHash->Remove(list);
      while (!list->resList.IsEmpty()) {
        CResource* res = list->resList.m_pHead->m_item;
        list->resList.erase_front();
        if (--res->m_uiListRefCount == 0) {
          // A resource with lock count 0 has already left the id table, so only a locked one is
          // removed from it.
          if (res->m_uiLockRefCount > 0) s_pResources->Remove(res);
          delete res;
        }
      }
      delete list;
    }
  }
  delete s_pResources;
  delete s_pStreamResHash;
  s_pResources = nullptr;
  s_pStreamResHash = nullptr;
  s_pPrevResList = nullptr;
}

void CResourceManager::Open() {
  // The new object is not stored here; Close gets it back through GetSingletonPtr. Calling Open
  // again only registers the chunk handlers again.
  if (GetSingletonPtr() == nullptr) new CResourceManager;
  CStreamHandler::RegisterChunkHandler(EmbeddedAssetFormat::kChunkType, LoadEmbeddedAsset);
  CStreamHandler::RegisterChunkHandler(EmbeddedAssetFormat::kCompactChunkType, LoadEmbeddedAssetCompact);
}

void CResourceManager::Close() {
  // Unmaps the chunk only while it still leads to this manager, so a handler registered by someone
  // else later on is kept.
  if (CStreamHandler::FindChunkHandler(EmbeddedAssetFormat::kChunkType) == LoadEmbeddedAsset) {
    CStreamHandler::UnRegisterChunkHandler(EmbeddedAssetFormat::kChunkType);
  }
  if (CStreamHandler::FindChunkHandler(EmbeddedAssetFormat::kCompactChunkType) == LoadEmbeddedAssetCompact) {
    CStreamHandler::UnRegisterChunkHandler(EmbeddedAssetFormat::kCompactChunkType);
  }
  delete GetSingletonPtr();
}

// Keeps the pointer, not a copy, so the struct must outlive its use here. Null uninstalls it.
void CResourceManager::SetStreamQuery(const ResourceStreamQuery* query) { s_pStreamQuery = query; }

void CResourceManager::LoadEmbeddedAsset(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  LoadEmbedded(header, stream, ParseFull);
}

void CResourceManager::LoadEmbeddedAssetCompact(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  LoadEmbedded(header, stream, ParseCompact);
}

namespace {

void LoadEmbedded(const ZwChunkHeaderInfo& header, ZwStream* stream, Parser parse) {
  const std::uint8_t* payload = nullptr;
  std::uint32_t length = 0;
  if (!ChunkPayload(header, stream, payload, length)) {
    Report("not in a memory stream", header.type);
    // Even a rejected chunk is stepped over, so that the stream stands at whatever follows it.
    if (stream != nullptr) ZwStreamSkip(stream, header.length);
    return;
  }
  AssetHeader asset;
  const char* error = nullptr;
  // A cut-off chunk is not parsed at all. Otherwise the subtraction in the size test cannot wrap,
  // because a successful parse has shown that the length word and header block fit: if 60 bytes
  // remain behind them, a data size of 61 is rejected.
  if (length < header.length) {
    error = "chunk longer than the stream";
  } else if (parse(payload, length, asset, error) &&
             asset.dataSize > length - F::kHeaderLengthSize - asset.headerLength) {
    error = "data size exceeds the chunk";
  }
  if (error != nullptr) {
    Report(error, header.type);
    SetPosition(stream, payload, length);
    return;
  }
  SetPosition(stream, payload, F::kHeaderLengthSize + asset.headerLength);
  CResourceManager::LoadOrShare(asset.name, asset.id, asset.typeId, stream, asset.dataSize);
  // The rest of the chunk is skipped whatever the handler read.
  SetPosition(stream, payload, length);
}

}  // namespace

// Keeps lock and list counts in step: sharing raises both, just as a first load ends with both at
// 1. Two streams embedding one shared id leave it at 2 and 2.
void CResourceManager::LoadOrShare(const char* name, const guid128_t& id, std::uint32_t typeId, ZwStream* stream,
                                   std::uint32_t dataSize) {
  if (id.m_data[0] == 0) {
    // Ids whose first word is 0 are shared between streams: one resource, counted once more.
    if (CResource* res = FindResourceById(&id)) {
      // Both counts are 16 bits wide, and one more would wrap to 0 and make a live resource look
      // unloaded. Neither count nor list is changed here, so they still match.
      if (res->m_uiLockRefCount == 0xFFFF || res->m_uiListRefCount == 0xFFFF) {
        CResourceHandler::ReportChannel().Print("ResourceManager: %s embedded too often; not shared again\n",
                                                id.guid_str().c_str());
        return;
      }
      ++res->m_uiLockRefCount;
      AddResourceToStreamList(res);
      return;
    }
  }
  // Reached for a shared id not loaded yet and for ids with a non-zero first word. The latter are
  // not looked up, so embedding one twice makes two resources.
  LoadResource(name, &id, typeId, stream, dataSize);
}

CResource* CResourceManager::LoadResource(const char* name, const guid128_t* id, std::uint32_t typeId,
                                          ZwStream* stream, std::uint32_t dataSize) {
  if (s_pResources == nullptr || id == nullptr) return nullptr;
  CResourceTypeInfo* type = CResourceHandler::FindHandler(typeId);
  if (type == nullptr) {
    CResourceHandler::ReportChannel().Print("ResourceManager: no handler for type 0x%08X of %s; skipped\n", typeId,
                                            name != nullptr ? name : id->guid_str().c_str());
    return nullptr;
  }
  // Created before the handler runs, because the load info points at the name and id stored inside
  // it.
  auto* res = new CResource(type->m_bRequiresNames != 0 ? name : nullptr, type, *id);

  CResourceHandler::CResourceLoadInfo info;
  info.m_pName = res->m_pName;
  info.m_pGUID = &res->m_guid;
  info.m_typeID = type->m_typeID;
  info.m_pTypeName = type->m_pTypeName;
  info.m_pStream = stream;
  info.m_dataSize = dataSize;
  if (s_pStreamQuery != nullptr && s_pStreamQuery->IsDispatchSectionResident != nullptr &&
      s_pStreamQuery->IsDispatchSectionResident()) {
    info.m_flags |= CResourceHandler::CResourceLoadInfo::kFlagResident;
  }

  void* data = type->m_pHandler->LoadResource(info);
  if (data == nullptr) {
    // A copy the handler bound but did not keep goes back to its allocator.
    info.ReleaseResourceData();
    delete res;
    return nullptr;
  }
  res->m_pResData = data;
  res->m_uiResDataSize = dataSize;
  void* block = nullptr;
  KZ::Allocator::IAllocator* allocator = nullptr;
  std::size_t blockSize = 0;
  // False when the handler bound no copy, or took the block over itself; the resource then has no
  // block to free.
  if (info.OrphanData(block, allocator, blockSize)) res->AdoptStreamData(block, allocator, blockSize);

  // Entered only after the handler succeeded, so a shared id whose load failed is not found and
  // the next stream that embeds it tries again.
  s_pResources->CreateEntry(res, TULM::Common::HashGuid(res->m_guid) % s_pResources->m_numBins);
  AddResourceToStreamList(res);
  return res;
}

// Does not touch the counts or the id table; the callers here remove the resource first, so a
// lookup cannot return it during the handler's call. An adopted block stays allocated until the
// resource is deleted. A detached resource has no type and is passed over.
void CResourceManager::UnloadResource(CResource* res) {
  if (res == nullptr || res->m_typeInfo == nullptr) return;
  CResourceHandler::CResourceUnloadInfo info;
  info.m_pGUID = &res->m_guid;
  info.m_typeID = res->m_typeInfo->m_typeID;
  info.m_pTypeName = res->m_typeInfo->m_pTypeName;
  info.m_pData = res->m_pResData;
  res->m_typeInfo->m_pHandler->UnloadResource(info);
  res->m_pResData = nullptr;
}

CResource* CResourceManager::FindResourceById(const guid128_t* id) {
  if (id == nullptr || id->IsZero() || s_pResources == nullptr) return nullptr;
  return s_pResources->FindEntry(*id);
}

void* CResourceManager::FindById(const guid128_t* id) {
  CResource* res = FindResourceById(id);
  return res != nullptr ? res->m_pResData : nullptr;
}

void CResourceManager::AddResourceToStreamList(CResource* res) {
  if (res == nullptr || s_pStreamResHash == nullptr) return;
  std::uint32_t handle = 0;
  if (s_pStreamQuery != nullptr && s_pStreamQuery->GetDispatchStreamHandle != nullptr) {
    handle = s_pStreamQuery->GetDispatchStreamHandle();
  }
  StreamResourceList* list = s_pPrevResList;
  // Only the last-used list is compared, without a search. Resources arriving for streams A, B, A
  // therefore make three lists, two of them with A's handle.
  if (list == nullptr || list->hStream != handle) {
    list = new StreamResourceList;
    list->hStream = handle;
    list->unloadDelayMask = 0;
    list->m_pHashNext = nullptr;
    // HandleEvents walks this same bucket, so both must compute it alike: with 67 buckets, handle
    // 200 goes to bucket 66.
    s_pStreamResHash->CreateEntry(list, handle % s_pStreamResHash->m_numBins);
    s_pPrevResList = list;
  }
  list->resList.Prepend(res);
  ++res->m_uiListRefCount;
  // A type with delay 3 sets bit 3, adding 8 to the mask. Masking with 31 keeps the shift inside
  // the 32-bit word.
  list->unloadDelayMask |= 1u << (res->m_typeInfo->m_unloadDelay & CResourceTypeInfo::kMaxUnloadDelay);
}

// Walks the stream lists and not the id table, because resources already unloaded have left the
// table but still point at the type. The lists' delay bits stay set; their dispatch then finds
// lock count 0 and moves on.
void CResourceManager::DetachType(const CResourceTypeInfo* type) {
  if (type == nullptr || s_pStreamResHash == nullptr) return;
  for (std::uint32_t i = 0; i < s_pStreamResHash->m_numBins; ++i) {
    for (StreamResourceList* list = s_pStreamResHash->m_binArr[i]; list != nullptr; list = list->m_pHashNext) {
      for (auto* node = list->resList.m_pHead; node != nullptr; node = node->m_pNext) {
        CResource* res = node->m_item;
        // A shared resource can turn up several times. After the first visit its type is null, so
        // it is not removed from the table twice.
        if (res->m_typeInfo != type) continue;
        if (res->m_uiLockRefCount > 0) s_pResources->Remove(res);
        res->m_uiLockRefCount = 0;
        res->m_typeInfo = nullptr;
        res->m_pResData = nullptr;
      }
    }
  }
}

void CResourceManager::UnloadResources(std::uint32_t /*hStream*/, StreamResourceList* list, std::uint32_t delay) {
  if (list == nullptr) return;
  for (auto* node = list->resList.m_pHead; node != nullptr; node = node->m_pNext) {
    CResource* res = node->m_item;
    // The lock count is tested first because a detached resource has count 0 and a null type,
    // which must not be read.
    if (res->m_uiLockRefCount == 0 || res->m_typeInfo->m_unloadDelay != delay) continue;
    // Each list entry gives back one lock. With two streams sharing a resource, the first unload
    // takes it from 2 to 1 and it stays usable; the second reaches 0 and calls the handler.
    if (--res->m_uiLockRefCount == 0) {
      s_pResources->Remove(res);
      UnloadResource(res);
    }
  }
}

void CResourceManager::DestroyResources(std::uint32_t /*hStream*/, StreamResourceList* list) {
  if (list == nullptr) return;
  while (!list->resList.IsEmpty()) {
    CResource* res = list->resList.m_pHead->m_item;
    list->resList.erase_front();
    // Another entry, in this list or another, still holds the resource; the last one to go deletes
    // it.
    if (--res->m_uiListRefCount != 0) continue;
    if (res->m_uiLockRefCount != 0) {
      // Still loaded (its unload never came): unload it before it goes.
      res->m_uiLockRefCount = 0;
      s_pResources->Remove(res);
      UnloadResource(res);
    }
    delete res;
  }
  s_pStreamResHash->Remove(list);
  // Without this, the next resource loaded would be compared with, and perhaps added to, a deleted
  // list.
  if (s_pPrevResList == list) s_pPrevResList = nullptr;
  delete list;
}

void CResourceManager::HandleEvents(CMsg& msg) {
  const bool beginUnload = msg.IsMsg(m_idStreamBeginUnload);
  const bool unloading = msg.IsMsg(m_idStreamUnloading);
  if ((!beginUnload && !unloading) || msg.pData == nullptr || s_pStreamQuery == nullptr ||
      s_pStreamResHash == nullptr) {
    return;
  }
  const ResourceStreamQuery& q = *s_pStreamQuery;
  const std::uint32_t handle = q.GetEventStreamHandle(msg.pData);
  StreamResourceList* const head = s_pStreamResHash->m_binArr[handle % s_pStreamResHash->m_numBins];
  bool found = false;
  for (StreamResourceList* l = head; l != nullptr && !found; l = l->m_pHashNext) found = l->hStream == handle;
  // A stream without lists leaves the event as it is, so it is not held up on this manager's
  // account.
  if (!found) return;

  // A stream may own several lists (resources of another stream came in
  // between two of its own): every one of them is unloaded.
  if (beginUnload) {
    // Marked incomplete even if class 0 is the only one, because the lists themselves are
    // destroyed only by the unloading message.
    if (q.GetEventStatus(msg.pData) != kStreamEventStatusBlocked) q.SetEventIncomplete(msg.pData);
    for (StreamResourceList* l = head; l != nullptr; l = l->m_pHashNext) {
      if (l->hStream != handle || (l->unloadDelayMask & 1u) == 0) continue;
      UnloadResources(handle, l, 0);
      l->unloadDelayMask &= ~1u;
    }
    return;
  }

  // Delay classes are bits of a 32-bit mask: later dispatches find none.
  const std::uint32_t d = q.GetEventDispatchCount(msg.pData) % 256;
  bool pending = false;
  StreamResourceList* l = s_pStreamResHash->m_binArr[handle % s_pStreamResHash->m_numBins];
  while (l != nullptr) {
    // Read before DestroyResources can delete the current list.
    StreamResourceList* next = l->m_pHashNext;
    if (l->hStream == handle) {
      // The range test must come first, as shifting a 32-bit value by 32 or more is undefined.
      if (d < 32 && (l->unloadDelayMask & (1u << d)) != 0) {
        UnloadResources(handle, l, d);
        l->unloadDelayMask &= ~(1u << d);
      }
      // Looks at the mask after this dispatch's class is cleared, so the list goes in the same
      // dispatch as its last class. With classes 0 and 3 the mask is 9; the begin message leaves
      // 8, and dispatch 3 leaves 0.
      if (l->unloadDelayMask != 0) {
        pending = true;
      } else {
        DestroyResources(handle, l);
      }
    }
    l = next;
  }
  // One list with classes left is enough to keep the whole stream's unload incomplete, even if its
  // other lists are already gone.
  if (pending) q.SetEventIncomplete(msg.pData);
}

}  // namespace PXD
