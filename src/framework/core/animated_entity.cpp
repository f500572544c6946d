/*
 * Drives an entity's skeletal animation and ties it to the entity's model, physics binding, sounds
 * and effects. A character found through the data hooks gives the entity an animation view; each
 * running tick passes through HandleEvents to UpdateAnim, which advances that view, and then
 * updates the physics binding. Events raised by the animation come back through
 * Animated_ProcessEvent as messages that can start sounds or effects. The bone matrices belong to
 * the entity: OnCreate lends them to a model instance and OnDestroy takes them back, so instances
 * must go before the matrices are released.
 */
#include "framework/core/animated_entity.h"

#include "foundation/math/quaternion.h"
#include <cmath>
#include <cstdio>
#include <new>

#include "animation/animation.h"
#include "animation/chr_cntl.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "framework/core/clump_helper.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "audio/audio_system.h"
#include "effects/core/vfx_handle.h"
#include "effects/glue/game_glue.h"
#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/skin.h"
#include "foundation/hash.h"
#include "framework/core/resource_manager.h"
#include "physics/havok_binding.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

namespace {

// Only the pointer is kept, so the table passed to SetDataHooks must outlive its use. While it is
// null no character can be found and new views are not registered.
const Animated::DataHooks* gs_pHooks = nullptr;
Animated::CameraDistanceFn gs_cameraDistance = nullptr;

// Squared distances, compared without a square root: 400 is 20 units and 100 is 10 units.
constexpr float kFarDistanceSq = 400.0f;
constexpr float kMediumDistanceSq = 100.0f;
// A BoneInfo word and a bind tag context share one layout: bit 31 marks a locator and the low 30
// bits hold the index. Locator 5 is 0x80000005 and bone 5 is plain 5.
constexpr std::uint32_t kLocatorBit = 0x80000000u;
constexpr std::uint32_t kIndexMask = 0x3FFFFFFFu;
constexpr std::uint32_t kMeshClumpResourceTypeId = 0x300FB84A;
constexpr std::uint32_t kMetaModelResourceTypeId = 0xF3F21004;  // "MetaModel"
// The mesh plug-in's clump byte: culling spheres scaled once.
constexpr std::uint8_t kClumpCullSpheresScaled = 0x80;
// Marks a bone that has no node in the model's hierarchy; it must be tested before a mapping entry
// is used as an index.
constexpr std::uint8_t kNoNode = 0xFF;

// Views come from the global heap, 16-byte aligned, and go back to it.
ChrCntl_AnimViewInfo_s* NewAnimView() {
  void* p = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Alloc(
      sizeof(ChrCntl_AnimViewInfo_s), KZ::TagValuePair(KZ::kTagAlignment, 16));
  return p != nullptr ? new (p) ChrCntl_AnimViewInfo_s : nullptr;
}

// The view was built by placement new in heap memory, so the destructor is run by hand and the
// block goes back with the size it was allocated with. The view must not be null.
void DeleteAnimView(ChrCntl_AnimViewInfo_s* view) {
  view->~ChrCntl_AnimViewInfo_s();
  TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(view, sizeof(ChrCntl_AnimViewInfo_s));
}

std::uint32_t SimNow() { return EventScheduler::GetSimTimeMSec(); }

// Rows 0 to 2 are the axes and row 3 the position; the fourth column is dropped. The fields are
// written directly, so ZwMatrixUpdate has to follow.
void FromMat44(const float (&m)[4][4], ZwMatrix& out) {
  out.right = {m[0][0], m[0][1], m[0][2]};
  out.up = {m[1][0], m[1][1], m[1][2]};
  out.at = {m[2][0], m[2][1], m[2][2]};
  out.pos = {m[3][0], m[3][1], m[3][2]};
  ZwMatrixUpdate(&out);
}

}  // namespace

KZ::Core::Debug::Channel& Animated::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Animated");
  return channel;
}

// Reads the view without a test, so callers must already know there is one. HandleAttributes knows
// it because the state was set, UpdateAnim because it returned early otherwise.
void Animated::ReportState() const {
  const ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  const char* name = KZ::WQT::Character_GetStateName(m_pWqtInfo, view->stateId);
  const float* t = view->gameMovement.translation;
  ReportChannel().Print("Animated: state \"%s\", root motion (%.3f, %.3f, %.3f)\n", name != nullptr ? name : "?", t[0],
                        t[1], t[2]);
}

void Animated::SetDataHooks(const DataHooks* hooks) { gs_pHooks = hooks; }
void Animated::SetCameraDistanceSource(CameraDistanceFn fn) { gs_cameraDistance = fn; }

PXD::CAttributeHandler* Animated::MakeNew(const PXD::CAttributePacket& packet) {
  return new Animated(packet, kTickPriority);
}

PXD::CEventId Animated::iMsgAudioPlayWQT;
PXD::CEventId Animated::iMsgVFXPlayWQT;
PXD::CEventId Animated::iMsgVFXStopWQT;

// Can be called again: the null tests keep each message id from being registered twice. Until it
// has run, HandleEvents matches none of the three event messages.
void Animated::InitAnimated(bool evalFirst) {
  s_evalFirst = evalFirst ? 1 : 0;
  ChrCntl_EventsOut_RegisterEventHandler(&Animated_ProcessEvent);
  if (iMsgAudioPlayWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgAudioPlayWQT, "audio: play");
  if (iMsgVFXPlayWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgVFXPlayWQT, "vfx: play");
  if (iMsgVFXStopWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgVFXStopWQT, "vfx: stop");
}

// Turns an animation event into a message of the same name for the entity stored in the view's
// pEventHandler. The parameter block is passed on as the message data, which is what StringParam
// later reads. Events of a view without a handler are dropped.
void Animated::Animated_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* event) {
  if (view == nullptr || event == nullptr || event->name == nullptr || view->pEventHandler == nullptr) return;
  const float* t = view->gameMovement.translation;
  ReportChannel().Print("Animated: event \"%s\", root motion (%.3f, %.3f, %.3f)\n", event->name, t[0], t[1], t[2]);
  // The id is registered for this one send and given back afterwards, so handlers must match it
  // during the call and not keep it.
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, event->name);
  PXD::CMsg msg(id, event->params);
  PXD::CEventHandler::SendMsgToEventHandler(msg, view->pEventHandler);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// ---------------------------------------------------------------------------
// Construction

Animated::Animated(const PXD::CAttributePacket& packet, std::uint16_t linkPriority) : Entity(packet, linkPriority) {
  // One less than now, so the first UpdateAnim cannot mistake itself for a repeat in the same
  // millisecond. At time 0 the unsigned value wraps and still differs.
  m_prevUpdateAnim = SimNow() - 1;
  // The default model: an empty clump on an identity frame.
  m_pClumpDefault = ZpClumpCreate();
  if (m_pClumpDefault != nullptr) {
    ZwFrame* frame = ZwFrameCreate();
    if (frame != nullptr) ZwFrameSetIdentity(frame);
    ZpClumpSetFrame(m_pClumpDefault, frame);
  }
  // The clump is set before the view is made below, because InitAnimViewInfo copies GetClump()
  // into the new view.
  Entity::SetClump(m_pClumpDefault);
  const guid128_t id = GetRCBGUID(packet);
  ChrCntl_ChrInfo_s* character =
      gs_pHooks != nullptr && !id.IsClear() ? gs_pHooks->findCharacter(&id) : nullptr;
  if (character != nullptr) {
    m_pWqtInfo = character;
    InitAnimViewInfo(character);
  }
}

