#pragma once
// Triggers: placed objects that turn something happening in the world into a
// named message. TriggerBase is a box or sphere volume backed by a physics
// phantom that fires when an entity touches it (after its wait, speed and
// direction checks), a limited number of times, optionally on leaving and
// remembered across saves; box, sphere and filtering triggers derive from
// it. TriggerAuto fires once its stream's objects exist; TriggerRandom picks
// one of eight outputs by weight.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/array.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"

class hkShapePhantom;

namespace TULM::Framework::Modules {

class TriggerBase : public Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xD16A98A9;  // "TriggerBase"
  static constexpr std::uint16_t kLinkPriority = 0x4000;

  // Bits of m_options.
  static constexpr std::uint32_t kOptionActive = 0x01;
  static constexpr std::uint32_t kOptionDirection = 0x04;
  static constexpr std::uint32_t kOptionPersistent = 0x08;
  static constexpr std::uint32_t kOptionSpeed = 0x10;
  static constexpr std::uint32_t kOptionFireOnExit = 0x20;

  // Persisted count and options (8 bytes); the zero-size gone marker.
  static constexpr std::int32_t kPersistSubID = static_cast<std::int32_t>(0x9BC8A380);
  // Speed attribute to the units of the touching entity's velocity.
  static constexpr float kSpeedFactor = 0.44715446f;  // 0x3EE4F16E
  static constexpr float kBoxConvexRadius = 0.05f;
  static constexpr unsigned int kPhantomLayer = 3;
  static constexpr unsigned int kPhantomSubId = 31;
  static constexpr std::uint32_t kTouchRecordCapacity = 6;

  enum Primitive : std::uint32_t { kBox = 0, kSphere = 1 };

  // Entities that touched up to the last running tick, and since.
  struct TouchRecord {
    TouchRecord();
    Array<SafePtr<Entity>> m_prevFrame;
    Array<SafePtr<Entity>> m_curFrame;
  };

  // Sent by a trigger to itself between deciding to fire and firing.
  static PXD::CEventId iMsgTrigger;
  static PXD::CEventId iMsgReverseTrigger;

  explicit TriggerBase(const PXD::CAttributePacket& packet);
  ~TriggerBase() override;

  // A plain trigger of the packet (derived triggers register their own).
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void DeActivate() override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void Bind(Entity* parent, const char* parentBone, const char* childBone, std::uint16_t flags) override;
  void Bind(Entity* parent, BoneInfo parentBone, BoneInfo childBone, std::uint16_t flags) override;
  void UnBind() override;
  void UpdateMatrixFromBinding() override;
  // The physics layer's touch: a character's proxy or a vehicle met the
  // volume. Passed on to the trigger's own form; the contact is no obstacle.
  bool Touch(Entity* entity, int type, const hkRootCdPoint& point) override;
  // An entity overlaps the volume (the physics layer, or a derived trigger
  // after its own filtering). Returns 1.
  virtual int Touch(Entity* entity, int unused, const ZwV3d* contactPoint);

  virtual void UpdatePrimitive();
  virtual void Activate();
  virtual void TriggerTargets(Entity* entity);

  void SetPrimitive(Primitive primitive) { m_primitive = primitive; }
  void SetOptions(std::uint32_t bits);
  void SetPhantom(hkShapePhantom* phantom);
  bool CheckAngles(const ZwV3d& velocity) const;
  void AddRecord(Entity* entity);
  bool FindRecord(const Entity* entity) const;
  void Store();

  std::uint32_t GetOptions() const { return m_options; }
  std::int32_t GetCount() const { return m_count; }
  Primitive GetPrimitive() const { return m_primitive; }
  float GetSpeedSquared() const { return m_speedSquared; }
  float GetWait() const { return m_wait; }
  float GetDelay() const { return m_delay; }
  hkShapePhantom* GetPhantom() const { return m_pPhantom; }
  const TouchRecord* GetTouchRecord() const { return m_pTouchRecord; }
  const ZwMatrix& GetTriggerMatrix() const { return m_matrix; }

 protected:
  // Reads the TriggerBase section, then the persisted data.
  void ReadTriggerSection(const PXD::CAttributePacket& packet);
  void SetFireOnExit(bool on);
  void DestroyTouchRecord();
  void LinkRunningTickOnce();
  // Sends the internal message to this trigger at once or after the delay.
  void SendToSelf(const PXD::CEventId& id, Entity* entity);
  void Fire(const PXD::CEventId& output, void* payload);

  ZwMatrix m_matrix;
  PXD::CEventId m_targetName;
  PXD::CEventId m_activate;
  PXD::CEventId m_deactivate;
  PXD::CEventId m_target;
  PXD::CEventId m_reverseTarget;
  float m_delay = 0.0f;
  std::int32_t m_count = -1;
  std::uint32_t m_options = 0;
  Primitive m_primitive = kBox;
  hkShapePhantom* m_pPhantom = nullptr;
  float m_wait = 0.0f;
  std::uint32_t m_lastActivationTime = 0;
  const Entity* m_lastActivationEntity = nullptr;
  float m_speedSquared = 0.0f;
  TouchRecord* m_pTouchRecord = nullptr;
  bool m_hasMatrix = false;
};

class TriggerAuto : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("TriggerAuto");
  static constexpr std::uint32_t kOptionPersistent = 0x01;

  explicit TriggerAuto(const PXD::CAttributePacket& packet);
  ~TriggerAuto() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  float GetDelay() const { return m_delay; }
  std::uint32_t GetOptions() const { return m_options; }

 private:
  PXD::CEventId m_target;
  float m_delay = 0.0f;
  std::uint32_t m_options = 0;
  PXD::CEventId m_postSpawn;
};

class TriggerRandom : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("TriggerRandom");
  static constexpr int kMaxOutputs = 8;

  struct Output {
    float fWeight = 0.0f;
    PXD::CEventId target;
    float fDelay = 0.0f;
  };

  explicit TriggerRandom(const PXD::CAttributePacket& packet);
  ~TriggerRandom() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The output a draw r (a non-negative 31-bit value) picks, or -1 for none.
  int Pick(std::uint32_t r) const;
  float GetTotalWeight() const { return m_fTotalWeight; }

 private:
  PXD::CEventId m_targetName;
  Output m_arrOutput[kMaxOutputs];
  float m_fTotalWeight = 0.0f;
};

}  // namespace TULM::Framework::Modules
