/*
 * Runs the rumble motor for a pad through effects taken from a table of the interface.
 * CreateEffect takes a free slot and binds it to the pad's port; Start and Stop then drive that
 * port's motor and record it in mPlaying. Release makes the slot available again without
 * destroying the object.
 */
#include "platform/sarncore/rumble.h"

#include "console/pad.h"
#include "platform/sarncore/remote_pad.h"

namespace SarnInput {

void EffectImp::GetInfo(Info* info) {
  if (info) *info = mInfo;
}

void EffectImp::Init(Device* device, Info* info) {
  mpDevice = device;
  mInfo = info ? *info : Info{};
  mStatus = STATUS_STOPPED;
  mInUse = 1;
}

void EffectImp::Release() { mInUse = 0; }

RvlEffect::~RvlEffect() {
  if (mPlaying) Stop();
}

void RvlEffect::Init(Device* device, Info* info) {
  EffectImp::Init(device, info);
  // Cleared before SetInfo, which would otherwise start the motor if the slot was last released
  // while playing. The base Init comes first because it fills mInfo.
  mPlaying = 0;
  mPort = device ? static_cast<int>(device->mInfo.mPortNum) : 0;
  mUseFullStop = static_cast<int>(mInfo.mFullStop);
  SetInfo(&mInfo);
}

void RvlEffect::Start() {
  PADControlMotor(mPort, PAD_MOTOR_RUMBLE);
  mPlaying = 1;
}

void RvlEffect::Stop() {
  PADControlMotor(mPort, mUseFullStop ? PAD_MOTOR_STOP_HARD : PAD_MOTOR_STOP);
  mPlaying = 0;
}

Effect::Status RvlEffect::GetStatus() {
  mStatus = mPlaying ? STATUS_PLAYING : STATUS_STOPPED;
  return mStatus;
}

void RvlEffect::SetInfo(Info* info) {
  if (info) mInfo = *info;
  mUseFullStop = static_cast<int>(mInfo.mFullStop);
  if (mPlaying) Start();
}

void RvlEffect::Release() { EffectImp::Release(); }

RvlEffect* RvlInterface::GetUnusedEffectSlot() {
  for (unsigned i = 0; i < mNumEffects; ++i)
    if (!mpEffectTable[i].InUse()) return &mpEffectTable[i];
  return nullptr;
}

Effect* RvlPad::CreateEffect(Effect::Info* info) {
  if (!mCapabilities.mAttached || !mCapabilities.mForceFeedback) return nullptr;
  // The pad's own slot is freed before the search, so a table with a single slot can still serve
  // it again.
  if (mpEffect) {
    mpEffect->Release();
    mpEffect = nullptr;
  }
  RvlEffect* effect = mpInterface->GetUnusedEffectSlot();
  if (!effect) return nullptr;  // every slot of the table is held
  effect->Init(this, info);
  mpEffect = effect;
  return effect;
}

}  // namespace SarnInput
