#pragma once
// A player in a physics world: the engine, messages, resources and physics of
// the prop tests, with the state-machine manager and the player's tables, the
// player registry, the controller and shock managers with the player's
// control data, the live-object registry and the score keeper. Players are
// made from packets the attribute writer builds, as a stream's objects are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "physics/havok_resource.h"
#include "../../physics/prop_test_support.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "writers/player_controls_writer.h"
#include "../../support/score_document_image.h"

namespace playertest {

using proptest::Bytes;
using TULM::Framework::Controller_Info;
using TULM::Modules::ControllerManager;
using TULM::Modules::Player;
using TULM::Modules::ShockManager;
namespace W = quillmoor::writers;
namespace PF = TULM::Modules::PlayerFlags;

constexpr std::uint32_t kFrameMs = 33;

// A data image kept 16-aligned for binding in place.
struct Image {
  explicit Image(const std::vector<std::uint8_t>& data) : blocks((data.size() + 15) / 16 + 1), size(data.size()) {
    std::memcpy(blocks.data(), data.data(), data.size());
  }
  void* Data() { return blocks.data(); }
  struct alignas(16) Block {
    unsigned char b[16];
  };
  std::vector<Block> blocks;
  std::size_t size;
};

inline std::uint32_t LockedPort() { return 1; }

// One tree update of a player's machines followed by what his character
// proxy does with their velocity on flat ground: these tests have no floor
// for the proxy to stand on, so only its horizontal movement is taken.
inline void StepMachinesAndProxy(TULM::StateMachineSys::StateMachineTree& tree, Player& p, float dt) {
  p.GetCharacterProxy().m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 0.0f};
  tree.Update(reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<TULM::Modules::Sentient*>(&p)), dt, 0);
  const ZwV3d v = p.GetCharacterProxy().m_vLinearVelocity;
  p.Translate(ZwV3d{v.x * dt, 0.0f, v.z * dt});
}

