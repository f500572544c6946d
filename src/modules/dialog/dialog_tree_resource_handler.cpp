/*
 * Turns loaded "DLG" resources into dialog trees and remembers which stream brought each one.
 * LoadResource checks the image and enters the tree with its stream handle in a bounded first-in,
 * first-out cache; GetDialogTree searches that cache, and UnloadResource removes the entry. The
 * cache holds plain pointers and frees no tree.
 */
#include "modules/dialog/dialog_tree_resource_handler.h"

#include "foundation/default_allocator.h"
#include "foundation/image.h"
#include "framework/core/resource_manager.h"
#include "modules/dialog/dialog_tree.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace F = DialogTreeFormat;

DialogTreeResourceHandler::DialogTreeResourceHandler(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_fifoCache(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {
  AddHandledResourceType(F::kTypeName, 0, 2);
  // The reference is held for the handler's lifetime and given back in the destructor.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

DialogTreeResourceHandler::~DialogTreeResourceHandler() {
  m_fifoCache.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* DialogTreeResourceHandler::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{2, 64}, 0);
  if (data == nullptr) {
    ReportChannel().Print("DialogTreeResourceHandler: no memory for a dialog tree of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  ImageView image(data, info.m_dataSize);
  DialogTree* tree = DialogTree::Load(image);
  if (tree == nullptr) {
    ReportChannel().Print("DialogTreeResourceHandler: dialog tree refused: %s\n", image.Error());
    // A refused image is released here, as returning null hands the caller no tree.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  const PXD::ResourceStreamQuery* query = PXD::CResourceManager::GetStreamQuery();
  DialogTreeStreamInfo entry;
  entry.m_pDialogTree = tree;
  // The handle of the stream being dispatched is the key for GetDialogTree; it is 0 when no query
  // is set.
  entry.m_streamHandle =
      query != nullptr && query->GetDispatchStreamHandle != nullptr ? query->GetDispatchStreamHandle() : 0;
  PushOntoCache(entry);
  return tree;
}

// The tree's memory goes with its stream: its entry leaves the cache, so a
// later stream under the same handle never finds it.
void DialogTreeResourceHandler::UnloadResource(CResourceUnloadInfo& info) {
  for (auto it = m_fifoCache.Begin(); it.IsValid();) {
    if (it->m_pDialogTree == info.m_pData) {
      // Erase returns the next entry, so the iterator advances only in the other branch.
      it = m_fifoCache.Erase(it);
    } else {
      ++it;
    }
  }
}

void DialogTreeResourceHandler::PushOntoCache(const DialogTreeStreamInfo& info) {
  // A full cache drops its oldest entry first. That tree stays in memory but can no longer be
  // found by its handle.
  if (m_fifoCache.Size() > kCacheSize - 1) m_fifoCache.pop_front();
  m_fifoCache.Append(info);
}

DialogTree* DialogTreeResourceHandler::GetDialogTree(std::uint32_t streamHandle, const char**) const {
  // The search starts at the oldest entry, so of several trees under one handle the first loaded
  // is returned.
  for (const DialogTreeStreamInfo& entry : m_fifoCache)
    if (entry.m_streamHandle == streamHandle) return entry.m_pDialogTree;
  return nullptr;
}

}  // namespace TULM::Modules
