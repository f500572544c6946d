/*
 * Builds attribute packets in memory, makes entities from them and takes everything down in a
 * fixed order after each test. A packet's bytes go into `kept`, the bound view into `bound` and
 * the entity into `owned` or `made`, so the storage outlives what was built from it. Scripting
 * objects are held by weak pointers, because they may ask for their own deletion, which Flush
 * carries out. Listeners and entities that register the same string share one message, which is
 * how a test talks to the objects it placed.
 */
#pragma once
// A small level for the scripting objects' tests: the player with an id, NPCs
// and cars made from their packets, stored packets the simulation manager
// spawns from, and listeners that count a message and keep its payload.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../player/player_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace leveltest {

using playertest::Player;
using TULM::Common::guid128_t;
using TULM::Framework::Base;
using TULM::Framework::SimManager;
namespace W = quillmoor::writers;

inline const guid128_t kPlayerId(0x7A0, 0, 0, 1);

// Counts a named message and keeps what its last payload named.
class Listener : public PXD::CEventHandler {
 public:
  explicit Listener(const std::string& name) : m_name(name) {
    RegisterMsg(m_id, m_name.c_str());
    LinkMsg(m_id);
  }
  // Links go before registrations, and both loops run until the id reports none left, so no
  // message can reach a destroyed listener.
  ~Listener() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
    while (m_id.m_registered_count > 0) UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(m_id)) return;
    ++count;
    data = msg.pData;
    // The cast is unchecked. Set namesObjects to false when the message carries another payload
    // type, or GetBase would read the wrong layout.
    auto* named = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData);
    last = named != nullptr && namesObjects ? named->GetBase() : nullptr;
    if (inspect && msg.pData != nullptr) inspect(msg.pData);
  }
  const char* name() const { return m_name.c_str(); }
  PXD::CEventId& id() { return m_id; }

  int count = 0;
  Base* last = nullptr;
  void* data = nullptr;
  bool namesObjects = true;
  // Reads a payload while it lives.
  std::function<void(void*)> inspect;

 private:
  std::string m_name;
  PXD::CEventId m_id;
};

// The counter is shared by every base name and runs on across tests in one process: "ask" then
// "yes" may give iMsgLevelTest_ask_1 and iMsgLevelTest_yes_2. A repeated base therefore still gets
// a fresh message.
inline std::string Unique(const char* base) {
  static int n = 0;
  return std::string("iMsgLevelTest_") + base + "_" + std::to_string(++n);
}

class LevelWorld : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    sim = std::make_unique<SimManager>(1024, 1024, &alloc, 64, 64);
  }
  // Deferred deletions run first, so the weak pointers of objects that went by themselves read
  // null and are not deleted twice. The simulation manager goes after the entities, and the base
  // world last.
  void TearDown() override {
    Flush();
    for (SafePtr<Base>& e : owned)
      if (Base* b = e.Get()) delete b;
    owned.clear();
    for (Player* p : made) delete p;
    made.clear();
    sim.reset();
    PlayerWorld::TearDown();
  }
  // Runs the deferred deletions.
  static void Flush() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }

  // Each buffer and packet has its own heap block, so growth of the two vectors leaves earlier
  // references valid. The bytes must reach past kFlagsOffset, since a flag is set there before
  // binding.
  const PXD::CAttributePacket& Keep(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }
  // An object made from its packet and given its attributes; the test keeps
  // a weak pointer, since many of these delete themselves.
  template <typename T>
  T* Place(std::vector<std::uint8_t> bytes) {
    const PXD::CAttributePacket& packet = Keep(std::move(bytes));
    auto* object = static_cast<T*>(T::MakeNew(packet));
    // Tracked before the attributes are read, because that call may already ask for the object's
    // deletion.
    owned.emplace_back(object);
    object->HandleAttributes(packet);
    return object;
  }
  Player* MakePlayerAt(float x, float y, float z) {
    W::ChunkedPacketWriter w("Player");
    w.InstanceId(kPlayerId);
    // An identity matrix with the position in its last row.
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* p = static_cast<Player*>(Player::MakeNew(packet));
    if (p == nullptr) return nullptr;
    p->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, p, nullptr);
    made.push_back(p);
    return p;
  }
  // Constructs T directly instead of through MakeNew, so a subclass such as CombatNPC can be made
  // from a plain NPC packet.
  template <typename T = TULM::Modules::NPC>
  T* MakeNPC(const guid128_t& id, float x = 0.0f, float z = 0.0f) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* npc = new T(packet);
    owned.emplace_back(npc);
    npc->HandleAttributes(packet);
    return npc;
  }
  TULM::Vehicles::WhiteboxCar* MakeCar(const guid128_t& id, float x = 0.0f, float z = 0.0f) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* car = new TULM::Vehicles::WhiteboxCar(packet, 0x4000);
    owned.emplace_back(car);
    car->HandleAttributes(packet);
    return car;
  }
  // Stores packets the simulation manager spawns from.
  void Store(std::vector<std::vector<std::uint8_t>> packets) {
    for (auto& bytes : packets) {
      kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
      bound.push_back(std::make_unique<PXD::CAttributePacket>());
      ASSERT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
      sim->AddPacketToSpawnAttrs(*bound.back(), kStream);
    }
  }
  static std::vector<float> At(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

  static constexpr std::uint32_t kStream = 5;
  std::unique_ptr<SimManager> sim;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<SafePtr<Base>> owned;
};

}  // namespace leveltest
