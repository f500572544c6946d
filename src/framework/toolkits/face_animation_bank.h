#pragma once
// Chatter face-animation banks: the voice-over system hooks a face-animation
// motion bank it loaded from an audio stream up to every character it belongs
// to, and unhooks it before the bank's memory goes.
#include "animation/chr_cntl.h"

namespace TULM::Framework::Animation {

// For a bank of version 9: attaches it to every character it belongs to
// (without a bank record); true when at least one does. False otherwise,
// also for null.
bool HookupFaceAnimationBankToAllCharacters(ChrCntl_MotionBankHeader_s* bank);
// Detaches a bank from every character and unregisters its motions; false
// only for null.
bool UnloadFaceAnimationBank(ChrCntl_MotionBankHeader_s* bank);

}  // namespace TULM::Framework::Animation
