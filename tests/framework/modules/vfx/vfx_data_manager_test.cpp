// The "VFX" resource handler: a sequence arriving resident or copied is
// patched and registered under the resource's id, a damaged one is refused
// and registers nothing, and unloading deregisters it.
#include "framework/modules/vfx/vfx_data_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/stream.h"
#include "foundation/hash.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using TULM::Framework::VFX::VFXDataManager;
namespace W = quillmoor::writers;

// Feeds written sequence bytes to the resource handler as a memory stream and checks what the
// effect registry then finds. Load wraps the caller's bytes without copying them, so a resident
// sequence stays in the caller's vector. That vector therefore has to outlive the registration,
// until UnloadResource.
void* Load(VFXDataManager& manager, std::vector<std::uint8_t>& bytes, const TULM::Common::guid128_t& id,
           bool resident) {
  ZwStream s{};
  s.type = zwSTREAMMEMORY;
  s.accessType = zwSTREAMREAD;
  s.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
  s.Type.memory.memBlock = bytes.data();
  PXD::CResourceHandler::CResourceLoadInfo info;
  info.m_pStream = &s;
  info.m_pGUID = &id;
  info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
  info.m_flags = resident ? PXD::CResourceHandler::CResourceLoadInfo::kFlagResident : 0u;
  return manager.LoadResource(info);
}

TEST(VFXDataManager, SequencesRegisterUnderTheirIdAndDamagedOnesAreRefused) {
  VFXDataManager manager(nullptr);
  ASSERT_NE(PXD::CResourceHandler::FindHandler(TULM::Common::HashString_SDBM("VFX")), nullptr);
  // One light event is enough for a whole sequence; both passes and the damaged case are written
  // from this description.
  W::VFXSequenceDesc desc;
  desc.name = "lamp_glow";
  W::VFXEventDesc e;
  e.typeCode = W::VFXTypeCode(".lit");
  e.version = 2;
  desc.events = {e};
  for (bool resident : {true, false}) {
    std::vector<std::uint8_t> bytes = W::WriteVFXSequence(desc);
    // Written afresh for each pass, because the resident load patches these bytes in place.
    TULM::Common::guid128_t id{};
    id.m_data[0] = resident ? 0x11u : 0x12u;
    void* data = Load(manager, bytes, id, resident);
    ASSERT_NE(data, nullptr) << resident;
    auto* init = static_cast<TULM::Fulgor::TSFXSequencerInit*>(data);
    EXPECT_EQ(TULM::Fulgor::VFXManager::FindInitByGuid(TULM::Fulgor::VFXGUID(id)), init);
    EXPECT_EQ(TULM::Fulgor::VFXManager::FindInitByName(TULM::Fulgor::VFXName("lamp_glow")), init);
    EXPECT_EQ(static_cast<void*>(init->pImage) == static_cast<void*>(bytes.data()), resident)
        << "resident data is patched where it lies, other data in a block of its own";
    PXD::CResourceHandler::CResourceUnloadInfo unload;
    unload.m_pData = data;
    // Unloaded before the pass ends, while bytes still exists: the resident sequence lies inside
    // it.
    manager.UnloadResource(unload);
    EXPECT_EQ(TULM::Fulgor::VFXManager::FindInitByGuid(TULM::Fulgor::VFXGUID(id)), nullptr);
  }
  std::vector<std::uint8_t> cut = W::WriteVFXSequence(desc);
  // Stream size and data size both come from the vector, so the handler is told of 40 bytes and
  // has to notice that the sequence is incomplete.
  cut.resize(40);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0x13;
  EXPECT_EQ(Load(manager, cut, id, false), nullptr);
  EXPECT_EQ(TULM::Fulgor::VFXManager::FindInitByGuid(TULM::Fulgor::VFXGUID(id)), nullptr);
  // Zero covers all three loads: both good ones were taken out again and the cut one left nothing
  // behind.
  EXPECT_EQ(TULM::Fulgor::VFXManager::GetNumRegistered(), 0);
}

}  // namespace
