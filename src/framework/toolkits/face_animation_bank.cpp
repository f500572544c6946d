/*
 * Passes a face-animation bank to the WQTDataManager singleton to attach it to characters or
 * detach it again. Only attaching checks the version; unloading takes a bank of whatever version
 * and unregisters its motions even when the singleton is gone.
 */
#include "framework/toolkits/face_animation_bank.h"

#include "framework/modules/animation/wqt_data_manager.h"

namespace TULM::Framework::Animation {

bool HookupFaceAnimationBankToAllCharacters(ChrCntl_MotionBankHeader_s* bank) {
  if (bank == nullptr || bank->version.get() != ChrCntl_MotionBankHeader_s::kVersion) return false;
  WQTDataManager* data = WQTDataManager::GetSingletonPtr();
  return data != nullptr && data->HookUpAllCharacters(bank, nullptr);
}

bool UnloadFaceAnimationBank(ChrCntl_MotionBankHeader_s* bank) {
  if (bank == nullptr) return false;
  if (WQTDataManager* data = WQTDataManager::GetSingletonPtr()) data->UnregisterAllCharacters(bank, nullptr, nullptr);
  Character_UnregisterMotionBank(bank);
  return true;
}

}  // namespace TULM::Framework::Animation
