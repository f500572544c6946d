// The decision tables read from writer-made packets: the built-in rows, the
// command ranges and their last ids, the action stored minus 1, truncated
// commands refused, the interface each answers, the data manager's shared
// tables (replaced by a later one, gone with their object) and the
// world-stimulus messages it registers while it lives.
#include "modules/npc/decision_making/npcdm_data_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "physics/havok_resource.h"
#include "../../../physics/prop_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM::Modules::NPCDecisionMaking;
namespace W = quillmoor::writers;

// Builds tables from packets in a bare prop world, with no data manager unless a test creates one.
class DecisionTables : public proptest::PropWorld {
 protected:
  template <typename T, typename Fill>
  std::unique_ptr<T> Make(const char* className, Fill fill) {
    // The section has the same name as the class, and fill may leave it empty to get an object
    // with nothing but its built-in values.
    W::ChunkedPacketWriter w(className);
    w.Section(className);
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto object = std::make_unique<T>(packet);
    object->HandleAttributes(packet);
    return object;
  }
};

// Empty sections are read, so the values seen are those the classes set themselves. Rows without
// special values get zero modifiers, and a new stimulus row lasts 5 seconds with no distance
// limit.
TEST_F(DecisionTables, BuiltInRowsAndDefaults) {
  auto stimuli = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter&) {});
  auto actions = Make<NPCDM_ActionInfo>("NPCDM_ActionInfo", [](W::ChunkedPacketWriter&) {});
  auto decisions = Make<NPCDM_DecisionInfo>("NPCDM_DecisionInfo", [](W::ChunkedPacketWriter&) {});
  const float gunshot[] = {-20, 0, 20, 0, -40};
  const float flee[] = {2, 2, 1, 2, 1};
  const float surrender[] = {1, 2, 1, 2, 2};
  for (int k = 0; k < kNumMotives; ++k) {
    EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__HEAR_GUNSHOT].motiveModifiers[k], gunshot[k]);
    EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__SEE_WEAPON].motiveModifiers[k], 0.0f);
    EXPECT_EQ(actions->m_ActionTable[ACTION__FLEE].motiveModifiers[k], flee[k]);
    EXPECT_EQ(actions->m_ActionTable[ACTION__SURRENDER].motiveModifiers[k], surrender[k]);
    EXPECT_EQ(actions->m_ActionTable[ACTION__COMBAT].motiveModifiers[k], 0.0f);
  }
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__HEAR_CAR].timeForStimulus, 5.0f);
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__HEAR_CAR].maxDistanceForDetection, -1.0f);
  EXPECT_EQ(decisions->m_MotiveModifiers[MODIFIER__CRIMEWATCH].minModifier, 1.0f);
  EXPECT_EQ(decisions->m_DecisionTable[STIMULUS__NONE_REQUIRED][2].actionID, ACTION__UNDEFINED);
  EXPECT_EQ(decisions->m_DecisionTable[0][0].timeLimit, -1.0f);
}

