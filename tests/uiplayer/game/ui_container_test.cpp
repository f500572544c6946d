// UI containers through the game's resource handler: titles, the slot
// table, the character-to-unit map, and containers that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ui_game_support.h"
#include "uiplayer/game/ui_container_format.h"

namespace {

using namespace uigame;
namespace F = TULM::Vyx::UixFormat;

class ContainerTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the memory is there before the animation
  // table and the resource handler and is destroyed after them.
  ContainerTest() : m_memory(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 0) {}

  VyxAuxMemory m_memory;
  AnimationManager m_animations;
  Resources m_resources;
};

// Titles are stored in lower case. A lookup drops the folder up to the last slash or backslash and
// ignores case, but the rest has to match whole: "main" does not find "main_menu", and null finds
// nothing.
TEST_F(ContainerTest, CapitalisedTitleIsFoundBehindAFolderInAnyCase) {
  VyxAnimationInfo* slot = m_resources.LoadMovie("Main_Menu");
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->vyxFileName, "main_menu");
  EXPECT_EQ(slot->m_IsUsed, VyxAnimationInfo::LOADED_NOT_USED);
  EXPECT_EQ(m_animations.GetAnimation("FRONTEND\\MAIN_MENU"), slot);
  EXPECT_EQ(m_animations.GetAnimation("a/b\\c/main_MENU"), slot);
  EXPECT_EQ(m_animations.GetAnimation("main"), nullptr);
  EXPECT_EQ(m_animations.GetAnimation(nullptr), nullptr);
  // The image and the table are used where they lie, 4-byte aligned.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot->vyxData) % 4, 0u);
  EXPECT_EQ(std::memcmp(slot->vyxData + 8, ":", 1), 0) << "the image's version mark";
  m_resources.Unload(slot);
  // The slot belongs to the manager's table and not to the loaded resource, so it can still be
  // read after unloading.
  EXPECT_EQ(slot->m_IsUsed, VyxAnimationInfo::NOT_USED);
  EXPECT_EQ(m_animations.GetAnimation("main_menu"), nullptr);
}

TEST_F(ContainerTest, TitlesAreCutAt63Characters) {
  const std::string title(70, 'Q');
  VyxAnimationInfo* slot = m_resources.LoadMovie(title);
  ASSERT_NE(slot, nullptr);
  // The cut leaves 63 characters plus the terminator, and the kept part is in lower case like
  // shorter titles.
  EXPECT_EQ(std::string(slot->vyxFileName), std::string(63, 'q'));
}

// The map runs from character 0 to the highest one named, so character 7 gives 8 entries.
// Character 5 has an empty sub-block: it gets no unit, and the two real units are packed as
// indices 0 and 1.
TEST_F(ContainerTest, UnitsMapCharactersAndEmptySubBlocksCountOnlyTowardsTheMap) {
  auto* slot = static_cast<VyxAnimationInfo*>(
      m_resources.Load("UIX", Container("m", kEmptyMovie, {SolidUnit(3), {5, {}}, SolidUnit(7)})));
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->numMappings, 8u);
  EXPECT_EQ(slot->numRuFiles, 2u);
  EXPECT_EQ(slot->mapToRu[3], 0);
  EXPECT_EQ(slot->mapToRu[7], 1);
  EXPECT_EQ(slot->GetRenderingUnit(3), &slot->ruInfos[0]);
  EXPECT_EQ(slot->GetRenderingUnit(7), &slot->ruInfos[1]);
  // 0 and 5 lie inside the map but have no unit; -1, 8 and 1000 lie outside it. Both kinds must
  // give null.
  for (int none : {-1, 0, 5, 8, 1000}) EXPECT_EQ(slot->GetRenderingUnit(none), nullptr) << none;
  const VyxRuInfo& unit = slot->ruInfos[1];
  EXPECT_EQ(unit.m_ruFile.vyxId, slot->vyxId);
  EXPECT_EQ(unit.m_ruFile.m_FillStyle.m_Position, 0u);
  // A solid fill still has its entry in the texture list, just a null one.
  ASSERT_EQ(unit.m_Textures.size(), 1u);
  EXPECT_EQ(unit.m_Textures[0], nullptr) << "a solid fill binds no texture";
  EXPECT_FALSE(unit.m_custom.bInitialized);
  EXPECT_EQ(unit.m_custom.pEntity, nullptr);
  m_resources.Unload(slot);
  // Unloading sets the pointers to null as well, so the free slot does not point at released
  // units.
  EXPECT_EQ(slot->ruInfos, nullptr);
  EXPECT_EQ(slot->mapToRu, nullptr);
}

