// The tone manager, tone beacons and fog beacons.
#include "modules/timeofday/tone_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/logic.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/time_of_day_rendering.h"

namespace TULM::Modules {

PXD::CEventId iMsgToneManagerPing;
PXD::CEventId iMsgFoggedZoneManagerPing;

namespace {

static_assert(ToneManager::kClassId == 0x07C1C35B);
static_assert(ToneBeacon::kClassId == 0x8F86C876);
static_assert(FogBeacon::kClassId == 0x17B6A4A2);

// The 22 attributes of the tone effect, in attribute-set order, all 0 at start.
Fulgor::VFXAttr kToneAttributes[] = {{1, 0.0f},  {2, 0.0f},  {3, 0.0f},  {4, 0.0f},  {5, 0.0f},  {17, 0.0f},
                                     {18, 0.0f}, {19, 0.0f}, {20, 0.0f}, {21, 0.0f}, {6, 0.0f},  {7, 0.0f},
                                     {8, 0.0f},  {22, 0.0f}, {23, 0.0f}, {24, 0.0f}, {25, 0.0f}, {49, 0.0f},
                                     {50, 0.0f}, {51, 0.0f}, {52, 0.0f}, {53, 0.0f}};
static_assert(std::size(kToneAttributes) == 22);
// The look-up-table effects' three.
Fulgor::VFXAttr kLutAttributes[] = {
    {ToneManager::kLutStrength, 0.0f}, {ToneManager::kLutWeight, 0.0f}, {ToneManager::kLutThird, 1.0f}};

constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr float kLutAttenuationStep = 0.05f;

ZwCamera* ViewportCamera() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  return cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
}

ZwMatrix Identity() {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  return m;
}

void WriteColour(ToneAttributeContext& ctx, std::uint32_t firstKey, const ZwRGBA& c) {
  ctx.SetAttribute(firstKey, c.red / 255.0f);
  ctx.SetAttribute(firstKey + 1, c.green / 255.0f);
  ctx.SetAttribute(firstKey + 2, c.blue / 255.0f);
  ctx.SetAttribute(firstKey + 3, c.alpha / 255.0f);
}

ToneAttributeContext* AsAttributes(const Fulgor::VFXContextPtr& ctx) {
  return static_cast<ToneAttributeContext*>(ctx.Get());
}

// Blends one submitted colour into an overall one (weights I and w, inv = 1 / (I + w)).
void BlendColour(ZwRGBA& o, const ZwRGBA& s, float overall, float weight, float inv) {
  const std::uint8_t a = ToneManager::castWithSatuation(inv * (o.alpha * overall + s.alpha * weight));
  if (a == 0) return;
  const float k = inv / static_cast<float>(a);
  const float oa = o.alpha * overall;
  const float sa = s.alpha * weight;
  o.red = ToneManager::castWithSatuation(k * (o.red * oa + s.red * sa));
  o.green = ToneManager::castWithSatuation(k * (o.green * oa + s.green * sa));
  o.blue = ToneManager::castWithSatuation(k * (o.blue * oa + s.blue * sa));
  o.alpha = a;
}

ZwRGBA AlphaScaled(ZwRGBA c, float w) {
  c.alpha = static_cast<std::uint8_t>(static_cast<float>(c.alpha) * w);
  return c;
}

}  // namespace

// --- ToneManager ---

ToneManager::ToneManager(const PXD::CAttributePacket& packet) : Base(packet) {
  m_context = new ToneAttributeContext(Fulgor::VFXAttr::Chain(kToneAttributes));
}

ToneManager::~ToneManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  m_lutTODContext0 = nullptr;
  m_lutTODContext1 = nullptr;
  m_hFX.Kill();
  m_context = nullptr;
}

PXD::CAttributeHandler* ToneManager::MakeNew(const PXD::CAttributePacket& packet) { return new ToneManager(packet); }