// The order matters: the view goes first, then the model instances, then the matrices those
// instances point to. The default clump is unset before it is destroyed, so the entity does not
// keep a dangling pointer.
Animated::~Animated() {
  DestroyAnimViewInfo();
  // The model's clump instances give the bone matrices back first.
  DeleteMetaModelInstance();
  ReleaseMatrices();
  // Entity's own SetClump is called because Animated::SetClump turns null back into the default
  // clump.
  if (GetClump() == m_pClumpDefault) Entity::SetClump(nullptr);
  if (m_pClumpDefault != nullptr) ZpClumpDestroy(m_pClumpDefault);
  m_pClumpDefault = nullptr;
  Fulgor::RemoveOwner(this);
  UnLinkTick();
  SetCollisionBinding(nullptr, false);
  // Sounds still playing must not call back into a destroyed entity.
  for (std::uint32_t& handle : m_hWQTSounds) {
    if (handle != 0) Audio::SoundManager::SetPlaybackCallback(handle, nullptr, nullptr);
    handle = 0;
  }
}

void Animated::ReleaseMatrices() {
  delete[] m_pMatrices;
  m_pMatrices = nullptr;
  m_uMatrixCount = 0;
}

// Picks the character for a packet. The last id command wins, but only when the hooks know that
// id; otherwise the first character resource in the packet is used, and a clear id means there is
// none.
guid128_t Animated::GetRCBGUID(const PXD::CAttributePacket& packet) {
  guid128_t id(Common::kClear);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 1) id = it->GetAs_PXDGUID();
  if (!id.IsClear() && gs_pHooks != nullptr && gs_pHooks->findCharacter(&id) != nullptr) return id;
  if (PXD::CResource* res = PXD::CSystemCommands::FindFirstResourceOfType(packet, kCharacterTypeId))
    return res->GetGuid();
  return guid128_t(Common::kClear);
}

// An unknown id leaves the present character and view untouched. A known one replaces both, and
// the result tells whether the new view could be made.
bool Animated::SetAnimationInfo(const guid128_t& id) {
  ChrCntl_ChrInfo_s* character = gs_pHooks != nullptr ? gs_pHooks->findCharacter(&id) : nullptr;
  if (character == nullptr) return false;
  m_pWqtInfo = character;
  InitAnimViewInfo(character);
  return m_pAnimViewInfo != nullptr;
}

void Animated::RemoveAnimationInfo() {
  DestroyAnimViewInfo();
  m_pWqtInfo = nullptr;
}

// Replaces the view. The old one is destroyed first, so a failure here leaves the entity with no
// view at all, not with the earlier one. The view is stored and registered only after its set-up
// has succeeded.
void Animated::InitAnimViewInfo(ChrCntl_ChrInfo_s* character) {
  DestroyAnimViewInfo();
  auto* view = NewAnimView();
  if (view == nullptr) return;
  view->clump = GetClump();
  if (Character_InitAnimViewInfo(view, this, character) == 0) {
    // The set-up may have stopped half way, so the view is de-initialised before its memory goes
    // back.
    Character_DeInitAnimViewInfo(view);
    DeleteAnimView(view);
    return;
  }
  ForceAllAtomicsCullingSphereToUseClumpRadius(view->clump, view->uniformScale);
  // The set-up leaves the view ignoring its rules; an entity's view follows
  // the character's authored transitions.
  view->flags &= ~kChrCntlView_NoTransitions;
  view->pEventHandler = this;
  m_pAnimViewInfo = view;
  if (gs_pHooks != nullptr) gs_pHooks->registerView(view);
}

// Takes down the main view and the secondary views chained behind it. The hooks are told of the
// main view only, since secondary views were never registered with them.
void Animated::DestroyAnimViewInfo() {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view == nullptr) return;
  // Skeleton shapes that follow this view keep their last places.
  TULM::Fulgor::SFX_DestroyAnimViewInfo(this, TULM::Framework::Animation::Animation::From(view));
  if (gs_pHooks != nullptr) gs_pHooks->unregisterView(view);
  Character_DeInitAnimViewInfo(view);
  for (ChrCntl_AnimViewInfo_s* s = view->next; s != nullptr;) {
    // The link is read before the view is deleted.
    ChrCntl_AnimViewInfo_s* next = s->next;
    // Undoes the filter that SetSecondaryAnimSlots set up; the main view has none, which is why it
    // is handled outside the loop.
    ChrCntl_AnimView_DeInitDynamicSkeletonFilter(s, Character_GetAllocator());
    Character_DeInitAnimViewInfo(s);
    DeleteAnimView(s);
    s = next;
  }
  DeleteAnimView(view);
  m_pAnimViewInfo = nullptr;
  // A zero count lets SetSecondaryAnimSlots build slots again on the next view.
  m_numSecondaryAnimSlots = 0;
}

// Shares the other entity's character but not its view: this entity gets a view of its own,
// starting from the set-up state.
bool Animated::AttachRCB(const Animated& other) {
  if (other.m_pWqtInfo == nullptr) return false;
  m_pWqtInfo = other.m_pWqtInfo;
  InitAnimViewInfo(m_pWqtInfo);
  return m_pAnimViewInfo != nullptr;
}

// Hands the model, its bone matrices and the default clump to the other entity, which also gets a
// new view on the same character. This entity keeps its character and view but ends without
// matrices and without a default clump.
bool Animated::TransferModelTo(Animated& other) {
  if (m_pWqtInfo == nullptr) return false;
  other.m_pWqtInfo = m_pWqtInfo;
  other.Entity::SetClump(GetClump());
  other.InitAnimViewInfo(m_pWqtInfo);
  // The bone matrices go with the model's hierarchy.
  other.ReleaseMatrices();
  other.m_pMatrices = m_pMatrices;
  other.m_uMatrixCount = m_uMatrixCount;
  m_pMatrices = nullptr;
  m_uMatrixCount = 0;
  // The receiver's view was made before the matrices moved, so its bone mapping is brought up to
  // date with the clump here.
  if (other.m_pAnimViewInfo != nullptr) Character_UpdateAnimViewInfoHierarchy(other.m_pAnimViewInfo, GetClump());
  const bool transferred = Entity::TransferModelTo(other);
  // The default models change hands too: the other's goes, this one's is its.
  ZpClump* theirs = other.m_pClumpDefault;
  other.m_pClumpDefault = m_pClumpDefault;
  m_pClumpDefault = nullptr;
  if (theirs != nullptr && theirs != other.GetClump()) ZpClumpDestroy(theirs);
  // If this entity was still showing the default clump it just gave away, it lets go of it, since
  // the other entity will now destroy it.
  if (GetClump() == other.m_pClumpDefault) Entity::SetClump(nullptr);
  return transferred;
}

// ---------------------------------------------------------------------------
// Attributes, interfaces and messages

void Animated::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 0) continue;
    const char* name = it->GetAs_char_ptr();
    int state = -1;
    if (name != nullptr && StateIdFromName(name, state) && SetAnimation(state, false, false)) {
      AnimStateChanged(name);
      m_animatedFlags |= kAttributeAnimPlaying;
      ReportState();
    } else {
      AnimStateChanged(nullptr);
      m_animatedFlags &= ~kAttributeAnimPlaying;
    }
  }
}

// Callers cast the answer for kClassId straight back to Animated, as the static AnimatedTick does,
// so the pointer stored must stay an Animated pointer.
bool Animated::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId || interfaceId == Base::kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