// Each table is written at its last id and one past it. The id past the end must not spill into
// the last field, which is why the two carry different values.
TEST_F(DecisionTables, CommandsAddressRowsAndFieldsUpToTheLastId) {
  auto stimuli = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter& w) {
    w.Float(8 * STIMULUS__PAIN + 0, 2.5f).Word(8 * STIMULUS__PAIN + 1, 7).Float(8 * STIMULUS__PAIN + 2, 12.0f);
    // 27 stimuli of eight fields use ids 0 to 215; 216 would be the start of a 28th row.
    w.Float(215, 3.0f).Float(216, 9.0f);
  });
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__PAIN].timeForStimulus, 2.5f);
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__PAIN].alwaysUpdateMotivesWhenReported, 1);
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__PAIN].maxDistanceForDetection, 12.0f);
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__HEAR_CAR].motiveModifiers[4], 3.0f) << "215: stimulus 26, field 7";

  auto actions = Make<NPCDM_ActionInfo>("NPCDM_ActionInfo", [](W::ChunkedPacketWriter& w) {
    // 13 actions of six fields end at 77.
    w.Word(6 * ACTION__PATROL, 1).Float(6 * ACTION__PATROL + 1, -4.0f).Float(77, 6.0f).Float(78, 9.0f);
  });
  EXPECT_EQ(actions->m_ActionTable[ACTION__PATROL].updateAtCompletionOnly, 1);
  EXPECT_EQ(actions->m_ActionTable[ACTION__PATROL].motiveModifiers[0], -4.0f);
  EXPECT_EQ(actions->m_ActionTable[ACTION__COMBAT_KILL].motiveModifiers[4], 6.0f) << "77: action 12, field 5";

  auto decisions = Make<NPCDM_DecisionInfo>("NPCDM_DecisionInfo", [](W::ChunkedPacketWriter& w) {
    // Valid decision ids run from 1 to 606, so 0 and 607 lie just outside on either side.
    w.Word(0, 99).Word(586, 6).Float(606, 8.0f).Float(607, 9.0f);
    w.Word(1, 0x5).Float(17, 0.5f).Float(18, 2.0f);
    // Stimulus 4, row 1 starts at 19 + 84 + 7 = 110. The action word of 0 becomes -1, the
    // undefined action, while the row's time limit is still stored.
    w.Word(19 + 21 * 4 + 7 * 1 + 0, 0).Float(19 + 21 * 4 + 7 * 1 + 1, 3.0f);
  });
  const DecisionTable& idle = decisions->m_DecisionTable[STIMULUS__NONE_REQUIRED][0];
  EXPECT_EQ(idle.actionID, ACTION__IDLE) << "586 with 6: stimulus 27, row 0, the action minus 1";
  EXPECT_EQ(idle.timeLimit, -1.0f);
  // Counting over the whole table shows that neither the out-of-range ids nor the zero action word
  // produced a candidate.
  int candidates = 0;
  for (const auto& rows : decisions->m_DecisionTable)
    for (const DecisionTable& row : rows) candidates += row.actionID != ACTION__UNDEFINED ? 1 : 0;
  EXPECT_EQ(candidates, 1);
  EXPECT_EQ(decisions->m_DecisionTable[STIMULUS__NONE_REQUIRED][2].motiveModifiers[4], 8.0f) << "606";
  EXPECT_EQ(decisions->m_DecisionTable[STIMULUS__SEE_FIGHTING][1].timeLimit, 3.0f);
  EXPECT_EQ(decisions->m_MotiveModifiers[MODIFIER__REPUTATION].motiveFlags, 0x5u);
  EXPECT_EQ(decisions->m_MotiveModifiers[MODIFIER__NEIGHBERHOOD_FAMILY_STRENGTH].minModifier, 0.5f);
  EXPECT_EQ(decisions->m_MotiveModifiers[MODIFIER__NEIGHBERHOOD_FAMILY_STRENGTH].maxModifier, 2.0f);
}

TEST_F(DecisionTables, ATruncatedCommandIsRefused) {
  // A command chunk with no data word.
  auto stimuli = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [&](W::ChunkedPacketWriter& w) {
    // The empty chunk comes first, so the second value can arrive only if the reader skips the bad
    // command and carries on.
    w.Bytes(8 * STIMULUS__PAIN, nullptr, 0).Float(8 * STIMULUS__GRABBED, 4.0f);
  });
  // The built-in 5 seconds stay in place.
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__PAIN].timeForStimulus, 5.0f);
  EXPECT_EQ(stimuli->m_StimulusTable[STIMULUS__GRABBED].timeForStimulus, 4.0f) << "the walk goes on";
}

// Each object is tried with each id: it must accept its own and refuse the other two as well as
// the base class id. On success the returned pointer is the object's own address.
TEST_F(DecisionTables, EachClassAnswersOnlyItsOwnInterface) {
  auto stimuli = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter&) {});
  auto actions = Make<NPCDM_ActionInfo>("NPCDM_ActionInfo", [](W::ChunkedPacketWriter&) {});
  auto decisions = Make<NPCDM_DecisionInfo>("NPCDM_DecisionInfo", [](W::ChunkedPacketWriter&) {});
  TULM::Framework::Base* objects[] = {stimuli.get(), actions.get(), decisions.get()};
  const std::uint32_t ids[] = {0x2A0AF5BD, 0xB14FB839, 0x4CBD7AFF};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      void* out = nullptr;
      EXPECT_EQ(objects[i]->QueryInterface(ids[j], out), i == j) << i << " " << j;
      if (i == j) {
        EXPECT_EQ(out, static_cast<void*>(objects[i]));
      }
    }
    void* out = nullptr;
    EXPECT_FALSE(objects[i]->QueryInterface(TULM::Framework::Base::kClassId, out));
  }
}

