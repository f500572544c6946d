/*
 * Checks occluder tables and keeps run-time copies of their records. Open validates a big-endian
 * table in place; OccluderMgr then copies records of known kinds into native structures, held in a
 * hash table by guid and counted by the table entries that name them. LoadResource binds the
 * bytes, has AddToc check and copy them, then releases them. The list node it returns is the
 * resource's data, which UnloadResource later hands to RemoveToc. CopyOccluder depends on the
 * checks made by Open and does not repeat them.
 */
#include "framework/core/graphics/occluder_mgr.h"

#include <new>

#include "framework/core/graphics/occluder_table_format.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

namespace OccluderTableFormat {

namespace {

// The floats are compared exactly, so a NaN in either corner is refused as well.
bool CheckBoxWords(ImageView& image, const OccluderHeader& h, std::uint32_t entry) {
  if (h.vmin.v[3].get() != h.vmax.v[3].get()) {
    image.Fail("occluder %u: the fourth floats of its box corners differ", entry);
    return false;
  }
  return true;
}

// `count` records of `size` bytes at `offset` from the record at `at`.
bool InRecord(ImageView& image, std::size_t at, std::uint32_t offset, std::size_t count, std::size_t size,
              const char* what, std::uint32_t entry) {
  // Dividing the remaining room by the size avoids the overflow that count times size could cause.
  // In a table of 0x100 bytes, a record at 0x40 with offset 0x20 leaves 160 bytes: ten 16-byte
  // vectors pass, eleven do not. Offset 0 stands for a missing array. Elements whose size is a
  // multiple of 4 need 4-byte alignment, others 2.
  const std::size_t total = image.Size();
  if (offset == 0 || at + offset < at || at + offset > total || count > (total - at - offset) / size ||
      (at + offset) % 2 != 0 || (size % 4 == 0 && (at + offset) % 4 != 0)) {
    image.Fail("occluder %u: %zu %s at record offset 0x%X lie outside the table or are misaligned", entry, count, what,
               offset);
    return false;
  }
  return true;
}

// The checks build on one another: counts and array bounds are settled before any element is read,
// so the loops can index the arrays directly.
bool CheckMesh(ImageView& image, std::size_t at, std::uint32_t entry) {
  if (image.At<MeshRecord>(at) == nullptr) return false;
  const auto* m = reinterpret_cast<const MeshRecord*>(image.Data() + at);
  const std::uint32_t numFaces = m->numFaces, numEdges = m->numEdges, numVerts = m->numVerts;
  if (numVerts > kMaxMeshVerts || numEdges > kMaxMeshEdges) {
    image.Fail("occluder %u: %u vertices and %u edges pass the limits of %u and %u", entry, numVerts, numEdges,
               kMaxMeshVerts, kMaxMeshEdges);
    return false;
  }
  // A count needs its array; an array of nothing may be left out.
  if ((numFaces != 0 && (!InRecord(image, at, m->aFaces, numFaces, sizeof(Face), "faces", entry) ||
                         !InRecord(image, at, m->aFacePlanes, numFaces, sizeof(Vec4), "face planes", entry))) ||
      (numEdges != 0 && !InRecord(image, at, m->aEdges, numEdges, sizeof(Edge), "edges", entry)) ||
      (numVerts != 0 && !InRecord(image, at, m->aVerts, numVerts, sizeof(Vec4), "vertices", entry)))
    return false;
  const unsigned char* rec = image.Data() + at;
  for (std::uint32_t i = 0; i < numEdges; ++i) {
    const Edge& e = reinterpret_cast<const Edge*>(rec + m->aEdges)[i];
    if (e.aVertexIndices[0] >= numVerts || e.aVertexIndices[1] >= numVerts) {
      image.Fail("occluder %u: edge %u names vertex %u or %u of %u", entry, i, unsigned{e.aVertexIndices[0]},
                 unsigned{e.aVertexIndices[1]}, numVerts);
      return false;
    }
  }
  for (std::uint32_t i = 0; i < numVerts; ++i) {
    // A negative zero passes this compare; a NaN does not.
    if (reinterpret_cast<const Vec4*>(rec + m->aVerts)[i].v[3].get() != 0.0f) {
      image.Fail("occluder %u: vertex %u has a fourth component other than 0", entry, i);
      return false;
    }
  }
  for (std::uint32_t i = 0; i < numFaces; ++i) {
    const Face& f = reinterpret_cast<const Face*>(rec + m->aFaces)[i];
    const std::uint32_t n = f.numEdges;
    if (n == 0) continue;
    // The offset of a face's edge records counts from the mesh record, not from the face.
    if (!InRecord(image, at, f.aEdgeRecords, n, sizeof(std::uint16_t), "edge records", entry)) return false;
    const auto* records = reinterpret_cast<const BE<std::uint16_t>*>(rec + f.aEdgeRecords);
    for (std::uint32_t k = 0; k < n; ++k) {
      // Only the bits under kEdgeIndexMask form the edge index. CopyOccluder carries the whole
      // word over, with the other bits as stored.
      if ((records[k].get() & kEdgeIndexMask) >= numEdges) {
        image.Fail("occluder %u: face %u names edge %u of %u", entry, i, static_cast<unsigned>(records[k].get() & kEdgeIndexMask),
                   numEdges);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Nothing is copied: the view points into the image and is of use only while those bytes stay. The
// header, count and base are filled in after the last entry has passed.
bool Open(ImageView& image, View& view) {
  view = View{};
  // Records are read through cast pointers, so the tests for offsets divisible by 4 mean something
  // only if the start is aligned too.
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % 4 != 0) {
    image.Fail("the table does not start on a 4-byte boundary");
    return false;
  }
  const Header* header = image.At<Header>(0);
  if (header == nullptr) return false;
  const std::uint32_t count = header->numOccluders;
  if (count != 0) {
    if (header->aEntries == 0 || header->aEntries % 4 != 0) {
      image.Fail("%u entries at offset 0x%X", count, unsigned{header->aEntries});
      return false;
    }
    view.entries = image.At<Entry>(header->aEntries, count);
    if (view.entries == nullptr) return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = view.entries[i].pOccluder;
    // Each entry needs a whole header in bounds whatever its kind, since the type is read from it.
    // The longer box and mesh records are then tested at their own size.
    if (at == 0 || at % 4 != 0 || image.At<OccluderHeader>(at) == nullptr) {
      image.Fail("occluder %u: no record at offset 0x%X", i, at);
      return false;
    }
    const auto& h = *reinterpret_cast<const OccluderHeader*>(image.Data() + at);
    switch (h.type.get()) {
      case kTypeAABox: break;
      case kTypeOOBox:
        if (image.At<OrientedBoxRecord>(at) == nullptr) return false;
        break;
      case kTypeMesh:
        if (!CheckMesh(image, at, i)) return false;
        break;
      default: continue;  // an unknown kind contributes nothing
    }
    if (!CheckBoxWords(image, h, i)) return false;
  }
  view.header = header;
  view.numOccluders = count;
  view.base = image.Data();
  return true;
}

}  // namespace OccluderTableFormat

namespace Framework::Modules {

namespace {

namespace F = OccluderTableFormat;

KZ::Core::Debug::Channel& Report() { return PXD::CResourceHandler::ReportChannel(); }

const KZ::TagValuePair kAligned16(KZ::kTagAlignment, 16);

KZ::Allocator::IAllocator* GlobalHeap() { return TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe(); }

// The size of the run-time block for a kind, or 0 for a kind that is not copied. FreeOccluder
// calls it again to hand Free the size that was allocated, so a copy's type must not change during
// its life.
std::size_t CopySize(std::uint8_t type) {
  switch (type) {
    case F::kTypeAABox: return sizeof(Occluder);
    case F::kTypeOOBox: return sizeof(OrientedBoxOccluder);
    case F::kTypeMesh: return sizeof(MeshOccluder);
    default: return 0;
  }
}

void ReadVec4(const F::Vec4& in, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = in.v[i].get();
}

// Planes and vertices: 16-byte units from the global heap allocator.
float (*NewVec4Array(const unsigned char* rec, std::uint32_t offset, std::uint32_t count))[4] {
  // Null means either nothing to copy or no memory; CopyOccluder tells the two apart by the count.
  if (offset == 0 || count == 0) return nullptr;
  auto* out = static_cast<float(*)[4]>(GlobalHeap()->Alloc(std::size_t{16} * count, kAligned16));
  if (out == nullptr) return nullptr;
  const auto* in = reinterpret_cast<const F::Vec4*>(rec + offset);
  for (std::uint32_t i = 0; i < count; ++i) ReadVec4(in[i], out[i]);
  return out;
}

// The count has to be the one the array was allocated with, because the size is passed back to the
// heap.
void FreeVec4Array(float (*p)[4], std::uint32_t count) {
  if (p != nullptr) GlobalHeap()->Free(p, std::size_t{16} * count);
}

}  // namespace

// True only for the call that takes the count to 0, which tells the caller to free the occluder.
// One already at 0 gives false, so it is not reported for freeing again.
bool Occluder::Release() {
  if (refCount == 0) return false;
  return --refCount == 0;
}

// Keeps a reference on the allocator for the manager's whole life, since the occluder blocks and
// the scratch block come from it. With a null allocator CopyOccluder makes no copies.
OccluderMgr::OccluderMgr(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_OccluderHashTable(kHashBuckets, nullptr) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType(F::kTypeName, 0, 2);
  if (m_pAllocator != nullptr)
    spMemoryBuffer = static_cast<unsigned char*>(m_pAllocator->Alloc(kHostScratchBytes, kAligned16));
  if (spMemoryBuffer == nullptr) Report().Print("OCC: no scratch block; views get no occlusion frusta\n");
}

// The tables go first, while the hash table and the allocator can still be used, and the
// allocator's reference goes last. The loop ends because RemoveToc unlinks the head it is given.
OccluderMgr::~OccluderMgr() {
  while (OccluderTocListNode* node = m_MasterList.mpHead) RemoveToc(node);
  if (spMemoryBuffer != nullptr) m_pAllocator->Free(spMemoryBuffer, kHostScratchBytes);
  spMemoryBuffer = nullptr;
  m_OccluderHashTable.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Null when the bytes cannot be bound or AddToc refuses the table; in the second case the bytes
// are released all the same.
void* OccluderMgr::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, kAligned16, 0);
  if (data == nullptr) return nullptr;
  OccluderTocListNode* node = AddToc(data, info.m_dataSize);
  // The copies hold everything a view needs: the table's bytes go back at once.
  info.ReleaseResourceData();
  return node;
}

void OccluderMgr::UnloadResource(CResourceUnloadInfo& info) {
  RemoveToc(static_cast<OccluderTocListNode*>(info.m_pData));
}

OccluderTocListNode* OccluderMgr::AddToc(const void* data, std::size_t size) {
  ImageView image(const_cast<void*>(data), size);
  F::View view;
  if (!F::Open(image, view)) {
    Report().Print("OCC: %s; the table is refused\n", image.Error());
    return nullptr;
  }
  auto* node = new (std::nothrow) OccluderTocListNode;
  std::uint32_t* guids = view.numOccluders != 0 ? new (std::nothrow) std::uint32_t[view.numOccluders] : nullptr;
  // Both allocations are tried before either is tested. Deleting a null pointer does nothing, so
  // one cleanup path serves every combination.
  if (node == nullptr || (view.numOccluders != 0 && guids == nullptr)) {
    Report().Print("OCC: no memory for a table of %u occluders\n", view.numOccluders);
    delete node;
    delete[] guids;
    return nullptr;
  }
  node->m_pOccluderToc = node;
  node->numOccluders = view.numOccluders;
  node->guids = guids;
  m_MasterList.InsertAtBack(node);
  ++m_iTotalOccluderTocs;
  // Counts table entries, not distinct copies: two tables naming the same guid add 2.
  m_iGrandTotalOccluders += view.numOccluders;
  for (std::uint32_t i = 0; i < view.numOccluders; ++i) {
    const std::uint32_t guid = view.entries[i].guid;
    guids[i] = guid;
    // Entries with the same guid share the copy made from the first; later records under it are
    // not compared. When two tables name guid 7 the count is 2: removing one table leaves the copy
    // in place, removing the other frees it.
    if (Occluder* copy = m_OccluderHashTable.Lookup(guid)) {
      ++copy->refCount;
      continue;
    }
    if (Occluder* copy = CopyOccluder(view.Record(i))) m_OccluderHashTable.Add(guid, copy);
  }
  return node;
}

// Memory comes from three sources: the block from m_pAllocator, planes and vertices from the
// global heap, and faces, edges and edge records from new[]. FreeOccluder has to return each to
// its own source, so a change here needs its counterpart there.
Occluder* OccluderMgr::CopyOccluder(const void* record) {
  const auto& h = *static_cast<const F::OccluderHeader*>(record);
  const std::size_t size = CopySize(h.type);
  if (size == 0 || m_pAllocator == nullptr) return nullptr;
  void* block = m_pAllocator->Alloc(size, kAligned16);
  if (block == nullptr) {
    Report().Print("OCC: no memory for an occluder copy of %s bytes\n", KZ::Core::Debug::DecimalText(size).c_str());
    return nullptr;
  }
  Occluder* copy = nullptr;
  switch (h.type.get()) {
    case F::kTypeAABox: copy = new (block) Occluder; break;
    case F::kTypeOOBox: {
      auto* box = new (block) OrientedBoxOccluder;
      const auto& r = *static_cast<const F::OrientedBoxRecord*>(record);
      for (int i = 0; i < 4; ++i) ReadVec4(r.xfrm[i], box->oobb.xfrm[i]);
      for (int i = 0; i < 3; ++i) ReadVec4(r.irot[i], box->oobb.irot[i]);
      ReadVec4(r.hsze, box->oobb.hsze);
      copy = box;
      break;
    }
    // Only a mesh gets here, because CopySize has already turned away unknown kinds.
    default: {
      auto* mesh = new (block) MeshOccluder;
      const auto& r = *static_cast<const F::MeshRecord*>(record);
      const auto* rec = static_cast<const unsigned char*>(record);
      mesh->numFaces = r.numFaces;
      mesh->numEdges = r.numEdges;
      mesh->numVerts = r.numVerts;
      // The checks guarantee an array for every count.
      if (mesh->numFaces != 0) {
        // The trailing parentheses zero the faces, so each aEdgeRecords starts null and
        // FreeOccluder can delete them all after a partial copy.
        mesh->aFaces = new (std::nothrow) OccluderFace[mesh->numFaces]();
        mesh->aFacePlanes = NewVec4Array(rec, r.aFacePlanes, mesh->numFaces);
        for (std::uint32_t i = 0; mesh->aFaces != nullptr && i < mesh->numFaces; ++i) {
          const F::Face& f = reinterpret_cast<const F::Face*>(rec + r.aFaces)[i];
          OccluderFace& out = mesh->aFaces[i];
          out.numEdges = f.numEdges;
          if (out.numEdges == 0) continue;
          out.aEdgeRecords = new (std::nothrow) std::uint16_t[out.numEdges];
          if (out.aEdgeRecords == nullptr) continue;
          const auto* records = reinterpret_cast<const BE<std::uint16_t>*>(rec + f.aEdgeRecords);
          for (std::uint32_t k = 0; k < out.numEdges; ++k) out.aEdgeRecords[k] = records[k];
        }
      }
      if (mesh->numEdges != 0) {
        mesh->aEdges = new (std::nothrow) OccluderEdge[mesh->numEdges];
        for (std::uint32_t i = 0; mesh->aEdges != nullptr && i < mesh->numEdges; ++i) {
          const F::Edge& e = reinterpret_cast<const F::Edge*>(rec + r.aEdges)[i];
          mesh->aEdges[i] = OccluderEdge{{e.aVertexIndices[0], e.aVertexIndices[1]}};
        }
      }
      mesh->aVerts = NewVec4Array(rec, r.aVerts, mesh->numVerts);
      // Judges all the allocations at once, which is why the failures above just move on. A null
      // array counts as a failure only where its count is not 0.
      bool whole = (mesh->numFaces == 0 || (mesh->aFaces != nullptr && mesh->aFacePlanes != nullptr)) &&
                   (mesh->numEdges == 0 || mesh->aEdges != nullptr) && (mesh->numVerts == 0 || mesh->aVerts != nullptr);
      for (std::uint32_t i = 0; whole && i < mesh->numFaces; ++i)
        whole = mesh->aFaces[i].numEdges == 0 || mesh->aFaces[i].aEdgeRecords != nullptr;
      copy = mesh;
      if (!whole) {
        Report().Print("OCC: no memory for a mesh occluder's arrays\n");
        // FreeOccluder chooses the block size and the array cleanup by type, and the common fields
        // are filled in only after the switch, so the type has to be set before the call.
        copy->type = F::kTypeMesh;
        FreeOccluder(copy);
        return nullptr;
      }
      break;
    }
  }
  copy->magicNumber = h.magicNumber;
  copy->version = h.version;
  copy->type = h.type;
  copy->bShowContainedObjects = h.bShowContainedObjects;
  copy->bInverted = h.bInverted;
  copy->invertedActiveFaces = h.invertedActiveFaces;
  // Stands for the table entry that caused the copy; AddToc raises it for each further entry with
  // the same guid.
  copy->refCount = 1;
  ReadVec4(h.vmin, copy->aabb.m_min);
  ReadVec4(h.vmax, copy->aabb.m_max);
  return copy;
}

// Runs no destructor, so the arrays are freed by hand. The edge records go before the faces that
// hold their pointers, and the block itself goes last.
void OccluderMgr::FreeOccluder(Occluder* occluder) {
  const std::size_t size = CopySize(occluder->type);
  if (occluder->type == F::kTypeMesh) {
    auto* mesh = static_cast<MeshOccluder*>(occluder);
    if (mesh->aFaces != nullptr) {
      for (std::uint32_t i = 0; i < mesh->numFaces; ++i) delete[] mesh->aFaces[i].aEdgeRecords;
    }
    delete[] mesh->aFaces;
    FreeVec4Array(mesh->aFacePlanes, mesh->numFaces);
    FreeVec4Array(mesh->aVerts, mesh->numVerts);
    delete[] mesh->aEdges;
  }
  m_pAllocator->Free(occluder, size);
}

void OccluderMgr::RemoveToc(OccluderTocListNode* node) {
  // The node is looked up in the list before it is read, so null or a node that is not in the list
  // does nothing.
  if (node == nullptr || m_MasterList.Find(node) < 0) return;
  for (std::uint32_t i = 0; i < node->numOccluders; ++i) {
    Occluder* copy = m_OccluderHashTable.Lookup(node->guids[i]);
    // Guids without a copy are skipped. A guid listed twice in one table was counted twice and is
    // released twice here, so the copy goes no earlier than the second time.
    if (copy == nullptr || !copy->Release()) continue;
    FreeOccluder(copy);
    m_OccluderHashTable.Remove(node->guids[i]);
  }
  m_iGrandTotalOccluders -= node->numOccluders;
  m_MasterList.Remove(node);
  --m_iTotalOccluderTocs;
  delete[] node->guids;
  delete node;
}

// False while the hash table still holds an occluder copy; copies leave it only through RemoveToc.
bool OccluderMgr::GarbageCollect() {
  if (!m_OccluderHashTable.IsEmpty()) return false;
  m_OccluderHashTable.Clear();
  return true;
}

}  // namespace Framework::Modules

}  // namespace TULM