namespace {

// The i-th parameter's text when it is a string, else null.
const char* StringParam(const void* data, int i) {
  const auto* block = static_cast<const ChrCntl_EventParamBlock*>(data);
  if (block == nullptr || i >= block->numParams || !block->params) return nullptr;
  const ChrCntl_EventParam& p = block->params.get()[i];
  return p.type == CHRCNTL_EVENT_PARAM_STRING ? p.String() : nullptr;
}

// The first string parameter's text, or null.
const char* FirstStringParam(const void* data) {
  const auto* block = static_cast<const ChrCntl_EventParamBlock*>(data);
  for (int i = 0; block != nullptr && i < block->numParams; ++i)
    if (const char* text = StringParam(data, i)) return text;
  return nullptr;
}

// The post-spawn initialise message, under its registered name.
PXD::CEventId& PostSpawnInitialize() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

}  // namespace

// Routes messages to their handlers and then passes each of them on to Entity. A sound event takes
// the first string found at any position, while effect events are positional: the effect name at 0
// and the bone name at 1.
void Animated::HandleEvents(PXD::CMsg& msg) {
  if (PXD::iMsgRunningTick == msg.Id) {
    if ((m_animatedFlags & kUpdatesSuspended) == 0) UpdateAnim(GetFrameTime(), false);
    // Suspending updates stops only the animation; the physics binding is still brought up to
    // date.
    AnimatedUpdateHavokBinding();
  } else if (!iMsgAudioPlayWQT.IsNull() && iMsgAudioPlayWQT == msg.Id) {
    PlayWQTSoundScript(FirstStringParam(msg.pData));
  } else if (!iMsgVFXPlayWQT.IsNull() && iMsgVFXPlayWQT == msg.Id) {
    PlayVFX(StringParam(msg.pData, 0), StringParam(msg.pData, 1));
  } else if (!iMsgVFXStopWQT.IsNull() && iMsgVFXStopWQT == msg.Id) {
    StopVFX(StringParam(msg.pData, 0), StringParam(msg.pData, 1));
  } else if (PostSpawnInitialize() == msg.Id) {
    // The model settles its states and parts once before the first tick.
    EntityModelServices* models = GetModelServices();
    if (models != nullptr && m_pMetaModelInstance != nullptr) models->Update(*m_pMetaModelInstance, nullptr);
    // The entity receives no running ticks before this point, so its first tick finds the model
    // already settled.
    LinkTick();
  }
  Entity::HandleEvents(msg);
}

// One link however often post-spawn or dispossession come: the destructor
// and possession unlink once.
void Animated::LinkTick() {
  if (m_linkPriority != 0 && !IsLinked(PXD::iMsgRunningTick)) LinkMsg(PXD::iMsgRunningTick, m_linkPriority);
}

void Animated::UnLinkTick() {
  if (m_linkPriority != 0) UnLinkMsg(PXD::iMsgRunningTick);
}

// ---------------------------------------------------------------------------
// Animation

bool Animated::SetAnimation(int stateId, bool withTransition, bool flag800) {
  return m_pAnimViewInfo != nullptr &&
         ChrCntl_Extensions_TransitionToStateById(m_pAnimViewInfo, stateId, withTransition, flag800);
}

// The state id is checked against the character first. The two integer arguments are passed on as
// floats and the motion arguments are cast unchecked, so they must be valid enum values.
bool Animated::SetAnimationDynamic(int stateId, int a, int b, int motionOut, int motionIn) {
  if (m_pAnimViewInfo == nullptr || !KZ::WQT::Character_IsValidStateId(m_pWqtInfo, stateId)) return false;
  return ChrCntl_Extensions_TransitionToStateByIdDynamic(
      m_pAnimViewInfo, stateId, static_cast<float>(a), static_cast<float>(b),
      static_cast<ChrCntl_MotionOut>(motionOut), static_cast<ChrCntl_MotionIn>(motionIn));
}

bool Animated::BoneModRegister(BoneMod_Transform* transform, int bone, int flags) {
  if (m_pAnimViewInfo == nullptr) return false;
  ChrCntl_BoneMod_Register(m_pAnimViewInfo, transform, bone, flags);
  return true;
}

bool Animated::BoneModUnregister(BoneMod_Transform* transform) {
  if (m_pAnimViewInfo == nullptr) return false;
  ChrCntl_BoneMod_Unregister(m_pAnimViewInfo, transform);
  return true;
}

void Animated::BoneModSetEnable(const BoneMod_Transform* transform, bool enable) {
  if (m_pAnimViewInfo != nullptr) ChrCntl_BoneMod_SetEnable(m_pAnimViewInfo, transform, enable);
}

// Without a view the answer is -1, the same value UpdateAnim treats as no earlier state.
int Animated::GetCurrentState() const {
  if (m_pAnimViewInfo == nullptr) return -1;
  return m_pAnimViewInfo->stateId;
}

bool Animated::IsPlayingAnim(int stateId) const {
  return m_pAnimViewInfo != nullptr && GetCurrentState() == stateId &&
         KZ::WQT::Character_IsValidStateId(m_pWqtInfo, stateId);
}

bool Animated::IsPlayingLoopingAnim() const {
  return m_pAnimViewInfo != nullptr && ChrCntl_AnimView_IsAnimLooping(m_pAnimViewInfo);
}

// False without a view, so IsAnimDone alone cannot tell a playing animation from a missing one;
// IsAnimating tests the view and its tree as well.
bool Animated::IsAnimDone() const {
  return m_pAnimViewInfo != nullptr && ChrCntl_Extensions_AnimEnd(m_pAnimViewInfo);
}

// The view's frame number may run past the end of a loop, so it is wrapped: frame 65 of a 30-frame
// animation gives 5. A length of zero is caught first, as fmod by zero gives NaN.
float Animated::GetFrameNumber() const {
  if (m_pAnimViewInfo == nullptr || m_pAnimViewInfo->numFrames == 0.0f) return 0.0f;
  return std::fmod(m_pAnimViewInfo->frameNum, m_pAnimViewInfo->numFrames);
}

float Animated::GetNumFrames() const { return m_pAnimViewInfo != nullptr ? m_pAnimViewInfo->numFrames : 0.0f; }

bool Animated::IsAnimating() const {
  return m_pAnimViewInfo != nullptr && m_pAnimViewInfo->animTree != nullptr && !IsAnimDone();
}

bool Animated::StateIdFromName(const char* name, int& out) const {
  return m_pAnimViewInfo != nullptr && Character_StateIdFromName(name, m_pAnimViewInfo, &out) != 0;
}

// Tells whether the model was rendered within the last frame or so; UpdateAnim uses the cheap
// evaluation when it was not. A possessed entity, one without atomics and one without mesh data
// all count as seen, which keeps them on the full evaluation.
bool Animated::IsAnimatedLastFrame() const {
  ZpClump* clump = GetClump();
  if (m_pPossessor != nullptr || clump == nullptr || ZpClumpGetNumAtomics(clump) == 0) return true;
  const MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump);
  if (data == nullptr) return true;
  // The difference is cut to 16 bits so that it survives a counter wrap: a counter of 65536
  // against a stamp of 65535 gives 1, and 0 against 65535 gives 1 as well.
  return static_cast<std::uint16_t>(TULM::Mesh::s_FrameCounter - data->uiRenderFrame) < 2;
}

