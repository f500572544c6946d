// Paired animations: ending a pairing and changing its state on both
// characters.
#include "framework/core/event_handler.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

void Sentient::ResetPairedInfo() {
  PairedInfo& p = m_pPairedInfo;
  p.m_pPairedAnimEntity = nullptr;
  p.m_MasterState = -1;
  p.m_SlaveState = -1;
  p.m_Type = -1;
  p.m_InterpolationType = -1;
  p.m_InterpolationTime = 0.0f;
  p.m_TotalTime = 0.0f;
  p.m_MaxTurnRate = 0.4f;
  p.m_InPairedAnim = 0;
  p.m_snapToPaired = 0;
  p.m_desiredGrabbeeHeading = ZwV3d{0.0f, 0.0f, 0.0f};
}

void Sentient::PairedEnd() {
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner != nullptr) partner->ResetPairedInfo();
  ResetPairedInfo();
  UnlockHeadFromHeadTracking();
  UnlockTorsoFromHeadTracking();
  if (partner != nullptr) {
    partner->UnlockHeadFromHeadTracking();
    partner->UnlockTorsoFromHeadTracking();
  }
}

void Sentient::PairedChangeMasterState(int state, bool send) {
  m_pPairedInfo.m_MasterState = state;
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner == nullptr) return;
  partner->m_pPairedInfo.m_MasterState = state;
  if (send) PXD::CEventHandler::SendMsgToEventHandler(iMsgPairedAnimChange, partner);
}

}  // namespace TULM::Modules
