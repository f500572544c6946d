/*
 * Builds small racket levels in memory: a description is written as an attribute packet, and the
 * object is made from that packet through its own MakeNew and HandleAttributes. The makers of
 * rackets, nodes and links all go through MakeObject, which keeps bytes and packet until the test
 * ends and tracks the object weakly. Objects refer to each other by instance id, so a test makes
 * the racket first, then its nodes, then links, and then calls PostSpawn. SetUp builds the
 * simulation manager, the score keeper and its owner in that order, and TearDown undoes it
 * backwards after the objects are gone.
 */
#pragma once
// The business services of a level with a simulation manager, a score keeper
// that records its events, and racket objects made from packets: rackets,
// nodes with a venue, kind, contraband, family and position, and links.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../buildings/building_test_support.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/class_factory.h"
#include "framework/core/simulation_manager.h"
#include "modules/rackets/racket.h"
#include "modules/rackets/racket_globals.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/score_keeper.h"
#include "support/score_document_image.h"
#include "support/score_owner.h"

namespace rackettest {

using namespace TULM::Modules;
using buildingtest::Listener;
using quillmoor::writers::ChunkedPacketWriter;
using TULM::Common::guid128_t;

// Tests fill this by position, so a new field belongs at the end. A null text is left out of the
// packet altogether, and the height is not given because nodes stand at y = 0.
struct NodeSpec {
  TransportRacketNodeType kind = TRANSPORT_RACKET_NODE_TYPE_NONE;
  std::uint32_t venue = 0;
  RacketType contraband = RACKET_TYPE_LIQUOR;
  FamilyType family = FAMILY_TYPE_NONE;
  float x = 0.0f, z = 0.0f;
  const char* reveal = nullptr;
  const char* takeover = nullptr;
};

// A derived fixture calls this SetUp before it uses the simulation manager, and this TearDown as
// well when it overrides it.
class RacketFixture : public buildingtest::BuildingFixture {
 protected:
  void SetUp() override {
    BuildingFixture::SetUp();
    sim = std::make_unique<TULM::Framework::SimManager>(256, 256, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                       2000, 4000);
    keeper = std::make_unique<ScoreKeeper>(nullptr, 3u, 0u);
    // The keeper must exist before the document is loaded into it. The document covers the events
    // in kCountedEvents, so an event has to be on that list before Issued can count it.
    ASSERT_TRUE(document.Load(*keeper, qmtest::CountingEvents(kCountedEvents)));
    owner = std::make_unique<qmtest::ScoreOwner>(*keeper);
  }
  void TearDown() override {
    // The objects go first, while the services still exist. One that a test deleted itself reads
    // as null and is passed over.
    for (SafePtr<TULM::Framework::Base>& o : made)
      if (TULM::Framework::Base* b = o.Get()) delete b;
    made.clear();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    // Owner, document and keeper go in this order because the owner and the document were both set
    // up on the keeper.
    owner.reset();
    document.Release();
    keeper.reset();
    sim.reset();
    BuildingFixture::TearDown();
  }
  // T needs a static MakeNew that makes a T, since the result is cast without a check, and
  // className has to be the name that goes with T.
  template <typename T>
  T* MakeObject(const char* className, const guid128_t& id, const std::function<void(ChunkedPacketWriter&)>& fill) {
    ChunkedPacketWriter w(className);
    w.InstanceId(id);
    fill(w);
    // The bytes stay with the fixture, because the packet is bound to them and must not outlive
    // them.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    (*images.back())[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets.back()));
    // Construction alone does not read the sections that fill wrote; this call does.
    object->HandleAttributes(*packets.back());
    made.emplace_back(object);
    return object;
  }
  // Transport and network rackets take their ids from the same 0x5A0 range, so two rackets in one
  // test need different numbers whatever their kind. The same holds for the two kinds of node in
  // 0x5B0.
  TransportRacket* MakeTransportRacket(std::uint32_t id, bool autoConnect = true) {
    return MakeObject<TransportRacket>("TransportRacket", guid128_t(0x5A0, id, 0, 0), [&](ChunkedPacketWriter& w) {
      // The name depends on the id: racket 1 has 0x1235, which tests use to see which racket a
      // text came from.
      w.Section("Racket").Word(0, 0x1234 + id);
      w.Section("TransportRacket").Word(0, autoConnect ? 1u : 0u);
    });
  }
  NetworkRacket* MakeNetworkRacket(std::uint32_t id) {
    return MakeObject<NetworkRacket>("NetworkRacket", guid128_t(0x5A0, id, 0, 0),
                                     [&](ChunkedPacketWriter& w) { w.Section("Racket").Word(0, 0x99); });
  }
  static void NodeSections(ChunkedPacketWriter& w, const TULM::Framework::Base& racket, const NodeSpec& s) {
    // A 4 by 4 matrix without rotation, with the position in its last row.
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, s.x, 0, s.z, 1});
    w.Section("RacketNode").Guid(0, racket.GetInstanceId()).Word(1, s.venue).Word(2, static_cast<std::uint32_t>(s.family));
    if (s.reveal != nullptr) w.Text(3, s.reveal);
    if (s.takeover != nullptr) w.Text(4, s.takeover);
  }
  TransportRacketNode* MakeTransportNode(std::uint32_t id, const TULM::Framework::Base& racket, const NodeSpec& s) {
    return MakeObject<TransportRacketNode>("TransportRacketNode", guid128_t(0x5B0, id, 0, 0),
                                           [&](ChunkedPacketWriter& w) {
                                             NodeSections(w, racket, s);
                                             w.Section("TransportRacketNode").Word(0, s.kind).Word(1, s.contraband);
                                           });
  }
  NetworkRacketNode* MakeNetworkNode(std::uint32_t id, const TULM::Framework::Base& racket, const NodeSpec& s) {
    return MakeObject<NetworkRacketNode>("NetworkRacketNode", guid128_t(0x5B0, id, 0, 0),
                                         [&](ChunkedPacketWriter& w) { NodeSections(w, racket, s); });
  }
  // The link holds just the ids of its two ends, so both nodes have to be made before it.
  NetworkRacketNodeLink* MakeLink(std::uint32_t id, const TULM::Framework::Base& a, const TULM::Framework::Base& b) {
    return MakeObject<NetworkRacketNodeLink>("NetworkRacketNodeLink", guid128_t(0x5C0, id, 0, 0),
                                             [&](ChunkedPacketWriter& w) {
                                               w.Section("NetworkRacketNodeLink").Guid(0, a.GetInstanceId()).Guid(
                                                   1, b.GetInstanceId());
                                             });
  }
  // Runs running ticks of 1/60 s of simulation time.
  void Run(float seconds) {
    // The added half rounds to the nearest frame, so a product a little under a whole number does
    // not lose one: 0.3 s gives 18 frames.
    const int frames = static_cast<int>(seconds * 60.0f + 0.5f);
    for (int i = 0; i < frames; ++i) {
      // The clock moves before the tick, so the tick already sees the new time.
      buildingtest::g_simMs += 16;
      if (i % 3 == 0) ++buildingtest::g_simMs;
      Tick();
    }
  }
  // The score events these tests count: the discovery, the banks' own
  // (0x1111, 0x2222, 0x3333), the heists' and the truck heist's.
  inline static const std::vector<std::uint32_t> kCountedEvents = {RacketNode::kDiscoveryScoreEvent, 0x1111, 0x2222,
                                                                   0x3333, 0x94090189, 0x0852D191};
  // How often one of them ran for the keeper's owner.
  int Issued(std::uint32_t event) const { return qmtest::TimesRun(*keeper, event); }

  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<ScoreKeeper> keeper;
  qmtest::ScoreDocumentImage document;
  std::unique_ptr<qmtest::ScoreOwner> owner;
  // Weak references: a test may delete an object itself, and its entry then reads as null.
  std::vector<SafePtr<TULM::Framework::Base>> made;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

}  // namespace rackettest