// Advances the view at most once per simulation millisecond for the same state, unless forced. It
// returns true only when the view was advanced. The order inside is fixed: the optimisation flags
// are chosen first because the advance reads them from the view.
bool Animated::UpdateAnim(float dt, bool force) {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view == nullptr) return false;
  const int state = GetCurrentState();
  const std::uint32_t now = SimNow();
  if (!force && m_prevStateId != -1 && state == m_prevStateId && now == m_prevUpdateAnim) return false;
  // The state from before the advance is remembered. If the advance moves to another state, a
  // second call in the same millisecond sees a difference and runs.
  m_prevStateId = state;
  m_prevUpdateAnim = now;

  bool cheap = false;
  // kAlwaysEvaluate rules out the cheap path. With s_evalFirst set, an entity also gets one full
  // evaluation before it may go cheap, even when it has not been rendered yet.
  if ((m_animatedFlags & kAlwaysEvaluate) == 0 && (s_evalFirst == 0 || (m_animatedFlags & kEvaluatedOnce) != 0))
    cheap = !IsAnimatedLastFrame();
  if (!cheap) m_animatedFlags |= kEvaluatedOnce;
  const std::uint32_t kept = static_cast<std::uint32_t>(view->flags) & ~ChrCntl_AnimViewInfo_s::kOptFlagsMask;
  // The old optimisation bits are cleared and the cheap bit written before SetWQTOptFlags runs,
  // because that call keeps the cheap bit it finds in the view.
  view->flags = static_cast<std::int32_t>(kept | (cheap ? kOptCheap : 0u));
  float distanceSq = 0.0f;
  const bool known = gs_cameraDistance != nullptr && gs_cameraDistance(*this, distanceSq);
  // At 15 units the squared distance is 225, so only medium is set; at 21 units it is 441 and both
  // are. An unknown distance sets neither.
  SetWQTOptFlags(known && distanceSq > kFarDistanceSq, known && distanceSq > kMediumDistanceSq);
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(view, dt);
  if (view->stateId != state) ReportState();

  // Only an animation started by an attribute reports its end. The flag is cleared before the
  // call, so one start gives one report.
  if ((m_animatedFlags & kAttributeAnimPlaying) != 0 && IsAnimDone()) {
    m_animatedFlags &= ~kAttributeAnimPlaying;
    AnimStateChanged(nullptr);
  }
  for (std::uint32_t handle : m_hWQTSounds)
    if (handle != 0) SetSoundLocation(handle);
  return true;
}

// Rebuilds the distance bits from nothing but leaves the cheap bit as UpdateAnim set it.
void Animated::SetWQTOptFlags(bool far, bool medium) {
  if (m_pAnimViewInfo == nullptr) return;
  std::uint32_t flags = static_cast<std::uint32_t>(m_pAnimViewInfo->flags) & kOptCheap;
  if (far) flags |= kOptFar;
  if (medium) flags |= kOptMedium;
  ChrCntl_AnimView_SetOptFlags(m_pAnimViewInfo, flags);
}

std::uint32_t Animated::GetViewOptFlags() const {
  if (m_pAnimViewInfo == nullptr) return 0u;
  return static_cast<std::uint32_t>(m_pAnimViewInfo->flags) & ChrCntl_AnimViewInfo_s::kOptFlagsMask;
}

// The animation half of the running tick, for callers that drive an entity whose own tick is
// unlinked. The physics binding has its own call, AnimatedUpdateHavokBinding.
void Animated::AnimatedTick() {
  if ((m_animatedFlags & kUpdatesSuspended) == 0) UpdateAnim(GetFrameTime(), false);
}

void Animated::AnimatedTick(Base& object) {
  void* out = nullptr;
  if (object.QueryInterface(kClassId, out) && out != nullptr) static_cast<Animated*>(out)->AnimatedTick();
}

// Builds the secondary views that play layers over the main animation, chained through next in
// layer order. It works once per main view: a second call is refused while slots exist. If a view
// cannot be made, those made so far stay usable and the result is false.
bool Animated::SetSecondaryAnimSlots(int count) {
  if (m_pAnimViewInfo == nullptr || count < 1 || m_numSecondaryAnimSlots != 0) return false;
  ChrCntl_AnimViewInfo_s* last = m_pAnimViewInfo;
  int made = 0;
  for (; made < count; ++made) {
    auto* view = NewAnimView();
    if (view == nullptr) break;
    view->clump = GetClump();
    if (Character_InitAnimViewInfo(view, this, m_pWqtInfo) == 0) {
      Character_DeInitAnimViewInfo(view);
      DeleteAnimView(view);
      break;
    }
    ForceAllAtomicsCullingSphereToUseClumpRadius(view->clump, view->uniformScale);
    view->flags &= ~kChrCntlView_NoTransitions;
    ChrCntl_AnimView_InitDynamicSkeletonFilter(view, Character_GetAllocator());
    view->pEventHandler = this;
    // Linked only when complete, so DestroyAnimViewInfo, which walks this chain, meets only views
    // whose filter was set up.
    last->next = view;
    last = view;
  }
  m_numSecondaryAnimSlots = made;
  ChrCntl_Secondary_ForceResetAll(m_pAnimViewInfo);
  return made == count;
}

// Layer 0 is the first view after the main one, so layer 2 takes two further steps. Null means the
// layer does not exist, and the other secondary calls use this as their range test.
ChrCntl_AnimViewInfo_s* Animated::GetSecondaryAnimViewInfo(int layer) const {
  if (m_pAnimViewInfo == nullptr || layer < 0 || layer >= m_numSecondaryAnimSlots) return nullptr;
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo->next;
  for (int i = 0; i < layer && view != nullptr; ++i) view = view->next;
  return view;
}

bool Animated::SetSecondaryAnimation(int stateId, int layer, int filterBone, bool blendIn, bool noFrames,
                                     bool filterIncludesBone, bool resetOnEnd) {
  if (GetSecondaryAnimViewInfo(layer) == nullptr) return false;
  // A layer that is already playing is reset before the new state is asked for, so a refused
  // transition leaves it reset and not on its old animation.
  if (IsPlayingSecondaryAnim(layer)) ChrCntl_Secondary_Reset(m_pAnimViewInfo, layer);
  if (!ChrCntl_Secondary_TransitionToStateById(m_pAnimViewInfo, stateId, layer, filterBone, blendIn, noFrames,
                                               filterIncludesBone))
    return false;
  if (resetOnEnd) ChrCntl_Secondary_ResetOnAnimEnd(m_pAnimViewInfo, layer);
  return true;
}

// Also cancels a reset at the end of the animation asked for by SetSecondaryAnimation, so it
// cannot act on whatever the layer plays next.
void Animated::ResetSecondaryAnimation(int layer) {
  if (GetSecondaryAnimViewInfo(layer) == nullptr) return;
  ChrCntl_Secondary_Reset(m_pAnimViewInfo, layer);
  ChrCntl_Secondary_ClearResetOnAnimEnd(m_pAnimViewInfo, layer);
}

void Animated::ForceResetSecondaryAnimation(int layer) {
  if (GetSecondaryAnimViewInfo(layer) != nullptr) ChrCntl_Secondary_ForceReset(m_pAnimViewInfo, layer);
}

bool Animated::IsPlayingSecondaryAnim(int layer) const {
  // A state of -1 means the layer exists but is playing nothing.
  return GetSecondaryAnimViewInfo(layer) != nullptr &&
         ChrCntl_Secondary_GetCurrStateId(m_pAnimViewInfo, layer) != -1;
}

