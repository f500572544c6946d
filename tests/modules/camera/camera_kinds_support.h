/*
 * Puts characters and held items into the chase world and runs one camera at a time against them.
 * A character or item is written as bytes, a packet is bound to those bytes, and the object is
 * built from the packet, with the fixture holding all three. Start makes the camera that Frames
 * then steps, so it has to come first. Static camera state is cleared before and after each test.
 */
#pragma once
// The lock-on, cover, talk and pointer cameras among fixed boxes: the chase
// world's player and walls, characters with the bones the cameras read, and a
// camera made from a description as a push makes it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chase_test_support.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/f2f_camera.h"
#include "modules/camera/rail_shooting_camera.h"
#include "modules/camera/targeting_camera.h"
#include "modules/camera/wall_cover_camera.h"
#include "modules/item/item.h"
#include "modules/sentient/sentient.h"

namespace camkinds {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
namespace F = TULM::Framework;
using chasetest::Dist;
using chasetest::kDeg;
using chasetest::kDt;

// A character whose bones sit at fixed heights above its position.
struct CamKindsCharacter : M::Sentient {
  explicit CamKindsCharacter(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  bool GetBoneInfo(const char* name, F::BoneInfo& out) const override {
    for (std::size_t i = 0; i < bones.size(); ++i)
      if (bones[i].first == name) {
        // The handle is the index in bones, which GetWorldBonePos uses later, so the list must
        // keep its order once a camera has looked a name up. The first of two equal names wins.
        out.m_word = static_cast<std::uint32_t>(i);
        return true;
      }
    return false;
  }
  bool GetWorldBonePos(ZwV3d& out, F::BoneInfo bone) const override {
    if (bone.m_word >= bones.size()) return false;
    const ZwV3d p = GetPosition();
    // Only the height is added and rotation is ignored: a bone at 1.5 on a character at y 2 is at
    // y 3.5.
    out = ZwV3d{p.x, p.y + bones[bone.m_word].second, p.z};
    return true;
  }
  std::vector<std::pair<std::string, float>> bones;
};

class CamKindsWorld : public chasetest::ChaseWorld {
 protected:
  void SetUp() override {
    ChaseWorld::SetUp();
    if (HasFatalFailure()) return;
    ResetShared();
  }
  void TearDown() override {
    // The camera goes first, while the characters and items it may watch still exist.
    live.reset();
    characters.clear();
    // Cleared before the items are freed, so the player is not left naming a freed one.
    if (player != nullptr) player->m_pActiveItem = nullptr;
    items.clear();
    ResetShared();
    ChaseWorld::TearDown();
  }
  static void ResetShared() {
    M::TargetingCameraInfo::m_WasFallingOverLedge = false;
    M::WallCoverCamera::g_cornerBlend = M::WallCoverCamera::g_offset = 0.0f;
    M::WallCoverCamera::g_desiredPos = M::WallCoverCamera::g_desiredAngles = ZwV3d{0.0f, 0.0f, 0.0f};
  }

  // A character standing at `at`, facing +z.
  CamKindsCharacter* MakeCharacter(const ZwV3d& at) {
    W::ChunkedPacketWriter w("Sentient");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    // Held on the heap, so the address the packet is bound to stays put when the list grows.
    characterPackets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(characterPackets.back()->data(), characterPackets.back()->size()));
    characters.push_back(std::make_unique<CamKindsCharacter>(*packets.back()));
    characters.back()->HandleAttributes(*packets.back());
    return characters.back().get();
  }
  void Destroy(CamKindsCharacter* c) {
    std::erase_if(characters, [c](const std::unique_ptr<CamKindsCharacter>& p) { return p.get() == c; });
  }

  void RemoveBody(hkRigidBody* body) {
    world->removeEntity(body);
    std::erase(bodies, body);
  }

  // The description's camera, made and initialised as a push does.
  template <typename Camera, typename Info>
  Camera& Start(Info& description, int reset = 0) {
    // The new camera is made before the old one is deleted, and a reference from an earlier Start
    // is dead afterwards.
    live.reset(description.Create());
    live->Init(0, reset);
    // Unchecked cast: Camera must be the type this description creates.
    return static_cast<Camera&>(*live);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      Input(0);
      live->Update(kDt);
    }
  }

  // An item of `category` with `flags` held by the player (drawn with
  // behaviour flag 9).
  void GiveItem(std::uint8_t category, std::uint16_t flags = 0) {
    W::ChunkedPacketWriter w("Item");
    characterPackets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(characterPackets.back()->data(), characterPackets.back()->size()));
    items.push_back(std::make_unique<M::Item>(*packets.back()));
    items.back()->m_itemCategory = category;
    items.back()->m_itemFlags = flags;
    player->m_pActiveItem = items.back().get();
  }

  std::unique_ptr<F::Camera> live;
  std::vector<std::unique_ptr<M::Item>> items;
  // Declared before packets, so the packets, destroyed in reverse order, go before their bytes.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> characterPackets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<CamKindsCharacter>> characters;
};

}  // namespace camkinds