class PlayerWorld : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    smManager = std::make_unique<TULM::StateMachineSys::StateMachineManager>(&smAlloc, 64, 64);
    BuildTables();
    players = std::make_unique<TULM::Framework::PlayerManager>(2);
    controls = std::make_unique<ControllerManager>(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    // The test maps' shared presses: every event the tests press needs the
    // whole pad at once or a button of the shared map.
    controlImage =
        std::make_unique<Image>(W::WriteControllerEventConfig(W::PlayerControllerEventsWith(&W::SharedEventPattern)));
    config = TULM::Modules::ControllerEventConfig::Bind(controlImage->Data(), controlImage->size, nullptr);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(controls->AddConfigResource(config));
    ASSERT_TRUE(controls->PushConfiguration(LockedPort(), "player", false));
    shocks = std::make_unique<ShockManager>(&alloc);
    for (const W::ShockProfileContents& p : W::PlayerVibrationProfiles()) {
      shockImages.emplace_back(std::make_unique<Image>(W::WriteShockProfile(p)));
      const TULM::Modules::ShockResource* profile =
          TULM::Modules::ShockResource::Bind(shockImages.back()->Data(), shockImages.back()->size, nullptr);
      ASSERT_NE(profile, nullptr);
      shocks->AddShockResource(profile);
    }
    services = std::make_unique<TULM::Modules::BaseServiceManager>(TULM::Modules::QuillmoorBaseServices::kCategoryCount);
    scores = std::make_unique<TULM::Modules::ScoreKeeper>(&alloc, 4u, 1u);
    Player::SetLockedPortQuery(&LockedPort);
    TULM::Time::g_simFrameTimeInSec = kStepSeconds;
  }
  void TearDown() override {
    DestroyPlayers();
    Player::SetLockedPortQuery(nullptr);
    scores.reset();
    services.reset();
    shocks.reset();
    controls.reset();
    players.reset();
    if (smManager) smManager->DeRegisterAllStateTables();
    smManager.reset();
    PropWorld::TearDown();
  }

  // The keeper's scores and tables, from a score document description.
  void LoadScores(std::string_view description) { document.Load(*scores, description); }

  // The level services' builds of the player's tables, in their order.
  static void BuildTables();

  // A player at `at` made from its packet, given its attributes and told
  // of post-spawn; `more` adds the Player section's commands. Null when the
  // factory refuses.
  template <typename More>
  Player* MakePlayer(const float (&at)[3], More more) {
    W::ChunkedPacketWriter w("Player");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1});
    w.Section("Player");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* player = static_cast<Player*>(Player::MakeNew(packet));
    if (player == nullptr) return nullptr;
    player->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, player, nullptr);
    made.push_back(player);
    return player;
  }
  Player* MakePlayer() {
    return MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter&) {});
  }
  void Destroy(Player* player) {
    std::erase(made, player);
    delete player;
  }
  // The players made and not destroyed yet. A fixture with a simulation
  // manager calls it before the manager goes: its end deletes every entity
  // still linked for deletion, the players among them.
  void DestroyPlayers() {
    for (Player* p : made) delete p;
    made.clear();
  }

  // One frame of the player's controller: buttons held and the movement
  // stick.
  void Pad(std::uint16_t buttons, float lx = 0.0f, float ly = 0.0f) {
    Controller_Info record{};
    record.controllerEnabled = true;
    record.digitalButtons = buttons;
    record.leftStick = {lx, ly};
    controls->UpdatePort(LockedPort(), &record, kFrameMs);
  }

  // The stick (x, y) whose heading (remapped or not) lies `degrees` from
  // straight ahead, found by asking the player how he reads it.
  void StickAt(Player& p, float degrees, float magnitude, std::uint16_t buttons = 0, bool remapped = true) {
    for (int step = 0; step < 360; ++step) {
      const float a = static_cast<float>(step) * 0.017453292f;
      Pad(buttons, magnitude * std::sin(a), magnitude * std::cos(a));
      const float heading = p.GetStickHeading(ControllerManager::STICK_LEFT, remapped) * 57.29578f;
      if (std::fabs(TULM::LimitAngleDeg(heading - degrees)) < 1.0f) return;
    }
    ADD_FAILURE() << "no stick position reads " << degrees;
  }

  // The running frame's passes over the player: pre-tick, state machines,
  // the player tick, with the clocks advanced by one step.
  void Frame(Player& player) {
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    TULM::Time::g_elapsedTimeMSec += kFrameMs;
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) / 1000.0f;
    Player::PlayerPreTick(player);
    TULM::Modules::Sentient::SentientUpdateStateMachine(player);
    Player::PlayerTick(player);
  }

  // Whether a rumble of profile `index` plays on the player's port.
  bool Rumbles() const {
    const ShockManager::ShockClient* client = shocks->GetShockClient(LockedPort());
    return client != nullptr && client->m_pShockHead != nullptr;
  }
  void StopRumble() { shocks->StopClient(LockedPort()); }

  static constexpr float kStepSeconds = 0.033f;

  sm_test::CountingAllocator smAlloc;
  sm_test::CountingAllocator alloc;
  std::unique_ptr<TULM::StateMachineSys::StateMachineManager> smManager;
  std::unique_ptr<TULM::Framework::PlayerManager> players;
  std::unique_ptr<ControllerManager> controls;
  std::unique_ptr<Image> controlImage;
  TULM::Modules::ControllerEventConfig* config = nullptr;
  std::unique_ptr<ShockManager> shocks;
  std::vector<std::unique_ptr<Image>> shockImages;
  std::unique_ptr<TULM::Modules::BaseServiceManager> services;
  qmtest::ScoreDocumentImage document;
  std::unique_ptr<TULM::Modules::ScoreKeeper> scores;
  std::vector<Player*> made;
};

inline void PlayerWorld::BuildTables() {
  TULM::Modules::TrackToPositionAndDirectionSM::BuildStateMachine();
  TULM::Modules::VehicleEntrySM::BuildStateMachine();
  TULM::Modules::VehicleExitSM::BuildStateMachine();
  TULM::Modules::BuildPlayerStateMachines();
}

}  // namespace playertest