bool Animated::IsPlayingSecondaryAnim(int stateId, int layer) const {
  return GetSecondaryAnimViewInfo(layer) != nullptr && KZ::WQT::Character_IsValidStateId(m_pWqtInfo, stateId) &&
         ChrCntl_Secondary_GetCurrStateId(m_pAnimViewInfo, layer) == stateId;
}

bool Animated::IsSecondaryAnimDone(int layer) const {
  return GetSecondaryAnimViewInfo(layer) != nullptr && ChrCntl_Secondary_AnimEnd(m_pAnimViewInfo, layer);
}

float Animated::GetAnimSpeed() const { return m_pAnimViewInfo != nullptr ? m_pAnimViewInfo->m_AnimSpeed : 1.0f; }

void Animated::SetAnimSpeed(float speed) {
  if (m_pAnimViewInfo != nullptr) m_pAnimViewInfo->m_AnimSpeed = speed;
}

float Animated::GetSecondaryAnimSpeed(int layer) const {
  return GetSecondaryAnimViewInfo(layer) != nullptr ? ChrCntl_Secondary_GetAnimSpeed(m_pAnimViewInfo, layer) : 1.0f;
}

void Animated::SetSecondaryAnimSpeed(int layer, float speed) {
  if (GetSecondaryAnimViewInfo(layer) != nullptr) ChrCntl_Secondary_SetAnimSpeed(m_pAnimViewInfo, layer, speed);
}

float Animated::GetUniformScale() const { return m_pAnimViewInfo != nullptr ? m_pAnimViewInfo->uniformScale : 1.0f; }

// The scale and its inverse must change together: a scale of 2 stores 0.5. Zero is ignored because
// it has no inverse.
void Animated::SetUniformScale(float scale) {
  if (m_pAnimViewInfo == nullptr || scale == 0.0f) return;
  m_pAnimViewInfo->uniformScale = scale;
  m_pAnimViewInfo->invUniformScale = 1.0f / scale;
}

// Copies the movement the last advance left in the view. It does not clear it, so applying it
// twice without an advance moves the entity twice. Without a view both outputs stay as they were.
bool Animated::ExtractGameMovement(float (&translation)[4], float (&rotation)[4]) const {
  if (m_pAnimViewInfo == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    translation[i] = m_pAnimViewInfo->gameMovement.translation[i];
    rotation[i] = m_pAnimViewInfo->gameMovement.rotation[i];
  }
  return true;
}

// Turns the view's root motion, which is relative to the entity, into a new orientation and a
// translation along world axes. The matrix returned is the entity's whole new rotation, not just
// the change. On false neither output is written.
bool Animated::ExtractWorldSpaceGameMovement(ZwV3d& translation, ZwMatrix& matrix) const {
  float t[4], q[4];
  if (!ExtractGameMovement(t, q)) return false;
  // Without a turn the entity's own rotation is used as it is, which spares the trip through
  // quaternions and its rounding.
  if (Quat_IsIdentity(q)) {
    GetRotationMatrix(matrix);
  } else {
    ZwMatrix own;
    GetRotationMatrix(own);
    float m[4][4] = {{own.right.x, own.right.y, own.right.z, 0.0f},
                     {own.up.x, own.up.y, own.up.z, 0.0f},
                     {own.at.x, own.at.y, own.at.z, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};
    float orientation[4], turned[4];
    Quat_BuildFromMatrix44(m, orientation);
    // The entity's orientation is combined with the animation's turn as quaternions and written
    // back into the rows of m.
    Quat_Multiply(orientation, q, turned);
    Quat_ToMatrix34(turned, m);
    _zwMatrixSetIdentity(&matrix);
    matrix.right = {m[0][0], m[0][1], m[0][2]};
    matrix.up = {m[1][0], m[1][1], m[1][2]};
    matrix.at = {m[2][0], m[2][1], m[2][2]};
    ZwMatrix normalised;
    // The conversions leave small rounding errors in the axes, and since the result becomes the
    // entity's rotation they would build up frame after frame.
    ZwMatrixOrthoNormalize(&normalised, &matrix);
    matrix = normalised;
  }
  // The position is cleared because the movement is returned apart, in translation.
  matrix.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  ZwMatrixUpdate(&matrix);
  // The local movement is summed along the turned axes. With at = (1, 0, 0), a step of 2 along the
  // local third axis gives (2, 0, 0) in the world.
  translation = ZwV3d{t[0] * matrix.right.x + t[1] * matrix.up.x + t[2] * matrix.at.x,
                      t[0] * matrix.right.y + t[1] * matrix.up.y + t[2] * matrix.at.y,
                      t[0] * matrix.right.z + t[1] * matrix.up.z + t[2] * matrix.at.z};
  return true;
}

// The translation was already worked out along the turned axes, so it is applied as it stands
// after the rotation is set.
void Animated::ApplyGameMovement() {
  ZwV3d translation;
  ZwMatrix matrix;
  if (!ExtractWorldSpaceGameMovement(translation, matrix)) return;
  SetRotation(matrix);
  Translate(translation);
}

// ---------------------------------------------------------------------------
// Possession

bool Animated::Possess(Base* possessor) {
  if (m_pPossessor != nullptr) return false;
  m_pPossessor = possessor;
  UnLinkTick();
  return true;
}

bool Animated::Dispossess(Base* possessor) {
  // Null is refused on its own, since it would equal m_pPossessor on an entity nobody possesses.
  // Only the current possessor can give the entity up.
  if (possessor == nullptr || possessor != m_pPossessor) return false;
  m_pPossessor = nullptr;
  LinkTick();
  return true;
}

// ---------------------------------------------------------------------------
// Bones and locators

bool Animated::GetBoneInfo(const char* name, BoneInfo& out) const {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view != nullptr && name != nullptr) {
    const int locator = ChrCntl_Locator_IndexFromName(view, name);
    if (locator >= 0) {
      out.m_word = kLocatorBit | (static_cast<std::uint32_t>(locator) & kIndexMask);
      return true;
    }
    const int bone = ChrCntl_Extensions_BoneIndexFromName(view, name);
    if (bone >= 0) {
      out.m_word = static_cast<std::uint32_t>(bone) & kIndexMask;
      return true;
    }
  }
  out.m_word = BoneInfo::kRoot;
  return false;
}

// Searches in the other order from GetBoneInfo: a hash known to both gives the bone.
bool Animated::GetBoneInfoByHash(std::uint32_t hash, BoneInfo& out) const {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view != nullptr) {
    const int bone = ChrCntl_Extensions_BoneIndexFromHashedName(view, hash);
    if (bone >= 0) {
      out.m_word = static_cast<std::uint32_t>(bone) & kIndexMask;
      return true;
    }
    const int locator = ChrCntl_Locator_IndexFromHashedName(view, hash);
    if (locator >= 0) {
      out.m_word = kLocatorBit | (static_cast<std::uint32_t>(locator) & kIndexMask);
      return true;
    }
  }
  out.m_word = BoneInfo::kRoot;
  return false;
}

bool Animated::DoesBoneExist(const char* name) const {
  BoneInfo info;
  return GetBoneInfo(name, info);
}

bool Animated::DoesBoneExistByHash(std::uint32_t hash) const {
  BoneInfo info;
  return GetBoneInfoByHash(hash, info);
}