// Slots are handed out by free place, and a movie's id is its place in the table. Freeing number
// 40 in a full table therefore gives the next movie that same slot and id 40.
TEST_F(ContainerTest, FullSlotTableRefusesTheNextContainerAndAFreedSlotIsReused) {
  std::vector<VyxAnimationInfo*> slots;
  for (int i = 0; i < AnimationManager::kNumAnimations; ++i) {
    slots.push_back(m_resources.LoadMovie("movie" + std::to_string(i)));
    ASSERT_NE(slots.back(), nullptr) << i;
  }
  // Opened after the table is full, so the text holds only what the refused load reports.
  qmtest::ChannelReports reports(UiReportChannel());
  EXPECT_EQ(m_resources.LoadMovie("one_too_many"), nullptr);
  EXPECT_NE(reports.text.find("no free animation slot"), std::string::npos) << reports.text;
  m_resources.Unload(slots[40]);
  VyxAnimationInfo* again = m_resources.LoadMovie("again");
  EXPECT_EQ(again, slots[40]);
  EXPECT_EQ(again->vyxId, 40u);
}

// The free callback only lowers the count. At 0 the slot goes back to loaded but unused and can
// still be found by title; releasing it is left to Unload.
TEST_F(ContainerTest, LoadCallbackCountsFilesAndTheLastFreeKeepsTheSlotLoaded) {
  VyxAnimationInfo* slot = m_resources.LoadMovie("shared");
  ASSERT_NE(slot, nullptr);
  slot->m_RefCount = 2;  // two player files use it
  AnimationManager::VyxCallback_FreeAnimation(slot);
  EXPECT_EQ(slot->m_RefCount, 1);
  AnimationManager::VyxCallback_FreeAnimation(slot);
  EXPECT_EQ(slot->m_RefCount, 0);
  EXPECT_EQ(slot->m_IsUsed, VyxAnimationInfo::LOADED_NOT_USED);
  EXPECT_EQ(m_animations.GetAnimation("shared"), slot);
}

// Byte-level damage to a good container, each refused with its own message.
struct BadContainer {
  const char* name;
  // Changes the bytes of a good container in place. Offsets are looked up while the container is
  // still intact, before the write that spoils it.
  std::function<void(std::vector<std::uint8_t>&)> damage;
  // Part of the expected report, searched for as a substring.
  const char* message;
};

// Containers store numbers with the high byte first: 0x10000 is written as 00 01 00 00.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Offset of the first block with the tag.
std::size_t Find(const std::vector<std::uint8_t>& b, std::uint32_t tag) {
  // Blocks start after the eight bytes of the 'uixf' head, and a block's size at +4 includes its
  // own head. A size of 0 would keep the walk on the same block, so this is only meant for
  // containers whose sizes are intact.
  for (std::size_t at = 8; at + 8 <= b.size(); at += Get32(b, at + 4)) {
    if (Get32(b, at) == tag) return at;
  }
  // Offset 0 is the 'uixf' head and not a block the walk visits, so it can stand for not found.
  return 0;
}
// The first fill record of the first unit.
std::size_t FirstGroup(const std::vector<std::uint8_t>& b) { return Find(b, F::kTagRenderingUnits) + 8 + 8; }

