#pragma once
// The screen tone: the tone manager owns one full-screen effect and, every
// running tick, asks every tone beacon for its tone weighted by how much it
// covers the camera, blends the answers and writes them into the effect's
// attributes. Tone beacons animate eight tone keys over a number of frames
// or over the day and can run per-key look-up-table effects; fog beacons
// submit fog overrides that the manager averages.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/image.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/timeofday/beacon.h"

namespace TULM::Modules {

// Sent every running tick by the tone manager; beacons answer by submitting.
extern PXD::CEventId iMsgToneManagerPing;
extern PXD::CEventId iMsgFoggedZoneManagerPing;

// An effect context carrying the attribute set the effect reads.
class ToneAttributeContext : public Fulgor::VFXContext {
 public:
  // Lays out the keys with their start values (a chain of attributes).
  explicit ToneAttributeContext(const Fulgor::VFXAttr* attributes) { Init(attributes); }

  // Nothing for a key the set does not carry.
  void SetAttribute(std::uint32_t key, float value) { Set(key, &value); }
  // 0 for a key the set does not carry.
  float GetAttribute(std::uint32_t key) const {
    float value = 0.0f;
    Get(key, &value);
    return value;
  }
  bool HasAttribute(std::uint32_t key) const {
    float value = 0.0f;
    return Get(key, &value);
  }
  int NumAttributes() const { return GetCount(); }
};

class ToneManager : public Singleton<ToneManager>, public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("tonemanager");
  // Attribute keys of the tone effect.
  enum ToneAttribute : std::uint32_t {
    kTintRed = 1,
    kTintScale = 5,
    kGain = 6,
    kBias = 7,
    kFactorScale = 8,
    kBloomRed = 17,
    kBloomScale = 21,
    kSubBloomRed = 22,
    kSatRed = 49,
    kSatScale = 53,
  };
  // Attribute keys of a look-up-table effect's context.
  static constexpr std::uint32_t kLutStrength = 0x41;
  static constexpr std::uint32_t kLutWeight = 0x42;
  static constexpr std::uint32_t kLutThird = 0x43;

  explicit ToneManager(const PXD::CAttributePacket& packet);
  ~ToneManager() override;
  ToneManager(const ToneManager&) = delete;
  ToneManager& operator=(const ToneManager&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  static void RegisterToneManagerMessages();
  static std::uint8_t castWithSatuation(float x);

  void SubmitTone(ZwRGBA tint, ZwRGBA bloom, ZwRGBA subBloom, ZwRGBA sat, float gain, float bias, float fogFactor,
                  float weight);
  void SubmitFoggedZone(float start, float stop, float density, float weight);
  void SetTodLutContext(const Fulgor::VFXContextPtr& ctx0, const Fulgor::VFXContextPtr& ctx1);

  // Writes the blended tone into the context's attributes.
  void WriteToneAttributes();
  // One running tick's blending (the tick handler's body).
  void Tick();

  ToneAttributeContext* GetToneContext() const { return static_cast<ToneAttributeContext*>(m_context.Get()); }

  float m_factors[3] = {0.0f, 0.0f, 1.0f};
  Fulgor::VFXContextPtr m_context;
  Fulgor::VFXHandle m_hFX;
  ZwRGBA m_overallTintColor{0, 0, 0, 0};
  ZwRGBA m_overallBloomColor{0, 0, 0, 0};
  ZwRGBA m_overallSubBloomColor{0, 0, 0, 0};
  ZwRGBA m_overallSatColor{0, 0, 0, 0};
  float m_overallIntensity = 0.0f;
  float m_overallFogStart = 0.0f;
  float m_overallFogEnd = 0.0f;
  float m_overallFogDensity = 0.0f;
  float m_overallFogIntensity = 0.0f;
  std::int32_t m_numberOfFoggedZone = 0;
  bool m_UseLutColorForTod = false;
  Fulgor::VFXContextPtr m_lutTODContext0;
  Fulgor::VFXContextPtr m_lutTODContext1;
  float m_lutTODWeight = 0.0f;
};

class ToneBeacon : public Beacon {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("tonebeacon");
  static constexpr int kNumKeys = 8;
  static constexpr std::uint8_t kNoKey = 8;
  // Logic ticks per second of the frame animation.
  static constexpr std::uint32_t kLogicRate = 60;

  struct LutVfxInfo {
    Fulgor::VFXGUID guid;
    Fulgor::VFXHandle handle;
    Fulgor::VFXContextPtr context;
    bool active = false;

    void Start(std::uint8_t insideOutside, ZwCamera* camera);
    void Stop();
    void Clear();
  };

  explicit ToneBeacon(const PXD::CAttributePacket& packet);
  ~ToneBeacon() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Sets the current tone for a position 0..1 through the keys.
  void Animate(float p);
  // The animation position now: by the day or by the frame count.
  float Position() const;
  void Submit();

  ZwRGBA m_tintColors[kNumKeys] = {};
  float m_gains[kNumKeys] = {};
  float m_biass[kNumKeys] = {};
  ZwRGBA m_bloomColors[kNumKeys] = {};
  ZwRGBA m_subBloomColors[kNumKeys] = {};
  float m_fogFactors[kNumKeys] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  ZwRGBA m_satColors[kNumKeys] = {};
  std::uint16_t m_duration = 0;
  std::uint8_t m_units = 0;
  std::uint8_t m_repeating = 0;
  ZwRGBA m_tintColor{0, 0, 0, 0};
  float m_gain = 0.0f;
  float m_bias = 0.0f;
  ZwRGBA m_bloomColor{0, 0, 0, 0};
  ZwRGBA m_subBloomColor{0, 0, 0, 0};
  ZwRGBA m_satColor{0, 0, 0, 0};
  float m_fogFactor = 1.0f;
  std::uint16_t m_frameCount = 0;
  std::uint8_t m_lutIndex0 = kNoKey;
  std::uint8_t m_lutIndex1 = kNoKey;
  float m_lutAlpha0 = 0.0f;
  float m_lutAlpha1 = 0.0f;
  float m_lutAttenuationTarget = 1.0f;
  float m_lutAttenuationCurrent = 1.0f;
  LutVfxInfo m_lutVfxInfo[kNumKeys];

 private:
  void RelinkAnimationMessage();
  void StopLut(std::uint8_t index);
};

class FogBeacon : public Beacon {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("fogbeacon");

  explicit FogBeacon(const PXD::CAttributePacket& packet);
  ~FogBeacon() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  float m_fpFogStartOverride = 0.0f;
  float m_fpFogStopOverride = 0.0f;
  float m_fpFogDensityOverride = 0.0f;
};

}  // namespace TULM::Modules