void ToneManager::RegisterToneManagerMessages() {
  PXD::CEventHandler::RegisterMsg(iMsgToneManagerPing, "iMsgToneManagerPing");
  PXD::CEventHandler::RegisterMsg(iMsgFoggedZoneManagerPing, "iMsgFoggedZoneManagerPing");
}

std::uint8_t ToneManager::castWithSatuation(float x) {
  if (x > 255.0f) x = 255.0f;
  if (!(x > 0.0f)) return 0;  // negative or NaN: nothing to convert
  return static_cast<std::uint8_t>(x);
}

void ToneManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: {
        m_hFX.Kill();
        const Fulgor::VFXGUID guid(it->GetAs_PXDGUID());
        if (!guid.IsClear()) {
          const ZwMatrix identity = Identity();
          m_hFX = Fulgor::Create_ByGuid(guid, identity, 0, 1, Fulgor::VFXParentToCamera(ViewportCamera()));
          m_hFX.SetContext(m_context);
        }
        break;
      }
      case 1:
        m_lutTODWeight = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
  LinkMsgOnce(PXD::iMsgRunningTick);
}

void ToneManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) Tick();
  Base::HandleEvents(msg);
}

void ToneManager::Tick() {
  const bool running = !m_hFX.IsEmpty();
  if (running) {
    m_overallTintColor = m_overallBloomColor = m_overallSubBloomColor = m_overallSatColor = ZwRGBA{0, 0, 0, 0};
    m_factors[0] = m_factors[1] = m_factors[2] = 0.0f;
  }
  m_overallIntensity = 0.0f;
  PXD::SendMsg(iMsgToneManagerPing);
  if (running) WriteToneAttributes();
  if (m_lutTODContext0 && m_lutTODContext1) {
    AsAttributes(m_lutTODContext0)->SetAttribute(kLutStrength, 0.0f);
    AsAttributes(m_lutTODContext1)->SetAttribute(kLutStrength, 0.0f);
  }
  m_numberOfFoggedZone = 0;
  PXD::SendMsg(iMsgFoggedZoneManagerPing);
  if (m_numberOfFoggedZone > 0) {
    m_overallFogStart /= m_overallFogIntensity;
    m_overallFogEnd /= m_overallFogIntensity;
    m_overallFogDensity /= m_overallFogIntensity;
    m_overallFogIntensity /= static_cast<float>(m_numberOfFoggedZone);
  }
}

void ToneManager::WriteToneAttributes() {
  ToneAttributeContext* ctx = GetToneContext();
  if (ctx == nullptr) return;
  WriteColour(*ctx, kTintRed, m_overallTintColor);
  ctx->SetAttribute(kTintScale, 1.0f);
  WriteColour(*ctx, kBloomRed, m_overallBloomColor);
  ctx->SetAttribute(kBloomScale, 1.0f);
  ctx->SetAttribute(kGain, m_factors[0]);
  ctx->SetAttribute(kBias, m_factors[1]);
  ctx->SetAttribute(kFactorScale, 1.0f);
  WriteColour(*ctx, kSubBloomRed, m_overallSubBloomColor);
  WriteColour(*ctx, kSatRed, m_overallSatColor);
  ctx->SetAttribute(kSatScale, 1.0f);
}

void ToneManager::SubmitTone(ZwRGBA tint, ZwRGBA bloom, ZwRGBA subBloom, ZwRGBA sat, float gain, float bias,
                             float fogFactor, float weight) {
  if (weight <= 0.0f || m_UseLutColorForTod) return;
  const float overall = m_overallIntensity;
  const float total = overall + weight;
  const float inv = 1.0f / total;
  BlendColour(m_overallTintColor, tint, overall, weight, inv);
  BlendColour(m_overallBloomColor, bloom, overall, weight, inv);
  BlendColour(m_overallSubBloomColor, subBloom, overall, weight, inv);
  BlendColour(m_overallSatColor, sat, overall, weight, inv);
  m_factors[0] = (m_factors[0] * overall + weight * gain) * inv;
  m_factors[1] = (m_factors[1] * overall + weight * bias) * inv;
  m_factors[2] = (m_factors[2] * overall + weight * (1.0f - fogFactor)) * inv;
  m_overallIntensity = total;
}

