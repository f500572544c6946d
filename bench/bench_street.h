#pragma once
// What the street benchmarks share: packets kept with their views, placed
// people, the ground under a square of the street, and the level's passes
// over its NPCs for one frame.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace bench_street {

// A packet image kept with its view.
struct Packet {
  explicit Packet(std::vector<std::uint8_t> b) : bytes(std::move(b)) { view.Bind(bytes.data(), bytes.size()); }
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket view;
};

// A person of class `kind` standing at `at`, instance id (idWord, 0, 0,
// 1 + n), with an empty NPC section, kept out of the level's table.
inline std::vector<std::uint8_t> PersonPacket(const char* kind, std::uint32_t idWord, int n, const ZwV3d& at) {
  quillmoor::writers::ChunkedPacketWriter w(kind);
  w.InstanceId(TULM::Common::guid128_t(idWord, 0, 0, 1 + static_cast<std::uint32_t>(n)));
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
  w.Section("NPC");
  std::vector<std::uint8_t> bytes = w.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
  return bytes;
}

// A fixed ground box whose top is y 0, reaching `half` either side of its
// centre, with its corner 10 m beyond the origin.
inline void AddGround(TULM::Havok::HavokManager& physics, float half) {
  auto* shape = new hkBoxShape(hkVector4(half, 0.5f, half));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position.set(half - 10.0f, -0.5f, half - 10.0f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
  auto* body = new hkRigidBody(info);
  shape->removeReference();
  physics.mp_World->addEntity(body);
  body->removeReference();
}

// The level's passes over every NPC for one frame of `dt`.
inline void NpcFrame(std::vector<std::unique_ptr<TULM::Modules::NPC>>& npcs, float dt) {
  namespace Time = TULM::Time;
  Time::g_simTimeElapsedMSec += 33;
  Time::g_simTimeElapsedInSec += dt;
  Time::g_simFrameTimeInSec = dt;
  for (auto& npc : npcs) npc->NPCPreTick();
  for (auto& npc : npcs) npc->NPCTick(dt);
  for (auto& npc : npcs)
    npc->m_smTree.Update(reinterpret_cast<TULM::StateMachineSys::Context>(npc.get()), dt, 0);
  for (auto& npc : npcs) npc->NPCPostTick();
}

}  // namespace bench_street
