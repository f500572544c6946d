/*
 * Loads and unloads effect sequences as resources and connects the placed foggers to the effects
 * library. While the manager exists it is registered for the sequence resource type and its fogger
 * hook is installed; the destructor undoes both. A load binds the raw data, lets
 * VFXManager::LoadInit turn it into a sequencer init and returns that init as the resource, which
 * is the pointer UnloadResource later receives.
 */
#include "framework/modules/vfx/vfx_data_manager.h"

#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/core/vfx_sequence_format.h"
#include "framework/modules/vfx/vfx_behaviours.h"

namespace TULM::Framework::VFX {
namespace {

void OfferFoggers(ZwCamera* camera, const float (&p)[4]) {
  TULM::Modules::VFX::Fogger::AddAllEffects(camera, ZwV3d{p[0], p[1], p[2]});
}

}  // namespace

VFXDataManager::VFXDataManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  // The reference is held until the destructor, because LoadResource binds data with this
  // allocator.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType(TULM::Fulgor::VFXSequenceFormat::kResourceType, 0, 0);
  TULM::Fulgor::SFX_SetFoggerHook(&OfferFoggers);
}

VFXDataManager::~VFXDataManager() {
  TULM::Fulgor::SFX_SetFoggerHook(nullptr);
  RemoveHandledResourceType(TULM::Fulgor::VFXSequenceFormat::kResourceType);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* VFXDataManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(
      m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, TULM::Fulgor::VFXSequenceFormat::kAlignment}, 0);
  if (data == nullptr) return nullptr;
  TULM::Fulgor::TSFXSequencerInit* init = TULM::Fulgor::VFXManager::LoadInit(data, info.m_dataSize, info.m_pGUID);
  if (init == nullptr) {
    // A refused image is still bound to the load info, so it is released here before the load
    // fails.
    info.ReleaseResourceData();
    return nullptr;
  }
  void* block = nullptr;
  KZ::Allocator::IAllocator* owner = nullptr;
  // When the load info gives up the block, the init records it together with its allocator, so the
  // memory can still be traced to its owner after the load.
  if (info.OrphanData(block, owner)) {
    init->pBlock = block;
    init->pBlockAllocator = owner;
  }
  TULM::Fulgor::VFXReportChannel().Print("VFX: sequence %s registered (%d events)\n",
                                          init->guid.guid_str().c_str(), init->iNumEvents);
  return init;
}

void VFXDataManager::UnloadResource(CResourceUnloadInfo& info) {
  auto* init = static_cast<TULM::Fulgor::TSFXSequencerInit*>(info.m_pData);
  if (init == nullptr) return;
  TULM::Fulgor::VFXReportChannel().Print("VFX: sequence %s unloaded\n", init->guid.guid_str().c_str());
  TULM::Fulgor::VFXManager::UnloadInit(init);
}

}  // namespace TULM::Framework::VFX