void ToneManager::SubmitFoggedZone(float start, float stop, float density, float weight) {
  if (m_numberOfFoggedZone == 0) {
    m_overallFogStart = m_overallFogEnd = m_overallFogDensity = m_overallFogIntensity = 0.0f;
  }
  m_overallFogStart += start * weight;
  m_overallFogEnd += stop * weight;
  m_overallFogDensity += density * weight;
  m_overallFogIntensity += weight;
  ++m_numberOfFoggedZone;
}

void ToneManager::SetTodLutContext(const Fulgor::VFXContextPtr& ctx0, const Fulgor::VFXContextPtr& ctx1) {
  m_lutTODContext0 = ctx0;
  m_lutTODContext1 = ctx1;
}

// --- ToneBeacon::LutVfxInfo ---

void ToneBeacon::LutVfxInfo::Start(std::uint8_t insideOutside, ZwCamera* camera) {
  if (guid.IsClear() || active) return;
  if (!context) context = new ToneAttributeContext(Fulgor::VFXAttr::Chain(kLutAttributes));
  const ZwMatrix identity = Identity();
  handle = Fulgor::Create_ByGuid(guid, identity, insideOutside, 0, Fulgor::VFXParentToCamera(camera));
  handle.SetContext(context);
  handle.Start();
  active = true;
}

void ToneBeacon::LutVfxInfo::Stop() {
  if (!active) return;
  handle.Stop();
  active = false;
  AsAttributes(context)->SetAttribute(ToneManager::kLutStrength, 0.0f);
  AsAttributes(context)->SetAttribute(ToneManager::kLutWeight, 0.0f);
}

void ToneBeacon::LutVfxInfo::Clear() {
  guid.Clear();
  handle.Stop();
  handle.Kill();
  context = nullptr;
  active = false;
}

// --- ToneBeacon ---

ToneBeacon::ToneBeacon(const PXD::CAttributePacket& packet) : Beacon(packet) {}

ToneBeacon::~ToneBeacon() {
  UnLinkMsg(iMsgToneManagerPing);
  UnLinkMsg(iMsgFoggedZoneManagerPing);
  UnLinkMsg(iMsgGameTimeUpdated);
  UnLinkMsg(PXD::iMsgRunningTick);
  for (LutVfxInfo& lut : m_lutVfxInfo) lut.Clear();
}

PXD::CAttributeHandler* ToneBeacon::MakeNew(const PXD::CAttributePacket& packet) { return new ToneBeacon(packet); }

void ToneBeacon::RelinkAnimationMessage() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(iMsgGameTimeUpdated);
  if (m_units == 0)
    LinkMsgOnce(PXD::iMsgRunningTick);
  else
    LinkMsgOnce(iMsgGameTimeUpdated);
}

void ToneBeacon::HandleAttributes(const PXD::CAttributePacket& packet) {
  Beacon::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      m_duration = static_cast<std::uint16_t>(it->GetAs_u32());
    } else if (id == 1) {
      m_units = it->GetAs_u8();
      RelinkAnimationMessage();
    } else if (id == 2) {
      m_repeating = it->GetAs_u8();
    } else if (id >= 3 && id <= 26) {
      const std::uint32_t key = (id - 3) / 3;
      switch ((id - 3) % 3) {
        case 0:
          it->GetCommandData(m_tintColors[key]);
          break;
        case 1:
          m_gains[key] = it->GetAs_f32();
          break;
        default:
          m_biass[key] = it->GetAs_f32();
          break;
      }
    } else if (id >= 27 && id <= 34) {
      it->GetCommandData(m_satColors[id - 27]);
    } else if (id >= 35 && id <= 50) {
      const std::uint32_t key = (id - 35) / 2;
      if ((id - 35) % 2 == 0)
        it->GetCommandData(m_bloomColors[key]);
      else
        it->GetCommandData(m_subBloomColors[key]);
    } else if (id >= 115 && id <= 122) {
      m_lutVfxInfo[id - 115].guid = it->GetAs_PXDGUID();
    }
  }
  m_frameCount = 0;
}

