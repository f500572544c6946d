/*
 * Turns packed physics data into live objects and moves some of them in and out of the physics
 * world. Loading strips an optional prefix, unpacks the bytes and wraps the result in a header
 * that keeps the objects alive; unloading deletes that header. Resources of the add-to-world type
 * also have their own bodies put into the manager's world on load and taken out on unload. Each
 * such body gets a CollidableInfo record in m_collidableInfoArr, which must live as long as the
 * body's filter info refers to it.
 */
#include "physics/havok_resource.h"

#include <algorithm>
#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "physics/collidable_info.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Havok {

namespace {

// Null when the packet names no resource of the type; otherwise whatever data pointer that
// resource holds, which may itself be null.
HavokResourceHeader* FirstOfType(const PXD::CAttributePacket& packet, std::uint32_t typeId) {
  PXD::CResource* resource = PXD::CSystemCommands::FindFirstResourceOfType(packet, typeId);
  return resource != nullptr ? static_cast<HavokResourceHeader*>(resource->m_pResData) : nullptr;
}

// Null while no manager exists, so callers check the result before each use.
hkWorld* World() {
  HavokManager* manager = HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// HavokResourceHeader

HavokResourceHeader::HavokResourceHeader(hkReferencedObject* data, KZPhysicsSystem* system)
    : mp_AllocatedData(data), mp_PhysicsSystem(system) {
  // Only the data block is referenced. The system is a plain pointer to an object unpacked with
  // that block, so it is valid just as long as this reference is held.
  if (mp_AllocatedData != nullptr) mp_AllocatedData->addReference();
}

HavokResourceHeader::~HavokResourceHeader() {
  if (mp_AllocatedData != nullptr) mp_AllocatedData->removeReference();
}

// Hashes and bodies are parallel lists: hash i belongs to body i. The search stops at the shorter
// one, so 5 hashes with 3 bodies check only the first 3. Of duplicate hashes the first wins.
hkRigidBody* HavokResourceHeader::GetOriginalObject(unsigned int hash) const {
  if (mp_PhysicsSystem == nullptr) return nullptr;
  const std::vector<std::uint32_t>& hashes = mp_PhysicsSystem->m_hashValues;
  const auto n = std::min<std::size_t>(hashes.size(), static_cast<std::size_t>(mp_PhysicsSystem->GetNumRigidBodies()));
  for (std::size_t i = 0; i < n; ++i) {
    if (hashes[i] == hash) return mp_PhysicsSystem->GetRigidBody(static_cast<int>(i));
  }
  return nullptr;
}

hkRigidBody* HavokResourceHeader::GetCloneOfObject(unsigned int hash) const {
  const hkRigidBody* body = GetOriginalObject(hash);
  // The clone is a new object that the caller has to release; the original stays with the
  // resource.
  return body != nullptr ? body->clone() : nullptr;
}

// Compares addresses, so a clone is not recognised and gives 0, the same value as an unknown body
// or a header without a system.
unsigned int HavokResourceHeader::GetHashOfObject(const void* body) const {
  if (mp_PhysicsSystem == nullptr) return 0;
  const auto n = std::min<std::size_t>(mp_PhysicsSystem->m_hashValues.size(),
                                       static_cast<std::size_t>(mp_PhysicsSystem->GetNumRigidBodies()));
  for (std::size_t i = 0; i < n; ++i) {
    if (mp_PhysicsSystem->GetRigidBody(static_cast<int>(i)) == body) return mp_PhysicsSystem->m_hashValues[i];
  }
  return 0;
}

// ---------------------------------------------------------------------------
// HavokResource

HavokResource::HavokResource(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  KZPhysicsSystem::RegisterTypes();
  AddHandledResourceType("HKO", 0, kUnloadDelay);
  AddHandledResourceType("HKT", 0, kUnloadDelay);
  AddHandledResourceType("HKA", 0, kUnloadDelay);
}

HavokResource::~HavokResource() {
  // Deletes the records of resources that were not unloaded one by one.
  for (CollidableInfo* info : m_collidableInfoArr) delete info;
  m_collidableInfoArr.clear();
}

HavokResourceHeader* HavokResource::CheckAndReadHavokData(const void* data, std::uint32_t size,
                                                          HavokDataFormat format) {
  // Registered here as well as in the constructor, so that the data can be read without a handler
  // object.
  KZPhysicsSystem::RegisterTypes();
  auto* bytes = static_cast<const std::uint8_t*>(data);
  if (bytes == nullptr) return nullptr;
  // The prefix: "Hkx" and the length of the prefix, counted from the first byte.
  if (format == HAVOK_DATA_FORMAT_BINARY && size >= 4 && bytes[0] == kPrefix[0] && bytes[1] == kPrefix[1] &&
      bytes[2] == kPrefix[2]) {
    // The length includes the four bytes just tested: with a length of 16 and a size of 100, the
    // reader gets 84 bytes starting at byte 16. Data without the prefix goes to the reader whole.
    const std::uint32_t length = bytes[3];
    // A length beyond the size would make the unsigned subtraction below wrap round to a huge
    // size.
    if (length > size) {
      PXD::CResourceHandler::ReportChannel().Print(
          "Physics: resource refused: prefix length %u past its %u bytes\n", length, size);
      return nullptr;
    }
    bytes += length;
    size -= length;
  }
  hkBinaryPackfileReader reader;
  if (reader.loadEntireFileInplace(bytes, size) != HK_SUCCESS) {
    PXD::CResourceHandler::ReportChannel().Print("Physics: resource refused: %s\n", reader.getError());
    return nullptr;
  }
  // The reader hands out an untyped pointer, and only if the root has the named class; the casts
  // rest on that check. They go through hkPhysicsSystem first and then down to the derived type.
  auto* system = static_cast<KZPhysicsSystem*>(static_cast<hkPhysicsSystem*>(reader.getContents("KZPhysicsSystem")));
  if (system == nullptr) {
    PXD::CResourceHandler::ReportChannel().Print("Physics: resource refused: its root is a %s, not a KZPhysicsSystem\n",
                                                 reader.getContentsClassName());
    return nullptr;
  }
  // The header takes its own reference while the reader still exists, so the objects outlive the
  // reader's destruction on return.
  return new (std::nothrow) HavokResourceHeader(reader.getAllocatedData(), system);
}

void* HavokResource::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  // A refused resource gives a null header, but its bytes are still released below.
  HavokResourceHeader* header = CheckAndReadHavokData(data, info.m_dataSize);
  // The objects were built from the bytes, which are not needed any more.
  if (info.HoldsData()) info.ReleaseResourceData();
  if (header != nullptr && info.m_typeID == kTypeIdAddToWorld) {
    // The first word of the GUID marks the bodies with the resource they came from; without a GUID
    // the mark is 0.
    const Common::guid32_t streamId(info.m_pGUID != nullptr ? info.m_pGUID->m_data[0] : 0u);
    AddPhysicsSystemToWorld(header, true, LAYER_WORLD, streamId);
  }
  return header;
}

void HavokResource::UnloadResource(CResourceUnloadInfo& info) {
  auto* header = static_cast<HavokResourceHeader*>(info.m_pData);
  if (header == nullptr) return;
  // The bodies leave the world before the header is deleted, because the removal walks the
  // header's system and deleting the header may free it.
  if (info.m_typeID == kTypeIdAddToWorld) RemovePhysicsSystemFromWorld(header);
  delete header;
}

HavokResourceHeader* HavokResource::GetFirstHavokOrdinaryResource(const PXD::CAttributePacket& packet) {
  return FirstOfType(packet, kTypeIdOrdinary);
}

HavokResourceHeader* HavokResource::GetFirstHavokTerrainResource(const PXD::CAttributePacket& packet) {
  return FirstOfType(packet, kTypeIdTerrain);
}

// Puts the resource's own bodies into the world, not clones. Without a world or a system nothing
// happens, and LoadResource still returns its header.
void HavokResource::AddPhysicsSystemToWorld(const HavokResourceHeader* header, hkBool overrideLayer,
                                            unsigned int layer, Common::guid32_t streamId) {
  hkWorld* world = World();
  const KZPhysicsSystem* system = header != nullptr ? header->GetPhysicsSystem() : nullptr;
  if (world == nullptr || system == nullptr) return;
  for (int i = 0; i < system->getNumRigidBodies(); ++i) {
    hkRigidBody* body = system->getRigidBody(i);
    // Each record is allocated separately, so its address stays the same when the array of
    // pointers grows.
    auto* info = new CollidableInfo;
    m_collidableInfoArr.push_back(info);
    info->SetupFromResource(body, body, header, nullptr, LAYER_WORLD, 0xFFFFFFFFu);
    body->editProperty(kPropertyStreamId, hkPropertyValue(hkUint64{streamId.m_data}));
    // Comes after SetupFromResource, so the given layer replaces the filter value that the setup
    // left in the record.
    if (overrideLayer) info->m_detailedFilterInfo.m_simpleFilterInfo = CalcFilterInfo(layer, 31, 0);
    // Set before the body is added, so the filter already sees the right layer when the world
    // first pairs it with others.
    body->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(info));
    world->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  }
  // Phantoms enter as they are, without a record, stream mark or layer override.
  for (int i = 0; i < system->getNumPhantoms(); ++i) world->addPhantom(system->getPhantom(i));
}