// Gives the bone's place relative to the entity. The root, a missing view and a failed lookup all
// give identity, so the caller cannot tell them apart from the matrix.
void Animated::GetRootToBoneMatrix(BoneInfo bone, ZwMatrix& out) const {
  _zwMatrixSetIdentity(&out);
  if ((bone.m_word & BoneInfo::kRoot) != 0 || m_pAnimViewInfo == nullptr) return;
  const int index = static_cast<int>(bone.m_word & kIndexMask);
  if ((bone.m_word & kLocatorBit) != 0) {
    // Identity is set again in case the failed call had already written to the matrix.
    if (!ChrCntl_Locator_GetMatrix(m_pAnimViewInfo, index, &out)) _zwMatrixSetIdentity(&out);
    return;
  }
  float m[4][4];
  if (ChrCntl_BuildMatrices_GetBoneMatrix(m_pAnimViewInfo, index, &m)) FromMat44(m, out);
}

void Animated::GetWorldToBoneMatrix(BoneInfo bone, ZwMatrix& out) const {
  const ZwMatrix* frame = GetMatrix();
  if ((bone.m_word & BoneInfo::kRoot) != 0) {
    if (frame != nullptr) {
      out = *frame;
    } else {
      _zwMatrixSetIdentity(&out);
    }
    return;
  }
  ZwMatrix local;
  // The bone's matrix comes first in the product and the entity's frame second, taking a point
  // from bone to entity to world. Without a frame the entity space result is returned.
  GetRootToBoneMatrix(bone, local);
  if (frame == nullptr) {
    out = local;
    return;
  }
  ZwMatrixMultiply(&out, &local, frame);
}

bool Animated::GetLocalBonePos(ZwV3d& out, BoneInfo bone) const {
  out = ZwV3d{0.0f, 0.0f, 0.0f};
  // The root is the entity's origin and counts as found even without a view; any other bone
  // without a view gives the origin and false.
  if ((bone.m_word & BoneInfo::kRoot) != 0 || m_pAnimViewInfo == nullptr) return (bone.m_word & BoneInfo::kRoot) != 0;
  const int index = static_cast<int>(bone.m_word & kIndexMask);
  if ((bone.m_word & kLocatorBit) != 0) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    const bool ok = ChrCntl_Locator_GetPosition(m_pAnimViewInfo, index, p);
    out = ZwV3d{p[0], p[1], p[2]};
    return ok;
  }
  return ChrCntl_BuildMatrices_GetBonePos(m_pAnimViewInfo, index, &out);
}

// The output is written whether or not the bone was found. Without a view, for instance, it is the
// position of the entity's frame, so callers that need the bone must test the result.
bool Animated::GetWorldBonePos(ZwV3d& out, BoneInfo bone) const {
  ZwV3d local;
  const bool found = GetLocalBonePos(local, bone);
  if (const ZwMatrix* m = GetMatrix()) {
    ZwV3dTransformPoint(&out, &local, m);
  } else {
    out = local;
  }
  return found;
}

namespace {

// Locators are stored per skeleton of the character, so the view's modelIndex picks the table. The
// index is range checked here, and NumLocators turns a null into a count of zero.
const ChrCntl_LocatorHeader_s* ModelLocators(const ChrCntl_AnimViewInfo_s* view) {
  const ChrCntl_ChrInfo_s* chr = view != nullptr ? view->character : nullptr;
  if (chr == nullptr || !chr->locatorTable || view->modelIndex < 0 || view->modelIndex >= chr->numSkeletons)
    return nullptr;
  return &chr->locatorTable.get()[view->modelIndex];
}

int NumLocators(const ChrCntl_AnimViewInfo_s* view) {
  const ChrCntl_LocatorHeader_s* table = ModelLocators(view);
  return table != nullptr && table->locators ? static_cast<int>(table->numLocators) : 0;
}

int NumBones(ChrCntl_AnimViewInfo_s* view) {
  const ChrCntl_Skeleton_s* s = view != nullptr ? ChrCntl_AnimView_GetCurrentSkeleton(view) : nullptr;
  return s != nullptr ? static_cast<int>(s->numBones) : 0;
}

// The name hash of a bind tag: a locator's id, or the bone's entry in the
// skeleton's name table; 0 when unknown.
std::uint32_t TagHash(ChrCntl_AnimViewInfo_s* view, std::uint32_t context) {
  const int index = static_cast<int>(context & kIndexMask);
  if ((context & kLocatorBit) != 0) {
    if (index >= NumLocators(view)) return 0;
    // ModelLocators cannot be null here: a missing table gives a count of zero, and the test above
    // has then already returned.
    return ModelLocators(view)->locators.get()[index].id[0];
  }
  const ChrCntl_Skeleton_s* s = ChrCntl_AnimView_GetCurrentSkeleton(view);
  if (s == nullptr || !s->boneIndexLookupTable) return 0;
  const ChrCntl_IndexLookupEntry_s* names = s->boneIndexLookupTable.get();
  // The table is not assumed to be in bone order; each entry names its bone, so it is searched
  // from the start.
  for (int i = 0; i < s->numBones; ++i)
    if (names[i].index == index) return names[i].resourceID[0];
  return 0;
}

}  // namespace

// Writes the tag's hash in lower case hex, not a readable name. A buffer too small for the result
// is left untouched.
void Animated::GetBindTagNameFromIteration(char* buffer, std::uint32_t size, std::uint32_t context) const {
  if (buffer == nullptr || size == 0) return;
  if (m_pAnimViewInfo == nullptr) {
    buffer[0] = '\0';
    return;
  }
  if ((context & BoneInfo::kRoot) != 0) {
    if (size >= 2) std::snprintf(buffer, size, "?");
    return;
  }
  // A 32-bit hash needs up to 8 hex digits and the terminator, hence 9 bytes even when the number
  // is short.
  if (size >= 9) std::snprintf(buffer, size, "%x", TagHash(m_pAnimViewInfo, context));
}

// For a bone the word receives the hierarchy node it maps to, not the bone's own index: bone 4
// mapped to node 9 gives 9. An unmapped bone gives the root word.
void Animated::GetBoneInfoFromIteration(BoneInfo& out, std::uint32_t context) const {
  out.m_word = BoneInfo::kRoot;
  if (m_pAnimViewInfo == nullptr || (context & BoneInfo::kRoot) != 0) return;
  const std::uint32_t index = context & kIndexMask;
  if ((context & kLocatorBit) != 0) {
    out.m_word = kLocatorBit | index;
    return;
  }
  const ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view->pSkeletonMapping == nullptr || index >= static_cast<std::uint32_t>(view->maxBones)) return;
  const std::uint8_t node = view->pSkeletonMapping[index];
  if (node != kNoNode) out.m_word = node;
}

// Locators come first, then bones; a context always names the tag it is
// on (bone 0 is context 0), so the start is GetFirstBindTag's own.
bool Animated::GetFirstBindTag(std::uint32_t& tag, std::uint32_t& context) const {
  if (NumLocators(m_pAnimViewInfo) > 0) {
    // The bare locator bit is locator 0.
    context = kLocatorBit;
  } else if (NumBones(m_pAnimViewInfo) > 0) {
    context = 0;
  } else {
    context = BoneInfo::kRoot;
    tag = 0;
    return false;
  }
  tag = TagHash(m_pAnimViewInfo, context);
  return true;
}