float ToneBeacon::Position() const {
  if (m_units != 0) {
    TimeOfDayManager* manager = TimeOfDayManager::GetSingletonPtr();
    if (manager == nullptr) return 0.0f;
    TimeOfDayManager::GameTime now;
    manager->GetApparentGameTime(&now);
    return static_cast<float>(now.iHour * 60 + now.iMin) / 1440.0f;
  }
  const auto period = static_cast<std::uint16_t>(m_duration * kLogicRate);
  if (period == 0) return 0.0f;
  std::uint32_t frame = m_frameCount;
  if (m_repeating != 0)
    frame %= period;
  else if (frame >= period)
    frame = period - 1u;
  return static_cast<float>(frame) / static_cast<float>(period);
}

void ToneBeacon::StopLut(std::uint8_t index) {
  if (index < kNumKeys) m_lutVfxInfo[index].Stop();
}

void ToneBeacon::Animate(float p) {
  if (p >= 1.0f) p = 0.99f;
  if (p < 0.0f) p = 0.0f;
  const int k = static_cast<int>(8.0f * p);
  const int k2 = (k + 1) % kNumKeys;
  const float t = 8.0f * p - static_cast<float>(k);
  InterpZwRGBA(m_tintColor, m_tintColors[k], m_tintColors[k2], t);
  InterpZwRGBA(m_bloomColor, m_bloomColors[k], m_bloomColors[k2], t);
  InterpZwRGBA(m_subBloomColor, m_subBloomColors[k], m_subBloomColors[k2], t);
  InterpZwRGBA(m_satColor, m_satColors[k], m_satColors[k2], t);
  m_gain = m_gains[k] + t * (m_gains[k2] - m_gains[k]);
  m_bias = m_biass[k] + t * (m_biass[k2] - m_biass[k]);
  m_fogFactor = m_fogFactors[k] + t * (m_fogFactors[k2] - m_fogFactors[k]);

  const std::uint8_t o0 = m_lutIndex0;
  const std::uint8_t o1 = m_lutIndex1;
  if (k != o0 && k2 != o0) StopLut(o0);
  if (k2 != o1 && k != o1) StopLut(o1);
  m_lutIndex0 = static_cast<std::uint8_t>(k);
  m_lutIndex1 = static_cast<std::uint8_t>(k2);
  ZwCamera* camera = ViewportCamera();
  if (k != o0 && k != o1) m_lutVfxInfo[k].Start(0, camera);
  if (k2 != o0 && k2 != o1) m_lutVfxInfo[k2].Start(0, camera);
  m_lutAlpha0 = 1.0f - t;
  m_lutAlpha1 = t;
  const float step = std::clamp(m_lutAttenuationTarget - m_lutAttenuationCurrent, -kLutAttenuationStep,
                                kLutAttenuationStep);
  m_lutAttenuationCurrent += step;
}

