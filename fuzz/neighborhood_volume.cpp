// Fuzz target for the placed neighbourhood volume's packet: the input is
// bound as an attribute packet; a packet that binds makes a volume that
// reads its placement and neighbourhood, joins it on its post-spawn
// message, answers a few points, and leaves it when destroyed.
#include <cstdint>
#include <initializer_list>

#include "packet_fuzz_support.h"
#include "modules/neighborhoods/neighborhood_manager.h"

namespace {

namespace M = TULM::Modules;
using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::OpenLogicOnce();
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    M::NeighborhoodManager hoods(0);
    PXD::CEventId postSpawn;
    PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
    auto* volume = static_cast<M::NeighborhoodVolume*>(M::NeighborhoodVolume::MakeNew(packet));
    volume->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(postSpawn, volume);
    const bool known = volume->m_NeighborhoodIdx >= 0 &&
                       static_cast<unsigned int>(volume->m_NeighborhoodIdx) < M::NeighborhoodManager::kNumNeighborhoods;
    Check(hoods.m_Neighborhoods[known ? volume->m_NeighborhoodIdx : 0].LookupVolume(*volume) == known);
    for (const ZwV3d& p : {ZwV3d{0, 0, 0}, ZwV3d{100, 0, 100}, ZwV3d{-1e30f, 0, 1e30f}}) {
      const M::NeighborhoodType n = hoods.FindNeighborhood(p);
      Check(n == M::NEIGHBORHOOD_NONE || n == volume->m_NeighborhoodIdx);
      hoods.TrackPlayer(p);
    }
    const M::NeighborhoodType index = volume->m_NeighborhoodIdx;
    delete volume;
    if (known) Check(hoods.m_Neighborhoods[index].m_NumVolumes == 0);
    Check(hoods.FindNeighborhood(ZwV3d{100, 0, 100}) == M::NEIGHBORHOOD_NONE);
    PXD::CEventHandler::UnRegisterMsg(postSpawn);
  });
  return 0;
}
