/*
 * Builds camera descriptions, script objects and characters from attribute packets, over a
 * player's world with its own simulation and camera managers. Each of them takes one path: Keep
 * stores the writer's bytes, BindKept binds a packet to the newest bytes, and the object is made
 * from that packet, so the two calls must go in pairs. The accessors read a viewport's description
 * stack and active camera from its blender.
 */
#pragma once
// The player's world with a simulation manager that finds objects by their
// instance ids and a camera manager: descriptions and script objects are made
// from the packets the camera writer builds, as a stream's objects are.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../player/player_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/camera_manager.h"
#include "framework/core/simulation_manager.h"
#include "modules/camera/game_cameras.h"
#include "writers/camera_packet_writer.h"

namespace cameratest {

using playertest::Player;
using TULM::Common::guid128_t;
namespace F = TULM::Framework;
namespace M = TULM::Modules;
namespace W = quillmoor::writers;

struct Target : M::Sentient {
  explicit Target(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class CameraWorld : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    sim = std::make_unique<F::SimManager>(1024, 1024, &alloc, 64, 64);
    cameras = std::make_unique<F::CameraManager>();
  }
  void TearDown() override {
    // The reverse of setup: what was made goes before the managers it was made under, and the
    // managers go before the base world.
    objects.clear();
    targets.clear();
    cameras.reset();
    sim.reset();
    // These are statics and would carry a test's changes into the next.
    M::CollisionCamera::m_RestorePitchAngle = true;
    M::CollisionCamera::m_RestoreYawAngle = false;
    PlayerWorld::TearDown();
  }

  // A character findable by its instance id.
  Target* MakeTarget(const guid128_t& id) {
    W::ChunkedPacketWriter w("Sentient");
    w.InstanceId(id);
    Keep(w.Finish());
    targets.push_back(std::make_unique<Target>(BindKept()));
    return targets.back().get();
  }
  void DestroyTarget(Target* t) {
    std::erase_if(targets, [t](const std::unique_ptr<Target>& p) { return p.get() == t; });
  }

  // An object of class T made from the packet and given its attributes; the
  // fixture keeps it unless `release`.
  template <typename T>
  T* Make(const W::CameraPacketWriter& writer, bool release = false) {
    // ASSERT needs a void function, so a failed writer is only reported here and the making goes
    // on.
    EXPECT_TRUE(writer.Ok()) << writer.Error();
    Keep(writer.Finish());
    const PXD::CAttributePacket& packet = BindKept();
    auto* object = static_cast<T*>(T::MakeNew(packet));
    object->HandleAttributes(packet);
    // With release the caller has to see that the object is freed; without it, freeing the object
    // elsewhere would delete it twice.
    if (!release) objects.emplace_back(object);
    return object;
  }

  void Keep(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= F::SimManager::kPacketFlagNotInTable;
  }
  // The reference stays valid as later packets are bound, since each packet sits on the heap.
  const PXD::CAttributePacket& BindKept() {
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }

  F::CameraBlender& Blender(unsigned int viewport = 0) { return cameras->GetBlender(viewport); }
  F::CameraInfo* Top(unsigned int viewport = 0) {
    F::CameraBlender& b = Blender(viewport);
    // An index below 0, such as -1, means an empty stack and gives null.
    return b.m_cameraInfoStackIdx >= 0 ? b.m_cameraInfoStack[b.m_cameraInfoStackIdx].Get() : nullptr;
  }
  F::Camera* ActiveCamera(unsigned int viewport = 0) {
    F::CameraBlender& b = Blender(viewport);
    return b.m_activeCameraList[b.m_activeCameraIdx].camera;
  }

  Player* player = nullptr;
  std::unique_ptr<F::SimManager> sim;
  std::unique_ptr<F::CameraManager> cameras;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<Target>> targets;
  std::vector<std::unique_ptr<PXD::CAttributeHandler>> objects;
};

}  // namespace cameratest