void ToneBeacon::Submit() {
  const float a = Attenuate();
  if (a < 0.01f) {
    m_frameCount = 0;
    StopLut(m_lutIndex0);
    StopLut(m_lutIndex1);
    return;
  }
  const float w = m_intensityFactor * a;
  const float strength = static_cast<float>(m_intensity) * w;
  ToneManager* tm = ToneManager::GetSingletonPtr();
  m_lutAttenuationTarget = IsFirstPlayerLitAsInside() ? 0.0f : 1.0f;
  if (tm == nullptr || !tm->m_UseLutColorForTod) m_lutAttenuationTarget = m_lutAttenuationCurrent = 0.0f;
  if (m_lutAttenuationCurrent < kFloatEpsilon) {
    StopLut(m_lutIndex0);
    StopLut(m_lutIndex1);
  }
  const std::uint8_t keys[2] = {m_lutIndex0, m_lutIndex1};
  const float alphas[2] = {m_lutAlpha0, m_lutAlpha1};
  for (int i = 0; i < 2; ++i) {
    if (keys[i] >= kNumKeys) continue;
    LutVfxInfo& lut = m_lutVfxInfo[keys[i]];
    if (!lut.context) continue;
    AsAttributes(lut.context)->SetAttribute(ToneManager::kLutStrength, static_cast<float>(m_intensity) * alphas[i]);
    AsAttributes(lut.context)->SetAttribute(ToneManager::kLutWeight, w * m_lutAttenuationCurrent);
    lut.Start(0, ViewportCamera());
  }
  if (tm != nullptr) {
    if (m_length == 0 || m_width == 0) {
      const Fulgor::VFXContextPtr none;
      tm->SetTodLutContext(m_lutIndex0 < kNumKeys ? m_lutVfxInfo[m_lutIndex0].context : none,
                           m_lutIndex1 < kNumKeys ? m_lutVfxInfo[m_lutIndex1].context : none);
    }
    tm->SubmitTone(AlphaScaled(m_tintColor, w), AlphaScaled(m_bloomColor, w), AlphaScaled(m_subBloomColor, w),
                   AlphaScaled(m_satColor, w), m_gain, m_bias, 1.0f - (1.0f - m_fogFactor) * w, strength);
  }
  ++m_frameCount;
}

void ToneBeacon::HandleEvents(PXD::CMsg& msg) {
  const bool postSpawn = msg.IsMsg(m_postSpawn);
  Beacon::HandleEvents(msg);
  if (postSpawn) {
    LinkMsgOnce(iMsgToneManagerPing);
    if (m_units != 0) {
      UnLinkMsg(iMsgGameTimeUpdated);
      LinkMsgOnce(iMsgGameTimeUpdated);
    }
  } else if (msg.IsMsg(iMsgToneManagerPing)) {
    Submit();
  } else if ((m_units == 0 && msg.IsMsg(PXD::iMsgRunningTick)) || (m_units != 0 && msg.IsMsg(iMsgGameTimeUpdated))) {
    Animate(Position());
  }
}

// --- FogBeacon ---

FogBeacon::FogBeacon(const PXD::CAttributePacket& packet) : Beacon(packet) {}

FogBeacon::~FogBeacon() { UnLinkMsg(iMsgFoggedZoneManagerPing); }

PXD::CAttributeHandler* FogBeacon::MakeNew(const PXD::CAttributePacket& packet) { return new FogBeacon(packet); }

void FogBeacon::HandleAttributes(const PXD::CAttributePacket& packet) {
  Beacon::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_fpFogStartOverride = it->GetAs_f32();
        break;
      case 1:
        m_fpFogStopOverride = it->GetAs_f32();
        break;
      case 2:
        m_fpFogDensityOverride = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

void FogBeacon::HandleEvents(PXD::CMsg& msg) {
  const bool postSpawn = msg.IsMsg(m_postSpawn);
  Beacon::HandleEvents(msg);
  if (postSpawn) {
    LinkMsgOnce(iMsgFoggedZoneManagerPing);
    m_intensity = 1;
  } else if (msg.IsMsg(iMsgFoggedZoneManagerPing)) {
    const float w = m_intensityFactor * Attenuate();
    ToneManager* tm = ToneManager::GetSingletonPtr();
    if (tm != nullptr && w > 0.0f) tm->SubmitFoggedZone(m_fpFogStartOverride, m_fpFogStopOverride, m_fpFogDensityOverride, w);
  }
}

}  // namespace TULM::Modules
