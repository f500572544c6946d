// Fuzz target for the decision tables: a packet that binds is read as the
// level's stimulus table, its action table and a decision table, each
// becoming the shared table where it should. Every row then drives a
// decision-making object: each candidate's score stays within the five
// motives' range, and setting, updating and completing each row's action
// (ids of any value) keeps every motive in [0, 100].
#include <cstdint>
#include <memory>

#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"

namespace {

using qmfuzz::Check;
namespace DM = TULM::Modules::NPCDecisionMaking;

bool MotivesInRange(const DM::NPCDecisionMaking& dm) {
  for (float m : dm.m_motives)
    if (!(m >= 0.0f && m <= 100.0f)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    DM::NPCDM_DataManager manager;
    std::unique_ptr<PXD::CAttributeHandler> stimuli(DM::NPCDM_StimulusInfo::MakeNew(packet));
    std::unique_ptr<PXD::CAttributeHandler> actions(DM::NPCDM_ActionInfo::MakeNew(packet));
    std::unique_ptr<PXD::CAttributeHandler> decisions(DM::NPCDM_DecisionInfo::MakeNew(packet));
    auto* s = static_cast<DM::NPCDM_StimulusInfo*>(stimuli.get());
    auto* a = static_cast<DM::NPCDM_ActionInfo*>(actions.get());
    auto* d = static_cast<DM::NPCDM_DecisionInfo*>(decisions.get());
    s->HandleAttributes(packet);
    a->HandleAttributes(packet);
    d->HandleAttributes(packet);
    Check(manager.GetStimulusInfo() == s->m_StimulusTable && manager.GetActionInfo() == a->m_ActionTable);
    for (const DM::StimulusInfo& row : s->m_StimulusTable) Check(row.alwaysUpdateMotivesWhenReported <= 1);
    for (const DM::ActionInfo& row : a->m_ActionTable) Check(row.updateAtCompletionOnly <= 1);

    DM::NPCDecisionMaking dm;
    dm.m_pDecisionInfo = d;
    Check(dm.GetDecisionTable() == d->m_DecisionTable && dm.GetMotiveModifiers() == d->m_MotiveModifiers);
    float gameMods[DM::kNumMotives];
    dm.GetGameModifiers(gameMods, nullptr);
    for (float m : gameMods) Check(m == 1.0f);
    for (const auto& rows : d->m_DecisionTable) {
      for (const DM::DecisionTable& row : rows) {
        const float score = dm.GetAdvertisedScore(row.actionID, row.motiveModifiers, gameMods, 1.0f, nullptr);
        Check(score >= 0.0f && score <= 500.0f);
        dm.SetAction(nullptr, row.actionID, DM::STIMULUS__UNDEFINED);
        Check(dm.m_action == row.actionID);
        dm.Update(nullptr, 0.5f, false);
        dm.ReportActionCompleted(nullptr);
        Check(MotivesInRange(dm));
      }
    }
    decisions.reset();
    Check(dm.GetDecisionTable() == nullptr);
    stimuli.reset();
    Check(manager.GetStimulusInfo() == nullptr);
  });
  return 0;
}
