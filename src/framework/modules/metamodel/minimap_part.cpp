/*
 * Instances the clump bound to an object's asset and offers it to the minimap, with the running
 * tick as the retry timer. Activate makes the first attempt; if the map refuses, the part links
 * itself to the tick and HandleEvents repeats the attempt until it succeeds. Deactivation leaves
 * the clump on the map, and the destructor takes it off.
 */
#include "framework/modules/metamodel/minimap_part.h"

#include <new>

#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/graphics/clump_instance.h"
#include "framework/core/logic.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"

namespace TULM::Framework {

using TULM::Modules::HUD::HUDMapElement;

namespace {

// The clump bound to the object's asset when it is a clump resource, or null.
ZpClump* BoundClump(const MM_Object& object) {
  const MM_Asset* asset = object.GetAsset();
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (asset == nullptr || mgr == nullptr || asset->m_typeID != kClumpResourceTypeId) return nullptr;
  return static_cast<ZpClump*>(mgr->GetAssetResourceData(asset));
}

}  // namespace

void* MinimapPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  ZpClump* clump = BoundClump(object);
  if (clump == nullptr) return nullptr;
  return static_cast<MetaModelInstance::Part*>(new (std::nothrow) MinimapPart(object, instance, clump));
}

MinimapPart::MinimapPart(const MM_Object& object, MetaModelInstance& instance, ZpClump* clump)
    : Part(&object, instance) {
  // The floor number may be stored as an integer, a float or a bool. A float is truncated, so 2.7
  // gives floor 2, and a bool gives its byte. Other value types leave the exterior floor.
  if (const MM_Attribute* a = GetAttributeByName(kMinimapFloorId)) {
    std::uint32_t v = TULM::Modules::HUD::MINIMAPFLOOR_EXTERIOR;
    switch (static_cast<std::uint32_t>(a->m_valueType)) {
      case MM_VALUE_TYPE_UINT32: v = a->m_value.GetUInt(); break;
      case MM_VALUE_TYPE_FLOAT: v = static_cast<std::uint32_t>(a->m_value.GetFloat()); break;
      case MM_VALUE_TYPE_BOOL: v = a->m_value.GetU8(); break;
      default: break;
    }
    m_floor = static_cast<MinimapFloor>(v);
  }
  mClumpInstance = new (std::nothrow) PartialInstance::ClumpInstance;
  if (mClumpInstance != nullptr) mClumpInstance->CreateInstance(clump, nullptr);
  ZpClump* instanced = GetClump();
  MetaModelInstance::Client* client = instance.GetClient();
  ZwFrame* parent = client != nullptr ? client->GetFrame() : nullptr;
  if (instanced != nullptr && parent != nullptr && ZpClumpGetFrame(instanced) != nullptr)
    ZwFrameAddChild(parent, ZpClumpGetFrame(instanced));
}

MinimapPart::~MinimapPart() {
  // The map must let go of the clump before the clump is destroyed below, and the removal names
  // the same floor that TryAddClump used.
  if (HUDMapElement* map = HUDMapElement::FindElement(kMapElementName); map != nullptr && GetClump() != nullptr)
    map->RemoveClump(GetClump(), m_floor);
  // Covers a part that is destroyed while it is still retrying.
  UnLinkMsg(PXD::iMsgRunningTick);
  if (mClumpInstance != nullptr) {
    mClumpInstance->Destroy();
    delete mClumpInstance;
    mClumpInstance = nullptr;
  }
}

ZpClump* MinimapPart::GetClump() const { return mClumpInstance != nullptr ? mClumpInstance->GetClump() : nullptr; }

// No separate flag is kept: being linked to the tick is the retry state.
bool MinimapPart::IsRetrying() const { return IsLinked(PXD::iMsgRunningTick); }

// True means that no retry is needed, which includes the case of no map element at all. Activating
// twice does not add the clump twice, because the second call finds it in the floor's list.
bool MinimapPart::TryAddClump() {
  HUDMapElement* map = HUDMapElement::FindElement(kMapElementName);
  if (map == nullptr) return true;  // no map: nothing to wait for
  ZpClump* clump = GetClump();
  // A clump kept on the map from an earlier activation is already there.
  if (clump != nullptr && map->isClumpInList(clump, m_floor)) return true;
  return map->AddClump(clump, m_floor);
}

void MinimapPart::Activate() {
  if (!TryAddClump()) LinkMsgOnce(PXD::iMsgRunningTick);
}

void MinimapPart::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick)) return;
  // A refused attempt keeps the link, so the next tick tries again.
  if (TryAddClump()) UnLinkMsg(PXD::iMsgRunningTick);
}

}  // namespace TULM::Framework