// Steps the context to the next tag. With two locators and three bones the contexts run
// 0x80000000, 0x80000001, 0, 1, 2 and then the root word, which ends the walk; calling again from
// there returns false once more.
bool Animated::GetNextBindTag(std::uint32_t& tag, std::uint32_t& context) const {
  if ((context & BoneInfo::kRoot) == 0) {
    const int next = static_cast<int>(context & kIndexMask) + 1;
    if ((context & kLocatorBit) != 0) {
      if (next < NumLocators(m_pAnimViewInfo)) {
        context = kLocatorBit | static_cast<std::uint32_t>(next);
        tag = TagHash(m_pAnimViewInfo, context);
        return true;
      }
      // The locators are used up, so the walk goes on at bone 0.
      if (NumBones(m_pAnimViewInfo) > 0) {
        context = 0;
        tag = TagHash(m_pAnimViewInfo, context);
        return true;
      }
    } else if (next < NumBones(m_pAnimViewInfo)) {
      context = static_cast<std::uint32_t>(next);
      tag = TagHash(m_pAnimViewInfo, context);
      return true;
    }
  }
  context = BoneInfo::kRoot;
  tag = 0;
  return false;
}

// ---------------------------------------------------------------------------
// Model

bool Animated::SetClump(ZpClump* clump) {
  if (clump != nullptr && PXD::FindHAnimHierarchy(clump) == nullptr) return false;
  if (clump == nullptr) clump = m_pClumpDefault;
  if (clump != GetClump()) {
    Entity::SetClump(clump);
    if (clump != m_pClumpDefault && m_pAnimViewInfo != nullptr) Character_UpdateAnimViewInfoClump(m_pAnimViewInfo, clump);
  }
  m_numAtomicsInClump = clump != nullptr ? ZpClumpGetNumAtomics(clump) : 0;
  return true;
}

// Replaces the bone matrices with an array sized for the clump's hierarchy, all identity, and maps
// the view's bones onto the nodes. A clump without a hierarchy leaves no matrices. Instances still
// using the old array must be gone before the call.
void Animated::AttachHierarchy(ZpClump* clump) {
  ReleaseMatrices();
  ZpHAnimHierarchy* hierarchy = clump != nullptr ? PXD::FindHAnimHierarchy(clump) : nullptr;
  if (hierarchy == nullptr) return;
  std::int32_t largest = -1;
  for (std::int32_t i = 0; i < hierarchy->numNodes; ++i)
    if (hierarchy->pNodeInfo != nullptr && hierarchy->pNodeInfo[i].nodeIndex > largest) largest = hierarchy->pNodeInfo[i].nodeIndex;
  // Covers both the highest node index and the node count: three nodes with indices 0, 1 and 7
  // need 8 matrices.
  const std::int32_t count = largest + 1 > hierarchy->numNodes ? largest + 1 : hierarchy->numNodes;
  if (count <= 0) return;
  m_pMatrices = new (std::nothrow) ZwMatrix[static_cast<std::size_t>(count)];
  if (m_pMatrices == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) _zwMatrixSetIdentity(&m_pMatrices[i]);
  m_uMatrixCount = static_cast<std::uint16_t>(count);
  if (m_pAnimViewInfo == nullptr) return;
  Character_UpdateAnimViewInfoHierarchy(m_pAnimViewInfo, clump);
  int mapped = 0;
  for (int b = 0; m_pAnimViewInfo->pSkeletonMapping != nullptr && b < m_pAnimViewInfo->maxBones; ++b)
    if (m_pAnimViewInfo->pSkeletonMapping[b] != 0xFF) ++mapped;
  ReportChannel().Print("Animated: the view maps %d of %d bones onto the model's %d frames\n", mapped,
                        static_cast<int>(m_pAnimViewInfo->maxBones), static_cast<int>(hierarchy->numNodes));
}

void Animated::DetachHierarchy() {
  ReleaseMatrices();
  if (m_pAnimViewInfo != nullptr) Character_UpdateAnimViewInfoHierarchy(m_pAnimViewInfo, nullptr);
}

void Animated::AttachModel(PXD::CResource* resource) {
  // The old instances go first, since OnDestroy recognises their matrices by comparing with
  // m_pMatrices, which AttachHierarchy is about to replace.
  DeleteMetaModelInstance();
  if (resource != nullptr && resource->GetTypeID() == kMeshClumpResourceTypeId) {
    AttachHierarchy(static_cast<ZpClump*>(resource->m_pResData));
  } else if (resource != nullptr && resource->GetTypeID() == kMetaModelResourceTypeId) {
    EntityModelServices* models = GetModelServices();
    AttachHierarchy(models != nullptr ? models->LargestHierarchyClump(*resource) : nullptr);
  }
  // The matrices are ready before Entity takes the model, because OnCreate does nothing to an
  // instance while m_pMatrices is null.
  Entity::AttachModel(resource);
}

void Animated::AttachModel(ZpClump* clump) {
  DeleteMetaModelInstance();
  AttachHierarchy(clump);
  Entity::AttachModel(clump);
}

namespace {

struct SphereScale {
  float scale;
};

// Scales the culling sphere of a skinned atomic and stores the result in the geometry, which
// several atomics may share. A flag on the geometry keeps the scale from being applied twice.
ZpAtomic* ScaleCullingSphere(ZpAtomic* atomic, void* data) {
  if (ZpSkinAtomicGetHAnimHierarchy(atomic) == nullptr) return atomic;
  ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  MeshPluginGeometryData* mesh = MeshPlugin_GetGeometryData(atomic);
  if (geometry == nullptr || mesh == nullptr || geometry->morphTarget == nullptr || geometry->numMorphTargets < 1)
    return atomic;
  ZwSphere& stored = geometry->morphTarget[0].boundingSphere;
  if ((mesh->uiFlags & MESHGEOM_CULL_SPHERE_SCALED) != 0) {
    // Another atomic already scaled this geometry, so its result is copied. With scale 1.5 a
    // radius of 2 becomes 3 for the first atomic, and the next one takes 3, not 4.5.
    atomic->boundingSphere = stored;
    return atomic;
  }
  const float scale = static_cast<SphereScale*>(data)->scale;
  ZwSphere& own = atomic->boundingSphere;
  own.center = ZwV3d{own.center.x * scale, own.center.y * scale, own.center.z * scale};
  own.radius *= scale;
  stored = own;
  mesh->uiFlags = static_cast<std::uint16_t>(mesh->uiFlags | MESHGEOM_CULL_SPHERE_SCALED);
  return atomic;
}

}  // namespace

void Animated::ForceAllAtomicsCullingSphereToUseClumpRadius(ZpClump* clump, float scale) {
  MeshPluginClumpData* data = clump != nullptr ? MeshPlugin_GetClumpData(clump) : nullptr;
  // Each clump is scaled once. A later call does nothing, even with a different scale.
  if (data == nullptr || (data->uiFlags & kClumpCullSpheresScaled) != 0) return;
  data->uiFlags = static_cast<std::uint8_t>(data->uiFlags | kClumpCullSpheresScaled);
  SphereScale s{scale};
  ZpClumpForAllAtomics(clump, ScaleCullingSphere, &s);
}

void Animated::SetSkeleton(const char* name) {
  if (m_pWqtInfo != nullptr && m_pAnimViewInfo != nullptr && name != nullptr)
    ChrCntl_AnimView_SetCurrentSkeleton(m_pAnimViewInfo, name);
}

