// Placed minimap markers: added on their enable message at their placement,
// blinking at 500 ms for their blink time, taken off on disable, refused
// markers retried, unknown kinds and unknown ids, the entity of a lost
// marker found after a stream load; the player-set blip on the HUD's map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/hud/hud_resource_format.h"
#include "hud_test_support.h"
#include "modules/hud/minimap_asset_container.h"
#include "modules/hud/minimap_marker.h"
#include "modules/sentient/character_test_support.h"
#include "system/ui/ui_game_data.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Modules::MinimapMarker;
using TULM::Modules::HUD::HUDMapElement;
using TULM::Modules::HUD::MarkerInfo;
namespace W = quillmoor::writers;

class MinimapMarkers : public hudtest::HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    Load();
    types = map.AllocateMarkerTypes(2);
    ASSERT_NE(nullptr, types);
    for (int i = 0; i < 2; ++i) types[i].m_flags = 0x20;  // shown in the default tier
    types[0].name = "safehouse";
    types[1].name = "player_settable";
    hud->m_pMiniMap = &map;
  }
  void TearDown() override {
    markers.clear();
    hud->m_pMiniMap = nullptr;
    HudWorld::TearDown();
    packets.clear();
    images.clear();
  }
  // A marker placed at (5, 6, 7) with the given own commands.
  MinimapMarker& Make(const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w("MinimapMarker");
    w.InstanceId({0x3A3B, 1, 1, static_cast<std::uint32_t>(images.size() + 1)}).Section("CSystemCommands");
    w.Floats(MinimapMarker::kPlacementMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    w.Section("MinimapMarker").Text(MinimapMarker::kEnableMessage, enable.name().c_str());
    w.Text(MinimapMarker::kDisableMessage, disable.name().c_str());
    fill(w);
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    markers.emplace_back(static_cast<MinimapMarker*>(MinimapMarker::MakeNew(*packets.back())));
    markers.back()->HandleAttributes(*packets.back());
    return *markers.back();
  }
  void Tick(std::uint32_t ms) {
    TULM::Time::g_simTimeElapsedMSec += ms;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  bool Shown(const MinimapMarker& m) const {
    return m.m_markerIndex >= 0 && (map.m_marker[m.m_markerIndex].marker_flags & HUDMapElement::kShown) != 0;
  }

  HUDMapElement map;
  MarkerInfo* types = nullptr;  // the element's
  msgtest::ScopedMsg enable{"marker_on"}, disable{"marker_off"};
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<MinimapMarker>> markers;
};

TEST_F(MinimapMarkers, BlinkToggleAtHalfSecondsThenStayShown) {
  MinimapMarker& m = Make([](W::ChunkedPacketWriter& w) {
    w.Float(MinimapMarker::kBlinkTime, 2.0f).Word(MinimapMarker::kMarkerTypeNumber, 5);
  });
  EXPECT_EQ(0, m.m_floor) << "no floor command leaves floor 0";
  PXD::SendMsg(enable.id());
  ASSERT_EQ(0, m.m_markerIndex);
  EXPECT_EQ(&types[0], map.m_marker[0].type);
  EXPECT_FLOAT_EQ(7.0f, map.m_marker[0].world_coords.z);
  struct Step {
    std::uint32_t ms;
    bool shown;
  };
  // Toggles once past 500, 1000 and 1500 ms; after the last the next would
  // pass 2000, so the marker stays shown and the tick is dropped.
  const Step steps[] = {{500, true}, {1, false}, {500, false}, {1, true}, {501, true}, {2000, true}};
  std::uint32_t at = 0;
  for (const Step& s : steps) {
    Tick(s.ms);
    at += s.ms;
    EXPECT_EQ(s.shown, Shown(m)) << at << " ms";
  }
  PXD::SendMsg(enable.id());
  EXPECT_EQ(1, [&] {
    int used = 0;
    for (const auto& e : map.m_marker) used += (e.marker_flags & HUDMapElement::kInUse) != 0;
    return used;
  }()) << "a second enable adds nothing";
  PXD::SendMsg(disable.id());
  EXPECT_EQ(-1, m.m_markerIndex);
  EXPECT_EQ(0, map.m_marker[0].marker_flags & HUDMapElement::kInUse);
  PXD::SendMsg(enable.id());
  EXPECT_EQ(0, m.m_markerIndex) << "enabled again after a disable";
}

TEST_F(MinimapMarkers, TypeNumbersPastTheTableAndUnknownKindsGiveNoMarker) {
  for (std::uint32_t number : {29u, 0xFFFFFFFFu, 0u /* "player": not a type of this map */}) {
    MinimapMarker& m = Make([number](W::ChunkedPacketWriter& w) { w.Word(MinimapMarker::kMarkerTypeNumber, number); });
    PXD::SendMsg(enable.id());
    EXPECT_EQ(-1, m.m_markerIndex) << number;
    EXPECT_EQ(0, m.m_flags) << number;
  }
}

TEST_F(MinimapMarkers, AnUnknownIdIsAddedAtItsPlacementAndARefusedMarkerIsRetried) {
  MinimapMarker& m = Make([](W::ChunkedPacketWriter& w) {
    w.Word(MinimapMarker::kMarkerTypeNumber, 5).Guid(MinimapMarker::kFollowGuid, {9, 9, 9, 9}).Word(MinimapMarker::kFloor, 0x103);
  });
  EXPECT_EQ(3, m.m_floor);
  // A disable before any enable leaves the map alone.
  PXD::SendMsg(disable.id());
  // Every slot taken: the marker is refused and no tick is linked.
  for (auto& e : map.m_marker) e.marker_flags |= HUDMapElement::kInUse;
  PXD::SendMsg(enable.id());
  EXPECT_EQ(-1, m.m_markerIndex);
  EXPECT_EQ(0, m.m_flags);
  map.m_marker[17].marker_flags = HUDMapElement::kShown;
  PXD::SendMsg(enable.id());
  ASSERT_EQ(17, m.m_markerIndex);
  EXPECT_EQ(nullptr, map.m_marker[17].pEntity.Get());
  EXPECT_FLOAT_EQ(5.0f, map.m_marker[17].world_coords.x);
  EXPECT_EQ(3, map.m_marker[17].floor);
  // Destroyed while added: the marker leaves the map.
  markers.clear();
  EXPECT_EQ(0, map.m_marker[17].marker_flags & HUDMapElement::kInUse);
}

TEST_F(MinimapMarkers, ThePlayerSettableMarkerReplacesItself) {
  const ZwV3d a{1, 0, 1}, b{2, 0, 2};
  hud->SetPlayerSettableMarker(a);
  const std::int32_t first = hud->m_playerSettableMarkerIndex;
  ASSERT_EQ(0, first);
  hud->SetPlayerSettableMarker(b);
  EXPECT_EQ(0, hud->m_playerSettableMarkerIndex) << "the old one freed its slot first";
  EXPECT_FLOAT_EQ(2.0f, hud->GetMarkerPosition(0)->x);
  EXPECT_STREQ("player_settable", hud->GetMarkerTypeNameOfMarker(0));
  EXPECT_TRUE(hud->IsMarkerVisible(0));
  hud->TurnOffPlayerSettableMarker();
  EXPECT_EQ(-1, hud->m_playerSettableMarkerIndex);
  EXPECT_EQ(nullptr, hud->GetMarkerPosition(0));
  EXPECT_FALSE(hud->RemoveMarker(-1));
}

TEST_F(MinimapMarkers, TheUIsPlayerSetBlipIsTheHudsPlayerSettableMarker) {
  TULM::UI::UIPersistableGameData data;
  data.SetPlayerSettableBlip(true, 12.5f, -3.0f);
  ASSERT_EQ(0, hud->m_playerSettableMarkerIndex);
  EXPECT_STREQ("player_settable", hud->GetMarkerTypeNameOfMarker(0));
  EXPECT_FLOAT_EQ(12.5f, hud->GetMarkerPosition(0)->x);
  EXPECT_FLOAT_EQ(0.0f, hud->GetMarkerPosition(0)->y);
  EXPECT_FLOAT_EQ(-3.0f, hud->GetMarkerPosition(0)->z);
  data.SetPlayerSettableBlip(false, 0.0f, 0.0f);
  EXPECT_EQ(-1, hud->m_playerSettableMarkerIndex);
  EXPECT_EQ(nullptr, hud->GetMarkerPosition(0));
}

// A blip the player set while the HUD was down is placed by the HUD's init
// on the map of the tree it loads.
TEST_F(MinimapMarkers, TheHudsInitPlacesThePlayerSetBlip) {
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  TULM::UI::UIPersistableGameData data;
  data.SetPlayerSettableBlip(true, 12.5f, -3.0f);
  ASSERT_EQ(-1, hud->m_playerSettableMarkerIndex) << "no map while the HUD is down";
  W::HudElementDesc root = hudtest::ControllerTree();
  W::HudElementDesc miniMap;
  miniMap.kind = TULM::Modules::HUD::KIND_MAP;
  miniMap.name = "miniMap";
  miniMap.w = miniMap.h = 0.2f;
  miniMap.markerTypes.resize(1);
  miniMap.markerTypes[0].name = "player_settable";
  root.children[0].children[0].children.push_back(miniMap);
  Load(root);
  ASSERT_NE(nullptr, hud->m_pMiniMap);
  ASSERT_NE(&map, hud->m_pMiniMap) << "the loaded tree's map";
  const std::int32_t index = hud->m_playerSettableMarkerIndex;
  ASSERT_GE(index, 0);
  const auto marker = static_cast<std::uint32_t>(index);
  EXPECT_STREQ("player_settable", hud->GetMarkerTypeNameOfMarker(marker));
  ASSERT_NE(nullptr, hud->GetMarkerPosition(marker));
  EXPECT_FLOAT_EQ(12.5f, hud->GetMarkerPosition(marker)->x);
  EXPECT_FLOAT_EQ(-3.0f, hud->GetMarkerPosition(marker)->z);
}

// A marker following an entity its stream has not brought yet waits at its
// placement; the HUD finds the entity when a stream has loaded.
TEST_F(MinimapMarkers, AStreamLoadFindsTheEntityALostMarkerFollows) {
  chartest::EngineUp engine;
  ASSERT_TRUE(engine.Start());
  const TULM::Common::guid128_t id{0x3A3B, 2, 2, 9};
  MinimapMarker& m = Make([&](W::ChunkedPacketWriter& w) {
    w.Word(MinimapMarker::kMarkerTypeNumber, 5).Guid(MinimapMarker::kFollowGuid, id);
  });
  PXD::SendMsg(enable.id());
  ASSERT_EQ(0, m.m_markerIndex);
  map.UpdateMarkerPositions();
  ASSERT_NE(0u, map.m_flags & HUDMapElement::kFlagLostMarkerEntities);
  {
    // The packet outlives the simulation manager, whose spawn records keep it.
    const std::vector<std::uint8_t> bytes = W::CompactPacketWriter(TULM::Framework::Entity::kClassId)
                                                .InstanceId(id)
                                                .Block(TULM::Framework::Entity::kClassId, {W::CompactAttribute::Word(0)})
                                                .Finish();
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
    TULM::Framework::SimManager sim(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
    TULM::Framework::Entity followed(packet, TULM::Framework::Entity::kDefaultLinkPriority);
    followed.SetPosition(ZwV3d{40.0f, 0.0f, -2.0f});
    sim.AddPacketToSpawnAttrs(packet, 0);
    sim.AddEntityRecord(id, &packet, &followed, 0);
    // The stream manager registers the message; without one the test does.
    const bool ownId = TULM::Framework::iMsgStreamLoadComplete.IsNull();
    if (ownId) PXD::CEventHandler::RegisterMsg(TULM::Framework::iMsgStreamLoadComplete, "iMsgStreamLoadComplete");
    PXD::CMsg loaded(TULM::Framework::iMsgStreamLoadComplete);
    hud->HandleEvents(loaded);
    if (ownId) PXD::CEventHandler::UnRegisterMsg(TULM::Framework::iMsgStreamLoadComplete);
    EXPECT_EQ(&followed, map.m_marker[0].pEntity.Get());
    map.UpdateMarkerPositions();
    EXPECT_FLOAT_EQ(40.0f, map.GetMarkerPosition(0)->x) << "the marker follows it";
    markers.clear();
  }
  engine.Stop();
}

// The asset container reads none of the mesh's commands: no messages, not
// started disabled, so it stays new until its first tick.
TEST_F(MinimapMarkers, TheAssetContainerIgnoresTheMeshCommands) {
  W::ChunkedPacketWriter w("MiniMapAssetContainer");
  w.InstanceId({0x3A3C, 1, 1, 1}).Section("MiniMapMesh");
  w.Text(0, enable.name().c_str()).Text(1, disable.name().c_str()).Word(2, 0x01000000u);
  w.Section("MiniMapAssetContainer").Text(0, enable.name().c_str());
  images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(images.back()->data(), images.back()->size()));
  std::unique_ptr<TULM::Modules::MiniMapAssetContainer> container(
      static_cast<TULM::Modules::MiniMapAssetContainer*>(TULM::Modules::MiniMapAssetContainer::MakeNew(packet)));
  EXPECT_FALSE(container->m_enableEvent.IsValid());
  EXPECT_FALSE(container->m_disableEvent.IsValid());
  EXPECT_EQ(0u, container->m_iFlags);
  EXPECT_EQ(TULM::Modules::HUD::MiniMapMesh::STATE_NEW, container->m_iState);
}

}  // namespace