// Each case spoils one place in a container that is known to load and expects one matching report.
// The sizes tried fall on both sides of what is allowed: too small to hold a head, and too large
// for what encloses them.
TEST_F(ContainerTest, DamagedContainersAreRefusedWithOneReportAndKeepNothing) {
  const BadContainer cases[] = {
      {"not uixf first", [](auto& b) { b[0] = 'x'; }, "does not start with 'uixf'"},
      {"block size below 8", [](auto& b) { Put32(b, Find(b, F::kTagImage) + 4, 4); }, "has size 4"},
      {"block size 0", [](auto& b) { Put32(b, Find(b, F::kTagConstants) + 4, 0); }, "has size 0"},
      {"no title after 'uixf' and a size past every end",
       [](auto& b) {
         Put32(b, 8, 0x74697402);
         // 0x80000000 is 2147483648 unsigned, as the report prints it, but would be negative in a
         // signed 32-bit number and could then pass a simple upper bound.
         Put32(b, 12, 0x80000000u);
       },
       "block at 8 has size 2147483648"},
      {"block past the end", [](auto& b) { Put32(b, Find(b, F::kTagRenderingUnits) + 4, 0x10000); }, "bytes left"},
      {"title without terminator",
       [](auto& b) {
         // The title block starts at 8 and its text at 16, after the block's head. Filling up to 8
         // plus its size overwrites the terminator without touching the next block.
         for (std::size_t i = 16; i < Get32(b, 12) + 8; ++i) b[i] = 'a';
       },
       "no terminator"},
      {"unit size below 8", [](auto& b) { Put32(b, Find(b, F::kTagRenderingUnits) + 12, 4); }, "rendering unit at"},
      {"unit past its block", [](auto& b) { Put32(b, Find(b, F::kTagRenderingUnits) + 12, 0x1000); },
       "rendering unit at"},
      {"character index that wraps", [](auto& b) { Put32(b, Find(b, F::kTagRenderingUnits) + 8, 0xFFFFFFFFu); },
       "names character"},
      {"group shorter than its head", [](auto& b) { Put32(b, FirstGroup(b), 40); }, "fill records do not lie inside it"},
      {"group length 0", [](auto& b) { Put32(b, FirstGroup(b), 0); }, "fill records do not lie inside it"},
      {"group past its unit", [](auto& b) { Put32(b, FirstGroup(b), 0x400); }, "fill records do not lie inside it"},
      {"command past its group",
       [](auto& b) {
         b[FirstGroup(b) + 44] = 0x7F;  // a strip of 32767 vertices
       },
       "fill records do not lie inside it"},
      {"no constant table", [](auto& b) { Put32(b, Find(b, F::kTagConstants), 0x78787878); }, "no 'cnst' block"},
      {"no movie image", [](auto& b) { Put32(b, Find(b, F::kTagImage), 0x78787878); }, "no 'vyxi' block"},
  };
  const std::vector<std::uint8_t> good = Container("Good", kEmptyMovie, {SolidUnit(2), SolidUnit(4)});
  {
    // Shows that the container is good before it is damaged, so the refusals below come from the
    // damage. Unloading it empties the table again, which the check of all slots needs.
    VyxAnimationInfo* slot = static_cast<VyxAnimationInfo*>(m_resources.Load("UIX", good));
    ASSERT_NE(slot, nullptr) << "the undamaged container loads";
    m_resources.Unload(slot);
  }
  for (const BadContainer& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy each time, so damage from one case does not carry over to the next.
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    qmtest::ChannelReports reports(UiReportChannel());
    EXPECT_EQ(m_resources.Load("UIX", bytes), nullptr);
    EXPECT_NE(reports.text.find(c.message), std::string::npos) << reports.text;
    // Reports end in a newline, so one newline means one report: a refused container must not set
    // off follow-up messages.
    EXPECT_EQ(std::count(reports.text.begin(), reports.text.end(), '\n'), 1) << reports.text;
    // Some damage is found only after other blocks have been read, so a refused load must also
    // give back the slot and the units it had taken.
    for (int i = 0; i < AnimationManager::kNumAnimations; ++i) {
      const VyxAnimationInfo& slot = m_animations.Slot(i);
      ASSERT_EQ(slot.m_IsUsed, VyxAnimationInfo::NOT_USED) << "slot " << i;
      ASSERT_EQ(slot.ruInfos, nullptr);
    }
  }
}

// The lengths run from no bytes at all, through a cut-off tag and a tag without its size, to a
// complete head with nothing behind it. None of them may load.
TEST_F(ContainerTest, ContainerShorterThanABlockHeadIsRefused) {
  for (std::size_t n : {0u, 3u, 4u, 8u}) {
    std::vector<std::uint8_t> bytes = {'u', 'i', 'x', 'f', 0, 0, 0, 8};
    bytes.resize(n);
    EXPECT_EQ(m_resources.Load("UIX", bytes), nullptr) << n;
  }
}

// A custom handler that records what it is given.
class RecordingCustomHandler : public ICustomHandler {
 public:
  void RegisterEntityTable(const void* data, unsigned int size) override {
    // Keeps the pointer itself and not a copy of the data, so the test can check that the handler
    // was given the loaded object.
    table = data;
    tableSize = size;
  }
  void DeRegisterEntityTable() override { ++deregistered; }
  void CustomControlRender(const char*, CustomControlParms_s&) override {}
  int CustomControlUpdate(CustomControlParms_s&) override { return 0; }

  const void* table = nullptr;
  unsigned tableSize = 0;
  int deregistered = 0;
};

class EntityTableTest : public ServiceFixture {};

TEST_F(EntityTableTest, EntityTablesGoToTheCustomHandler) {
  RecordingCustomHandler custom;
  // The handler has to be registered before the load, since that is when the table is passed on.
  Service().RegisterCustomHandler(&custom);
  const std::vector<std::uint8_t> table = {1, 2, 3, 4, 5};
  void* object = Res().Load("uie", table);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(custom.table, object);
  // Five bytes are not a multiple of four, so this also shows that the size is passed on without
  // rounding.
  EXPECT_EQ(custom.tableSize, 5u);
  EXPECT_EQ(std::memcmp(object, table.data(), 5), 0);
  Res().Unload(object);
  // Unloading the object withdraws the table from the handler, exactly once.
  EXPECT_EQ(custom.deregistered, 1);
}

}  // namespace
