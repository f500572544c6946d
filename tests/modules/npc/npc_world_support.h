/*
 * Lets a test turn a packet into a live NPC with the services around it already up. MakeNPC writes
 * the packet, binds it, creates the entity and then feeds it the same packet, and keeps a SafePtr
 * through which TearDown deletes it. Services come up in SetUp and go down in the reverse order,
 * with the entities gone before any of them closes.
 */
#pragma once
// A world for NPCs made from their packets: the player's world with the
// simulation manager, the groups, targeting, a camera at the origin and the
// people's budget. NPCs made here are deleted at tear-down.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet_format.h"
#include "framework/core/camera_manager.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/group_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/weapons/targeting_manager.h"
#include "../player/player_test_support.h"

namespace npctest {

class NPCWorld : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    // A fatal assertion in the base only returns from the base's own SetUp, so without this check
    // the rest would run on a half-built world.
    if (HasFatalFailure()) return;
    TULM::Modules::RegisterNPCEvents();
    sim = std::make_unique<TULM::Framework::SimManager>(256, 256, &alloc, 2000, 4000);
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 4);
    TULM::Framework::Group::RegisterDefaultGroups();
    targeting = std::make_unique<TULM::Modules::TargetingManager>();
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    TULM::Modules::NPCManager::Open();
    // The info points at members of the fixture rather than locals, so the addresses hold for as
    // long as the camera manager lives.
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    cameras->Update();
  }
  void TearDown() override {
    for (SafePtr<TULM::Modules::NPC>& n : npcs) delete n.Get();
    npcs.clear();
    DestroyPlayers();
    TULM::Modules::NPCManager::Close();
    cameras.reset();
    targeting.reset();
    TULM::Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    sim.reset();
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }

  // An NPC of the kind placed at `at`; `fill` writes its NPC section.
  TULM::Modules::NPC* MakeNPC(ZwV3d at, const std::function<void(quillmoor::writers::ChunkedPacketWriter&)>& fill = {},
                              const char* kind = "NPC") {
    quillmoor::writers::ChunkedPacketWriter w(kind);
    // The last part counts up from 100 with the list, so the first NPC gets 100 and the second
    // 101.
    w.InstanceId(TULM::Common::guid128_t(0x5151, 0, 0, 100 + static_cast<std::uint32_t>(npcs.size())));
    w.Section("CSystemCommands");
    // Identity rotation, with the position in the last row of the matrix.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    if (fill) fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    // Only "CombatNPC" picks the other factory; any other kind changes the packet's name but still
    // gives a plain NPC.
    auto* npc = static_cast<TULM::Modules::NPC*>(
        std::string_view(kind) == "CombatNPC" ? TULM::Modules::CombatNPC::MakeNew(packet) : TULM::Modules::NPC::MakeNew(packet));
    npc->HandleAttributes(packet);
    npcs.emplace_back(npc);
    return npc;
  }

  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<TULM::Modules::TargetingManager> targeting;
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  ZwV3d eye{0.0f, 0.0f, 0.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
  std::vector<SafePtr<TULM::Modules::NPC>> npcs;
};

}  // namespace npctest
