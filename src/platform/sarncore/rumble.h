#pragma once
// The console's rumble effect: drives the motor of the controller on its
// pad's port through the older pad library.
#include "platform/sarncore/input.h"

namespace SarnInput {

class RvlEffect : public EffectImp {
 public:
  RvlEffect() = default;
  // Stops the motor when playing.
  ~RvlEffect() override;

  // Runs the motor of the port.
  void Start() override;
  // Stops it, hard when the info asks for a full stop.
  void Stop() override;
  Status GetStatus() override;
  // Copies the info; a playing effect starts again.
  void SetInfo(Info* info) override;
  void Init(Device* device, Info* info) override;
  // Frees the slot; the motor is left as it is.
  void Release() override;

  int GetPort() const { return mPort; }

 private:
  unsigned char mPlaying = 0;
  int mPort = 0;
  int mUseFullStop = 0;
};

}  // namespace SarnInput
