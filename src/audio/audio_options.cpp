/*
 * Fills the option records with defaults, range-checks mix requests and manages the allocator
 * reference of SystemOpts. The records' constructors call SetDefaults, so callers change only the
 * fields they care about.
 */
#include "audio/audio_options.h"

namespace TULM::Audio {

void PlaybackOpts::SetDefaults() {
  variation = 0;
  mode = TRACK_PLAYMODE_INTERRUPT;
  positionType = POSITION_TYPE_DYNAMIC;
  coordinateMode = COORDINATE_MODE_WORLD;
  cb = nullptr;
  pUserData = nullptr;
}

void AttnOpts::SetDefaults() {
  doppler = false;
  spatialize = false;
  azimuthOverride = false;
  dopplerScale = 1.0f;
  falloffBeginDistance = 2.0f;
  maxDistance = 100.0f;
  mixCategory = 0;
  location = 0;
  azimuth[0] = 0;
  azimuth[1] = 0;
}

void StreamOpts::SetDefaults() {
  cbFunc = nullptr;
  looping = false;
  exclusive = false;
  autoDuck = false;
  fadeInOpts = FadeOpts{};
  attnOpts.SetDefaults();
  volume = 1.0f;
  pitch = 1.0f;
  timeMult = 1.0f;
  priority = 100;
  streamCategory = 0;
  pUserData = nullptr;
}

void MixOpts::SetDefaults() {
  // The three levels start at -1 because 0 is a real level, silence, and could not mean "not
  // given".
  absolute = -1.0f;
  defaultLevel = -1.0f;
  fxSend = -1.0f;
  multiplier = 1.0f;
  pitch = 1.0f;
  attackSeconds = 0.0f;
  releaseSeconds = 0.0f;
  type = MIX_TYPE_REPLACE;
  assetGuid = TULM::Common::guid128_t();
  micLocationConditional = false;
}

// Negative levels pass, since they stand for "not given"; a NaN in a checked field fails its
// comparison and so the whole request.
bool MixOpts::VerifyOpts() const {
  return absolute <= 1.0f && defaultLevel <= 1.0f && fxSend <= 1.0f && attackSeconds >= 0.0f &&
         releaseSeconds >= 0.0f && multiplier >= 0.0f && pitch >= 0.0f;
}

// Setting null adds no reference and only releases the held one.
SystemOpts::~SystemOpts() { SetAllocator(nullptr); }

void SystemOpts::SetAllocator(KZ::Allocator::IAllocator* allocator) {
  // Referenced before the old one is released, so setting the held
  // allocator again cannot free it.
  if (allocator != nullptr) allocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = allocator;
}

}  // namespace TULM::Audio
