#pragma once
// The entity with character animation: an Entity that owns an animation view
// of the character-control library playing one character record, advanced
// once per simulation time on the running tick (or by its possessor), on a
// cheap path while its model was not drawn in the last frame; bone and
// locator lookups through the view, a default model while no other is set,
// a physics binding, and the sounds and effects started by animation events.
//
// The character records and the view registry belong to the character-
// control data manager, a behaviour module above this layer: it installs
// its answers here (SetDataHooks) when it is made.
#include <cstdint>

#include "framework/core/entity.h"

struct BoneMod_Transform;
struct ChrCntl_AnimViewInfo_s;
struct ChrCntl_ChrInfo_s;
struct ChrCntl_Event_s;
struct ZpClump;

namespace KZ::Core::Debug {
class Channel;
}
namespace TULM::Havok {
class HavokBinding;
}

namespace TULM::Framework {

class Animated : public Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xAE986323;  // "Animated"
  static constexpr std::uint32_t kCharacterTypeId = 0x38860031;  // "RCB"
  static constexpr std::uint16_t kTickPriority = 0x4000;
  static constexpr int kNumSounds = 8;

  // m_animatedFlags.
  static constexpr std::uint32_t kAlwaysEvaluate = 0x01;
  static constexpr std::uint32_t kBindingRemoved = 0x02;
  static constexpr std::uint32_t kEvaluatedOnce = 0x04;
  static constexpr std::uint32_t kAttributeAnimPlaying = 0x08;
  static constexpr std::uint32_t kBindingOwned = 0x10;
  static constexpr std::uint32_t kUpdatesSuspended = 0x20;

  // View optimisation bits.
  static constexpr std::uint32_t kOptCheap = 0x1000;
  static constexpr std::uint32_t kOptMedium = 0x4000;
  static constexpr std::uint32_t kOptFar = 0x100000;

