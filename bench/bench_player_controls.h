/*
 * Builds a player manager and a controller manager, then writes an event configuration in memory,
 * binds it and pushes it, so that one object owns both managers and the bytes the configuration
 * was bound to.
 */
#pragma once
// The player's controls for the benchmarks: the player manager and the
// controller manager with the player's event configuration (written by the
// project's own writer) pushed as "player" on port 0.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/input_device_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "writers/player_controls_writer.h"

namespace bench_player_controls {

struct PlayerControls {
  PlayerControls() {
    namespace W = quillmoor::writers;
    using TULM::Common::DefaultIAllocator;
    players = std::make_unique<TULM::Framework::PlayerManager>(1);
    controls = std::make_unique<TULM::Modules::ControllerManager>(
        DefaultIAllocator::GetSingletonPtr(), TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
    configBytes = W::WriteControllerEventConfig(W::PlayerControllerEvents());
    // Words rather than bytes give Bind an 8-byte aligned image; 20 bytes make 4 words, so at
    // least 9 zero bytes follow the copy.
    configImage.resize(configBytes.size() / 8 + 2);
    std::memcpy(configImage.data(), configBytes.data(), configBytes.size());
    config = TULM::Modules::ControllerEventConfig::Bind(configImage.data(), configBytes.size(), nullptr);
    controls->AddConfigResource(config);
    controls->PushConfiguration(0, "player", false);
  }
  // Members would otherwise go in reverse order, freeing configImage before the controller manager
  // that was handed its configuration; these resets end both managers while the image still
  // stands.
  ~PlayerControls() {
    controls.reset();
    players.reset();
  }
  PlayerControls(const PlayerControls&) = delete;
  PlayerControls& operator=(const PlayerControls&) = delete;

  std::unique_ptr<TULM::Framework::PlayerManager> players;
  std::unique_ptr<TULM::Modules::ControllerManager> controls;
  std::vector<std::uint8_t> configBytes;
  std::vector<std::uint64_t> configImage;
  TULM::Modules::ControllerEventConfig* config = nullptr;
};

}  // namespace bench_player_controls
