// Fuzz target for the placed render classes' sections: the input is bound as
// a packet and read as a zone world, a zone render object and a skybox, as
// the class factory reads them. Whatever the sections hold, every fog type
// stays within 0..5, the zone-mesh table holds no more than it was made
// with, and the objects are destroyed with nothing left registered.
#include <cstdint>
#include <memory>

#include "packet_fuzz_support.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_world.h"

namespace {

using TULM::Modules::SkyboxRender;
using TULM::Modules::ZoneRender;
using TULM::Modules::ZoneWorld;

using qmfuzz::Check;

template <typename T>
std::unique_ptr<T> Make(const PXD::CAttributePacket& packet) {
  std::unique_ptr<T> object(static_cast<T*>(T::MakeNew(packet)));
  object->HandleAttributes(packet);
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    std::unique_ptr<ZoneWorld> world = Make<ZoneWorld>(packet);
    world->HandleAttributes(packet);  // a second reading keeps the table it made
    for (const auto& set : world->mFogSettings) Check(set.m_eFogType >= 0 && set.m_eFogType <= 5);
    std::unique_ptr<ZoneRender> zone = Make<ZoneRender>(packet);
    std::unique_ptr<SkyboxRender> sky = Make<SkyboxRender>(packet);
    Check(world->m_iZoneMeshCount == 0);  // no resource: nothing registered
    for (ZoneRender* extra : {zone.get(), zone.get()}) world->AddZoneMesh(extra);
    world->AddZoneMesh(sky.get());
    Check(world->m_iZoneMeshCount <= 2);
    world->LinkZoneMeshLods();
    world->RemoveZoneMesh(zone.get());
    world->RemoveZoneMesh(sky.get());
    Check(world->m_iZoneMeshCount == 0);
    (void)sky->GetSortKey();
    zone->Update(0.0f);
    Check(zone->m_AlphaVal >= 0 && zone->m_AlphaVal <= 255);
  });
  return 0;
}