  // What the character-control data manager answers.
  struct DataHooks {
    ChrCntl_ChrInfo_s* (*findCharacter)(const guid128_t* id);
    void (*registerView)(ChrCntl_AnimViewInfo_s* view);
    void (*unregisterView)(ChrCntl_AnimViewInfo_s* view);
  };
  static void SetDataHooks(const DataHooks* hooks);
  // The last camera distance squared of the entity's model, when it has one
  // (the metamodel instance answers it); null: none.
  using CameraDistanceFn = bool (*)(const Animated& animated, float& distanceSquared);
  static void SetCameraDistanceSource(CameraDistanceFn fn);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Where state changes and animation events are reported, each with the
  // root motion of the last advance.
  static KZ::Core::Debug::Channel& ReportChannel();
  // Sets s_evalFirst, makes Animated_ProcessEvent the library's event
  // receiver and registers the three event messages (once).
  static void InitAnimated(bool evalFirst);
  // Sends the event, as a message registered under its name for the send,
  // with its parameter block as data, to the view's event handler.
  static void Animated_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* event);
  static PXD::CEventId iMsgAudioPlayWQT;  // "audio: play"
  static PXD::CEventId iMsgVFXPlayWQT;    // "vfx: play"
  static PXD::CEventId iMsgVFXStopWQT;    // "vfx: stop"

  Animated(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~Animated() override;
  Animated(const Animated&) = delete;
  Animated& operator=(const Animated&) = delete;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;

  // Character and view.
  static guid128_t GetRCBGUID(const PXD::CAttributePacket& packet);
  bool SetAnimationInfo(const guid128_t& id);
  void RemoveAnimationInfo();
  ChrCntl_ChrInfo_s* GetCharacter() const { return m_pWqtInfo; }
  ChrCntl_AnimViewInfo_s* GetAnimViewInfo() const { return m_pAnimViewInfo; }

  // Makes this view play the other's character; true on success.
  bool AttachRCB(const Animated& other);
  // Hands the model, its bone matrices and the default model to `other`,
  // which plays this character; this entity keeps no matrices.
  bool TransferModelTo(Animated& other);

  // Animation control.
  bool SetAnimation(int stateId, bool withTransition, bool flag800);
  // Only for a valid state: the library's dynamic transition, the two
  // integers passed as floats, with the motion-out mode (0 play till last,
  // 1 loop, 2 hold) and the motion-in mode (0 play loop, 1 hold first).
  bool SetAnimationDynamic(int stateId, int a, int b, int motionOut, int motionIn);
  bool IsPlayingAnim(int stateId) const;
  bool IsPlayingLoopingAnim() const;
  bool IsAnimDone() const;
  bool IsAnimating() const;
  int GetCurrentState() const;
  // The frame number modulo the frame count, and the frame count (0.0
  // without a view).
  float GetFrameNumber() const;
  float GetNumFrames() const;
  bool StateIdFromName(const char* name, int& out) const;
  // Advances the view by dt seconds at most once per simulation time and
  // state unless forced; true when it advanced.
  bool UpdateAnim(float dt, bool force);
  void AnimatedTick();
  static void AnimatedTick(Base& object);
  virtual void AnimStateChanged(const char*) {}
  virtual void SetWQTOptFlags(bool far, bool medium);
  std::uint32_t GetViewOptFlags() const;

  // Secondary animation layers: `count` views of the same character chained
  // behind the main one, made once (only with a view).
  bool SetSecondaryAnimSlots(int count);
  int GetNumSecondaryAnimSlots() const { return m_numSecondaryAnimSlots; }
  // The view of a layer (0 = the first secondary view), or null.
  ChrCntl_AnimViewInfo_s* GetSecondaryAnimViewInfo(int layer) const;
  // A layer that plays is reset first; then the state starts in the layer
  // (its subtree filter from filterBone, with filterIncludesBone; blended in
  // with blendIn; adding nothing to the pose with noFrames). With resetOnEnd
  // the layer is reset when the animation it starts ends. True when the
  // transition started.
  bool SetSecondaryAnimation(int stateId, int layer, int filterBone, bool blendIn, bool noFrames,
                             bool filterIncludesBone, bool resetOnEnd);
  // Reset, and no reset on end.
  void ResetSecondaryAnimation(int layer);
  void ForceResetSecondaryAnimation(int layer);
  // The layer has a state.
  bool IsPlayingSecondaryAnim(int layer) const;
  // A valid state of the character, and the layer plays it.
  bool IsPlayingSecondaryAnim(int stateId, int layer) const;
  bool IsSecondaryAnimDone(int layer) const;

  // Playback speed of the main view and of a layer, kept in the views (1.0
  // without a view).
  float GetAnimSpeed() const;
  void SetAnimSpeed(float speed);
  float GetSecondaryAnimSpeed(int layer) const;
  void SetSecondaryAnimSpeed(int layer, float speed);
  // The view's model scale (1.0 without a view).
  float GetUniformScale() const;
  void SetUniformScale(float scale);

  // Game movement of the last advance: translation and rotation quaternion.
  bool ExtractGameMovement(float (&translation)[4], float (&rotation)[4]) const;
  // The movement in world terms: the new orientation (the entity's, turned
  // by the movement's rotation; no position) and the translation turned by it.
  bool ExtractWorldSpaceGameMovement(ZwV3d& translation, ZwMatrix& matrix) const;
  virtual void ApplyGameMovement();

  // Bone modifiers of the library; the record stays the caller's. The first
  // two are false without a view.
  bool BoneModRegister(BoneMod_Transform* transform, int bone, int flags);
  bool BoneModUnregister(BoneMod_Transform* transform);
  void BoneModSetEnable(const BoneMod_Transform* transform, bool enable);

  // Ownership of control.
  virtual bool Possess(Base* possessor);
  virtual bool Dispossess(Base* possessor);
  Base* GetPossessor() const { return m_pPossessor; }

  // Bones and locators: a locator first for names, a bone first for hashes.
  bool GetBoneInfo(const char* name, BoneInfo& out) const override;
  bool GetBoneInfoByHash(std::uint32_t hash, BoneInfo& out) const override;
  bool DoesBoneExist(const char* name) const override;
  virtual bool DoesBoneExistByHash(std::uint32_t hash) const;
  void GetRootToBoneMatrix(BoneInfo bone, ZwMatrix& out) const override;
  void GetWorldToBoneMatrix(BoneInfo bone, ZwMatrix& out) const override;
  // A locator's or bone's position in the model, (0, 0, 0) for the entity
  // itself; the world form goes through the entity's frame.
  bool GetLocalBonePos(ZwV3d& out, BoneInfo bone) const override;
  bool GetWorldBonePos(ZwV3d& out, BoneInfo bone) const override;
  // The locator index, or for a bone its hierarchy node index (through the
  // view's skeleton mapping); the entity itself for the end.
  void GetBoneInfoFromIteration(BoneInfo& out, std::uint32_t context) const;
  // The name hash of the bind tag in lower-case hex ("?" for the entity
  // itself), written only when it fits with its terminator.
  void GetBindTagNameFromIteration(char* buffer, std::uint32_t size, std::uint32_t context) const;
  // The model's locators, then the current skeleton's bones, then the end
  // (context 0x40000000, tag 0); true while not at the end.
  virtual bool GetFirstBindTag(std::uint32_t& tag, std::uint32_t& context) const;
  virtual bool GetNextBindTag(std::uint32_t& tag, std::uint32_t& context) const;

  // Model.
  // A clump without an animation hierarchy is refused; null restores the default model.
  bool SetClump(ZpClump* clump);
  ZpClump* GetDefaultClump() const { return m_pClumpDefault; }
  void AttachHierarchy(ZpClump* clump);
  void DetachHierarchy();
  // A mesh clump attaches its hierarchy before the entity's attach.
  void AttachModel(PXD::CResource* resource) override;
  void AttachModel(ZpClump* clump) override;
  // Once per clump: each skinned atomic's culling sphere becomes its
  // geometry's stored sphere, or its own scaled by `scale` (then stored).
  static void ForceAllAtomicsCullingSphereToUseClumpRadius(ZpClump* clump, float scale);
  // The library's current skeleton by name, when a character is set.
  void SetSkeleton(const char* name);
  // A partial model instance made for this entity: its hierarchy takes the
  // bone matrices (the engine's own array freed), and gives them back on
  // OnDestroy so that the engine never frees them.
  void OnCreate(ZpClump* instance);
  void OnDestroy(ZpClump* instance);
  // The bone's matrix in the bone matrices, or null (no matrices, no bone,
  // or an index beyond them).
  const ZwMatrix* GetAttachPoint(const char* name) const;
  std::uint16_t GetMatrixCount() const { return m_uMatrixCount; }
  bool ClonedClumpsRequired() const { return true; }
  Animated* AsAnimated() { return this; }
  // With character collision required: creation type 3 (lazy shape) on
  // layer 14 (character body) and true; else creation type 0 and false.
  static constexpr std::int32_t kCreateLazyShape = 3;
  static constexpr std::int32_t kLayerCharBody = 14;
  virtual bool GetCollisionPartCInfo(std::int32_t& creationType, std::int32_t& layer) const;
  // True when the model was drawn in the last frame (or cannot be told).
  bool IsAnimatedLastFrame() const;

  // Physics binding.
  bool SetCollisionBinding(Havok::HavokBinding* binding, bool owned);
  Havok::HavokBinding* GetCollisionBinding() const { return m_collisionBinding; }
  bool HasCollisionBinding() const override { return m_collisionBinding != nullptr; }
  void EnableCollisionBinding();
  void DisableCollisionBinding();
  void AnimatedUpdateHavokBinding();
  static void AnimatedUpdateHavokBinding(Base& object);

  // Sounds started by animation events: played at the entity with a
  // playback callback to it; a handle takes the first free slot, or the
  // slot of the smallest handle when all are taken (whose sound loses its
  // callback). A finished sound frees its slot. Tracked sounds follow the
  // entity at every advance.
  std::uint32_t PlayWQTSoundScript(const char* name);
  void TrackSound(std::uint32_t handle);
  void AudioScriptStatusCallback(std::uint32_t handle, int reason);
  static void AnimatedStaticAudioScriptStatusCallback(std::uint32_t handle, int reason, void* context);
  std::uint32_t GetSoundHandle(int slot) const { return m_hWQTSounds[slot]; }

  // Effects started by animation events, at the entity and owned by it at
  // the bone (-1 without a bone name, 0 for a name not found).
  void PlayVFX(const char* effectName, const char* boneName);
  void StopVFX(const char* effectName, const char* boneName);

  std::uint32_t m_animatedFlags = 0;

 private:
  void InitAnimViewInfo(ChrCntl_ChrInfo_s* character);
  void DestroyAnimViewInfo();
  int VFXBoneIndex(const char* boneName) const;
  void ReportState() const;
  void ReleaseMatrices();

  Base* m_pPossessor = nullptr;
  std::int32_t m_numAtomicsInClump = 0;
  ChrCntl_ChrInfo_s* m_pWqtInfo = nullptr;
  PXD::CEventId m_msgSetAnimTrigger;
  ChrCntl_AnimViewInfo_s* m_pAnimViewInfo = nullptr;
  Havok::HavokBinding* m_collisionBinding = nullptr;
  std::int32_t m_numSecondaryAnimSlots = 0;
  std::int32_t m_prevStateId = -1;
  std::uint32_t m_prevUpdateAnim = 0;
  std::uint32_t m_hWQTSounds[kNumSounds] = {};
  ZpClump* m_pClumpDefault = nullptr;
  ZwMatrix* m_pMatrices = nullptr;
  std::uint16_t m_uMatrixCount = 0;

  static inline std::int32_t s_evalFirst = 0;
};

}  // namespace TULM::Framework
