// Snd::GlobalFxProcessor: the facade over the software mixer's effect buses.
#include <cstring>

#include "sound/mixer.h"
#include "sound/snd_internal.h"

namespace Snd {

namespace {
// Accepts only a non-null object that carries kTag, which CreateInstance writes and Release wipes
// with the rest of the object.
bool Mine(const GlobalFxProcessor* fx) { return fx && fx->fxBusTag == GlobalFxProcessor::kTag; }
BUSNODE_INSTANCE* Instance(const GlobalFxProcessor* fx) { return static_cast<BUSNODE_INSTANCE*>(fx->instanceHandle); }
}  // namespace

Result GlobalFxProcessor::SetMaxBuses(std::int32_t buses) {
  // The bus count is fixed once the library is installed; a late call or a count below 1 changes
  // nothing, yet still answers RESULT_OK.
  if (!sndgs.installed && buses >= 1) gMaxFxBuses = buses;
  return RESULT_OK;
}

Result GlobalFxProcessor::CreateInstance(Device device, std::int32_t busId, GlobalFxProcessor** out) {
  if (!out) return RESULT_ERR_INVPARAM;
  *out = nullptr;
  if (!sndgs.installed) return RESULT_ERR_NOTINIT;
  // The heap calls take no lock of their own, so the caller must hold the critical section around
  // them.
  SNDSYS_entercritical();
  auto* fx = static_cast<GlobalFxProcessor*>(SNDMEMI_allocz(static_cast<std::int32_t>(sizeof(GlobalFxProcessor))));
  if (fx) {
    fx->fxBusTag = kTag;
    fx->busId = busId;
    for (float& level : fx->fxBusOutputLevel) level = 1.0f;
    fx->device = device;
    fx->isReset = 1;
    fx->instanceHandle = nullptr;
  }
  SNDSYS_leavecritical();
  if (!fx) return RESULT_ERR_MEMERROR;
  *out = fx;
  return RESULT_OK;
}

Result GlobalFxProcessor::SetCustom(const void* parameters, std::int32_t size) {
  if (!Mine(this) || !sndgs.installed) return RESULT_ERR_INVPARAM;
  char message[160];
  SNDSYS_entercritical();
  // Validation comes before Reset, so a rejected effect file leaves the effect that is already
  // running untouched.
  const bool valid = MIX_fxvalidate(parameters, size, sndmix.mc.outputchannels, message, sizeof message);
  SNDSYS_leavecritical();
  if (!valid) return RESULT_ERR_INVDATAFORMAT;
  // The old instance must go first: its handle is overwritten below and could then no longer be
  // given back.
  if (!isReset) Reset();
  SNDSYS_entercritical();
  instanceHandle = MIX_initreverb(sndgs.sso.set.outputrate, busId, parameters, size);
  SNDSYS_leavecritical();
  if (!instanceHandle) return RESULT_ERR_MEMERROR;
  isReset = 0;
  // Levels set while no instance existed were only stored in the object; this call hands them to
  // the new one.
  Hal::SetFxOutputLevel(this, CHANNEL_ALL);
  return RESULT_OK;
}

Result GlobalFxProcessor::Reset() {
  // A second Reset does nothing, which lets Release and SetCustom call it without knowing the
  // state.
  if (!Mine(this) || isReset) return RESULT_OK;
  SNDSYS_entercritical();
  MIX_restorereverb(busId, Instance(this));
  SNDSYS_leavecritical();
  instanceHandle = nullptr;
  isReset = 1;
  return RESULT_OK;
}

Result GlobalFxProcessor::SetOutputLevel(float level) {
  if (!Mine(this)) return RESULT_ERR_INVPARAM;
  level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
  // The level is stored even when no effect is loaded, and SetCustom applies it later.
  for (float& l : fxBusOutputLevel) l = level;
  Hal::SetFxOutputLevel(this, CHANNEL_ALL);
  return RESULT_OK;
}

Result GlobalFxProcessor::SetOutputLevel(Channel channel, float level) {
  if (!Mine(this) || channel < CHANNEL_CENTER || channel >= CHANNEL_MAX) return RESULT_ERR_INVPARAM;
  fxBusOutputLevel[channel] = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
  Hal::SetFxOutputLevel(this, channel);
  return RESULT_OK;
}

void GlobalFxProcessor::Release() {
  if (!Mine(this)) return;
  // Reset has to run before the object is cleared, since it needs the tag, busId and
  // instanceHandle.
  Reset();
  SNDSYS_entercritical();
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  SNDMEMI_free(this);
  SNDSYS_leavecritical();
}

std::int32_t Hal::SetFxOutputLevel(GlobalFxProcessor* fx, Channel channel) {
  if (!Mine(fx) || fx->device != DEVICE_MAIN) return SNDERR_NOTSUPPORTED;
  // No loaded effect is not an error: the stored levels wait for SetCustom.
  if (!fx->instanceHandle) return 0;
  SNDSYS_entercritical();
  if (channel == CHANNEL_ALL) {
    for (int i = 0; i < 6; ++i) MIX_setFxOutputLevel(i, Instance(fx), fx->fxBusOutputLevel[i]);
  } else {
    const std::int32_t output = mapChannelToOutput(channel);
    // Levels exist for outputs 0 to 5 only, so a channel mapped to a higher output is ignored.
    if (output < 6) MIX_setFxOutputLevel(output, Instance(fx), fx->fxBusOutputLevel[channel]);
  }
  SNDSYS_leavecritical();
  return 0;
}

}  // namespace Snd