// Makes a model instance's hierarchy use the entity's matrix array, so the animation's results
// reach the instance without a copy. The entity keeps ownership of the array.
void Animated::OnCreate(ZpClump* instance) {
  ZpHAnimHierarchy* h = instance != nullptr ? PXD::FindHAnimHierarchy(instance) : nullptr;
  if (h == nullptr || m_pMatrices == nullptr) return;
  // The hierarchy's own array is freed only when it has one; the pointer to it is then cleared
  // because the array set next does not belong to the hierarchy.
  if ((h->flags & zpHANIMHIERARCHYNOMATRICES) == 0 && h->pMatrixArrayUnaligned != nullptr)
    ZwEngineInstance->memoryFunctions.zwfree(h->pMatrixArrayUnaligned);
  h->pMatrixArrayUnaligned = nullptr;
  h->pMatrixArray = m_pMatrices;
  h->flags = (h->flags | 0x1000 | 0x2000 | 0x4000) & ~zpHANIMHIERARCHYNOMATRICES;
  if (h->parentFrame != nullptr) ZwFrameUpdateObjects(h->parentFrame);
  ForceAllAtomicsCullingSphereToUseClumpRadius(instance, GetUniformScale());
  PXD::AttachHAnimHierarchy(instance, h);
}

// Takes the lent matrices back from an instance that is going away. A hierarchy using some other
// array is left alone, and that is why this must run before m_pMatrices is freed or replaced.
void Animated::OnDestroy(ZpClump* instance) {
  ZpHAnimHierarchy* h = instance != nullptr ? PXD::FindHAnimHierarchy(instance) : nullptr;
  if (h == nullptr || h->pMatrixArray != m_pMatrices) return;
  h->pMatrixArray = nullptr;
  h->flags |= zpHANIMHIERARCHYNOMATRICES;
}

// The pointer returned leads into the entity's own array, so it stays valid only until the model
// is changed, detached or transferred.
const ZwMatrix* Animated::GetAttachPoint(const char* name) const {
  if (m_pMatrices == nullptr || m_pAnimViewInfo == nullptr || name == nullptr) return nullptr;
  // The matrices are in the hierarchy's node order: the view's mapping takes
  // the bone to its node.
  const int bone = ChrCntl_Extensions_BoneIndexFromName(m_pAnimViewInfo, name);
  const std::uint8_t* mapping = m_pAnimViewInfo->pSkeletonMapping;
  if (mapping == nullptr || bone < 0 || bone >= m_pAnimViewInfo->maxBones) return nullptr;
  const std::uint8_t node = mapping[bone];
  if (node == kNoNode || node >= m_uMatrixCount) return nullptr;
  return &m_pMatrices[node];
}

// On false the layer is left unwritten, so the caller must test the result before using it.
bool Animated::GetCollisionPartCInfo(std::int32_t& creationType, std::int32_t& layer) const {
  if (CharacterCollisionIsRequired()) {
    creationType = kCreateLazyShape;
    layer = kLayerCharBody;
    return true;
  }
  creationType = 0;
  return false;
}

// ---------------------------------------------------------------------------
// Physics binding

bool Animated::SetCollisionBinding(Havok::HavokBinding* binding, bool owned) {
  if (binding == m_collisionBinding) return false;
  bool deleted = false;
  if (m_collisionBinding != nullptr && (m_animatedFlags & kBindingOwned) != 0) {
    delete m_collisionBinding;
    deleted = true;
  }
  m_collisionBinding = binding;
  if (owned) {
    m_animatedFlags |= kBindingOwned;
  } else {
    m_animatedFlags &= ~kBindingOwned;
  }
  return deleted;
}

void Animated::EnableCollisionBinding() {
  m_animatedFlags &= ~kBindingRemoved;
  if (m_collisionBinding != nullptr) m_collisionBinding->AddToWorld();
}

// The flag is kept even when there is no binding, so one set later is not updated either until
// EnableCollisionBinding clears it.
void Animated::DisableCollisionBinding() {
  m_animatedFlags |= kBindingRemoved;
  if (m_collisionBinding != nullptr) m_collisionBinding->RemoveFromWorld();
}

// A new binding is initialised on its first tick and updated from the next one on.
void Animated::AnimatedUpdateHavokBinding() {
  if ((m_animatedFlags & kBindingRemoved) != 0 || m_collisionBinding == nullptr) return;
  if (m_collisionBinding->IsInitialized()) {
    m_collisionBinding->Update();
  } else {
    m_collisionBinding->Init();
  }
}

void Animated::AnimatedUpdateHavokBinding(Base& object) {
  void* out = nullptr;
  if (object.QueryInterface(kClassId, out) && out != nullptr) static_cast<Animated*>(out)->AnimatedUpdateHavokBinding();
}

// ---------------------------------------------------------------------------
// Event sounds and effects

std::uint32_t Animated::PlayWQTSoundScript(const char* name) {
  if (name == nullptr) return 0;
  Audio::PlaybackOpts options;
  // The lambda only passes the reason on as an int to the static callback, which finds the entity
  // through the context pointer.
  options.cb = [](std::uint32_t handle, Audio::TrackCallbackReason reason, void* context) {
    AnimatedStaticAudioScriptStatusCallback(handle, reason, context);
  };
  options.pUserData = this;
  const std::uint32_t handle = PlaySound(name, &options);
  TrackSound(handle);
  return handle;
}

void Animated::AnimatedStaticAudioScriptStatusCallback(std::uint32_t handle, int reason, void* context) {
  if (context != nullptr) static_cast<Animated*>(context)->AudioScriptStatusCallback(handle, reason);
}

// No name gives -1, and a name that is not found gives 0. PlayVFX and StopVFX both use this, so
// the same bone name leads to the same index in each.
int Animated::VFXBoneIndex(const char* boneName) const {
  if (boneName == nullptr) return -1;
  BoneInfo info;
  GetBoneInfoByHash(Common::HashString_SDBM(boneName), info);
  return (info.m_word & BoneInfo::kRoot) != 0 ? 0 : static_cast<int>(info.m_word & kIndexMask);
}

void Animated::PlayVFX(const char* effectName, const char* boneName) {
  if (effectName == nullptr) return;
  const ZwMatrix* frame = GetMatrix();
  ZwMatrix at;
  if (frame != nullptr) {
    at = *frame;
  } else {
    _zwMatrixSetIdentity(&at);
  }
  Fulgor::VFXHandle handle =
      Fulgor::Create(effectName, at, GetEmitterLocation(), 0, this, VFXBoneIndex(boneName), nullptr);
  // The entity keeps no handle; StopVFX finds the effect again by its name, owner and bone index.
  handle.Release();
}

void Animated::StopVFX(const char* effectName, const char* boneName) {
  if (effectName == nullptr) return;
  Fulgor::Stop_ByName(Fulgor::VFXName(effectName), this, VFXBoneIndex(boneName));
}

// Remembers a sound so that UpdateAnim can move it with the entity. When all the slots are taken,
// the lowest handle is replaced: of 12, 7 and 9, the 7 goes.
void Animated::TrackSound(std::uint32_t handle) {
  if (handle == 0) return;
  for (std::uint32_t& slot : m_hWQTSounds) {
    if (slot == 0) {
      slot = handle;
      return;
    }
  }
  int smallest = 0;
  for (int i = 1; i < kNumSounds; ++i)
    if (m_hWQTSounds[i] < m_hWQTSounds[smallest]) smallest = i;
  // The replaced sound is not stopped, but its callback is removed, since the destructor will no
  // longer find it in a slot to detach it.
  Audio::SoundManager::SetPlaybackCallback(m_hWQTSounds[smallest], nullptr, nullptr);
  m_hWQTSounds[smallest] = handle;
}

// Only reason 0 frees the slot; a handle that was already replaced matches nothing and is ignored.
void Animated::AudioScriptStatusCallback(std::uint32_t handle, int reason) {
  if (reason != 0 || handle == 0) return;
  for (std::uint32_t& slot : m_hWQTSounds)
    if (slot == handle) slot = 0;
}

}  // namespace TULM::Framework