// Tables register with a manager that already exists, the newest one wins, and a table withdraws
// when it is destroyed. The accessors return null when there is no manager or no registered table.
TEST_F(DecisionTables, TheManagerSharesTheLatestTablesWhileTheyLive) {
  EXPECT_EQ(NPCDM_DataManager::StimulusRows(), nullptr) << "no manager";
  // Declared ahead of the manager, this table also outlives it, so its destructor runs with no
  // manager present.
  auto early = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter&) {});
  auto manager = std::make_unique<NPCDM_DataManager>();
  EXPECT_TRUE(NPCDM_DataManager::iMsgSendStimulusHearDanger.IsValid());
  EXPECT_TRUE(NPCDM_DataManager::iMsgSendStimulusHearDamage.IsValid());
  EXPECT_TRUE(NPCDM_DataManager::iMsgSendStimulusSeeFighting.IsValid());
  EXPECT_EQ(manager->GetStimulusInfo(), nullptr) << "read before the manager: not registered";
  EXPECT_EQ(manager->GetActionInfo(), nullptr);
  auto first = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter&) {});
  auto second = Make<NPCDM_StimulusInfo>("NPCDM_StimulusInfo", [](W::ChunkedPacketWriter&) {});
  auto actions = Make<NPCDM_ActionInfo>("NPCDM_ActionInfo", [](W::ChunkedPacketWriter&) {});
  EXPECT_EQ(manager->GetStimulusInfo(), second->m_StimulusTable);
  EXPECT_EQ(NPCDM_DataManager::ActionRows(), actions->m_ActionTable);
  // Destroying the older table must not clear the entry that now belongs to the newer one.
  first.reset();
  EXPECT_EQ(manager->GetStimulusInfo(), second->m_StimulusTable);
  second.reset();
  actions.reset();
  EXPECT_EQ(manager->GetStimulusInfo(), nullptr);
  EXPECT_EQ(manager->GetActionInfo(), nullptr);
  // The message ids are static, so the manager has to reset them when it goes.
  manager.reset();
  EXPECT_TRUE(NPCDM_DataManager::iMsgSendStimulusHearDanger.IsNull());
  EXPECT_TRUE(NPCDM_DataManager::iMsgSendStimulusSeeFighting.IsNull());
}

// Names are checked in both directions, from id to name and back, for first and last ids and some
// in between. The ids follow the same row layouts the readers use.
TEST(DecisionTableNames, CommandsAreNamedByRole) {
  struct Case {
    const char* className;
    std::uint32_t id;
    const char* name;
  };
  const Case cases[] = {
      {"NPCDM_StimulusInfo", 0, "stimulus[HEAR_GUNSHOT].timeForStimulus"},
      {"NPCDM_StimulusInfo", 8 * 8 + 1, "stimulus[GRABBED].alwaysUpdateMotivesWhenReported"},
      {"NPCDM_StimulusInfo", 215, "stimulus[HEAR_CAR].motiveModifiers[4]"},
      {"NPCDM_ActionInfo", 77, "action[COMBAT_KILL].motiveModifiers[4]"},
      {"NPCDM_ActionInfo", 6, "action[SURRENDER].updateAtCompletionOnly"},
      {"NPCDM_DecisionInfo", 1, "motiveModifier[REPUTATION].motiveFlags"},
      {"NPCDM_DecisionInfo", 18, "motiveModifier[NEIGHBERHOOD_FAMILY_STRENGTH].maxModifier"},
      {"NPCDM_DecisionInfo", 586, "decision[NONE_REQUIRED][0].actionID"},
      {"NPCDM_DecisionInfo", 606, "decision[NONE_REQUIRED][2].motiveModifiers[4]"},
  };
  for (const Case& c : cases) {
    const char* name = W::CommandNameOf(c.className, c.id);
    ASSERT_NE(name, nullptr) << c.className << " " << c.id;
    EXPECT_STREQ(name, c.name);
    const W::CommandName* found = W::FindCommandName(c.className, c.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, c.id);
  }
  // One past the end of each table, and id 0 of the decision table, have no name.
  EXPECT_EQ(W::CommandNameOf("NPCDM_StimulusInfo", 216), nullptr);
  EXPECT_EQ(W::CommandNameOf("NPCDM_ActionInfo", 78), nullptr);
  EXPECT_EQ(W::CommandNameOf("NPCDM_DecisionInfo", 0), nullptr);
  EXPECT_EQ(W::CommandNameOf("NPCDM_DecisionInfo", 607), nullptr);
  // Six modifier records of three ids make 18, and 28 stimuli with three rows of seven make 588,
  // together 606.
  EXPECT_EQ(W::CommandNames("NPCDM_DecisionInfo").size(), 606u);
  // The lookup also accepts a class id in place of the class name. Wrapping the expected text in
  // std::string compares the characters and not the pointers.
  EXPECT_EQ(W::CommandNameOf(NPCDM_StimulusInfo::kClassId, 3), std::string("stimulus[HEAR_GUNSHOT].motiveModifiers[0]"));
}

}  // namespace