void HavokResource::RemovePhysicsSystemFromWorld(const HavokResourceHeader* header) {
  const KZPhysicsSystem* system = header != nullptr ? header->GetPhysicsSystem() : nullptr;
  if (system == nullptr) return;
  hkWorld* world = World();
  for (int i = 0; i < system->getNumRigidBodies(); ++i) {
    hkRigidBody* body = system->getRigidBody(i);
    // A body that is not in the manager's world is left alone here, but its record is still looked
    // for below.
    if (world != nullptr && body->getWorld() == world) world->removeEntity(body);
    // Records go with their bodies even when the world has gone first, so
    // none is left naming a body of an unloaded resource.
    auto found = std::find_if(m_collidableInfoArr.begin(), m_collidableInfoArr.end(),
                              [body](const CollidableInfo* info) { return info->m_havokObject == body; });
    if (found == m_collidableInfoArr.end()) continue;
    // The filter info was made from the record, so it is cleared before the record is deleted and
    // the body keeps no link to it.
    body->getCollidableRw()->setCollisionFilterInfo(0);
    delete *found;
    m_collidableInfoArr.erase(found);
  }
  // The check waits until here because the records above must be dropped even without a world,
  // while phantoms have nothing else to clean up.
  if (world == nullptr) return;
  for (int i = 0; i < system->getNumPhantoms(); ++i) {
    hkPhantom* phantom = system->getPhantom(i);
    if (phantom->getWorld() == world) world->removePhantom(phantom);
  }
}

}  // namespace TULM::Havok
