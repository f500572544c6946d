// Spawn lists: the placed kinds' capacities, their sections read as ids with
// zero ids skipped and extra ids dropped, entries stored past the end, and
// the interfaces each kind answers.
#include "traffic_test_support.h"

namespace traffictest {
namespace {

guid128_t Id(std::uint32_t n) { return guid128_t(0x715, 0, 0, n); }

using SpawnLists = TrafficWorld;

TEST_F(SpawnLists, EachKindKeepsItsCapacityAndSkipsZeroIds) {
  std::vector<guid128_t> thirty;
  for (std::uint32_t i = 1; i <= 30; ++i) thirty.push_back(i == 3 ? guid128_t(0, 0, 0, 0) : Id(i));
  auto* people = MakeList<M::NPCList>(Id(100), thirty);
  EXPECT_EQ(people->m_Size, 26);
  EXPECT_EQ(people->m_Num, 26) << "29 ids, the first 26 kept";
  EXPECT_EQ(*people->GetSpawnGUID_ByIndex(2), Id(4)) << "the zero id leaves no hole";
  EXPECT_EQ(*people->GetSpawnGUID_ByIndex(25), Id(27));
  EXPECT_EQ(people->GetSpawnGUID_ByIndex(26), nullptr);
  EXPECT_EQ(people->GetSpawnGUID_ByIndex(-1), nullptr);
  EXPECT_TRUE(people->FindEntry(&thirty[0]));
  EXPECT_FALSE(people->FindEntry(&thirty[29]));

  auto* vans = MakeList<M::VehicleList>(Id(101), thirty);
  EXPECT_EQ(vans->m_Size, 13);
  EXPECT_EQ(vans->m_Num, 13);
  auto* cars = MakeList<M::WhiteboxCarList>(Id(102), thirty);
  EXPECT_EQ(cars->m_Size, 10);
  EXPECT_EQ(cars->m_Num, 10);

  // The interfaces: a people's list answers for its own id, the car lists
  // only as entity and generic lists.
  void* out = nullptr;
  EXPECT_TRUE(people->QueryInterface(M::NPCList::kClassId, out));
  EXPECT_TRUE(people->QueryInterface(M::EntityList::kClassId, out));
  EXPECT_FALSE(vans->QueryInterface(M::VehicleList::kClassId, out));
  EXPECT_TRUE(vans->QueryInterface(M::EntityList::kClassId, out));
  EXPECT_TRUE(cars->QueryInterface(M::GenericList::kClassId, out));
  EXPECT_FALSE(cars->QueryInterface(M::NPCList::kClassId, out));
}

TEST_F(SpawnLists, AnEntryStoredPastTheEndRaisesTheCountAndARandomPickStaysInUse) {
  auto* list = MakeList<M::WhiteboxCarList>(Id(103), {});
  EXPECT_EQ(list->GetSpawnGUID(), nullptr) << "empty";
  const guid128_t g = Id(7);
  EXPECT_TRUE(list->AddEntryAtIndex(&g, 4));
  EXPECT_EQ(list->m_Num, 5);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(list->GetSpawnGUID_ByIndex(i)->IsClear()) << i;
  EXPECT_FALSE(list->AddEntryAtIndex(&g, 10)) << "at the capacity";
  EXPECT_EQ(list->m_Num, 5);
  for (int i = 0; i < 20; ++i) {
    const guid128_t* pick = list->GetSpawnGUID();
    ASSERT_NE(pick, nullptr);
    EXPECT_LT(pick - list->mp_GUIDs, 5);
  }
  for (int i = 5; i < 10; ++i) EXPECT_TRUE(list->AddEntry(&g));
  EXPECT_FALSE(list->AddEntry(&g)) << "full";
}

}  // namespace
}  // namespace traffictest
