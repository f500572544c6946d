#include "framework/core/animated_entity.h"

#include "foundation/math/quaternion.h"
#include <cstdio>
#include <new>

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
#include "framework/core/resource_manager.h"
#include "physics/havok_binding.h"

namespace TULM::Framework {

namespace {

const Animated::DataHooks* gs_pHooks = nullptr;
Animated::CameraDistanceFn gs_cameraDistance = nullptr;

constexpr float kFarDistanceSq = 400.0f;
constexpr float kMediumDistanceSq = 100.0f;
constexpr std::uint32_t kLocatorBit = 0x80000000u;
constexpr std::uint32_t kIndexMask = 0x3FFFFFFFu;

std::uint32_t SimNow() { return EventScheduler::GetSimTimeMSec(); }

void FromMat44(const float (&m)[4][4], ZwMatrix& out) {
  out.right = {m[0][0], m[0][1], m[0][2]};
  out.up = {m[1][0], m[1][1], m[1][2]};
  out.at = {m[2][0], m[2][1], m[2][2]};
  out.pos = {m[3][0], m[3][1], m[3][2]};
  ZwMatrixUpdate(&out);
}

}  // namespace

void Animated::SetDataHooks(const DataHooks* hooks) { gs_pHooks = hooks; }
void Animated::SetCameraDistanceSource(CameraDistanceFn fn) { gs_cameraDistance = fn; }

PXD::CAttributeHandler* Animated::MakeNew(const PXD::CAttributePacket& packet) {
  return new Animated(packet, kTickPriority);
}

PXD::CEventId Animated::iMsgAudioPlayWQT;
PXD::CEventId Animated::iMsgVFXPlayWQT;
PXD::CEventId Animated::iMsgVFXStopWQT;

void Animated::InitAnimated(bool evalFirst) {
  s_evalFirst = evalFirst ? 1 : 0;
  ChrCntl_EventsOut_RegisterEventHandler(&Animated_ProcessEvent);
  if (iMsgAudioPlayWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgAudioPlayWQT, "audio: play");
  if (iMsgVFXPlayWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgVFXPlayWQT, "vfx: play");
  if (iMsgVFXStopWQT.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgVFXStopWQT, "vfx: stop");
}

void Animated::Animated_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* event) {
  if (view == nullptr || event == nullptr || event->name == nullptr || view->pEventHandler == nullptr) return;
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, event->name);
  PXD::CMsg msg(id, event->params);
  PXD::CEventHandler::SendMsgToEventHandler(msg, view->pEventHandler);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// ---------------------------------------------------------------------------
// Construction

Animated::Animated(const PXD::CAttributePacket& packet, std::uint16_t linkPriority) : Entity(packet, linkPriority) {
  m_prevUpdateAnim = SimNow() - 1;
  // The default model: an empty clump on an identity frame.
  m_pClumpDefault = ZpClumpCreate();
  if (m_pClumpDefault != nullptr) {
    ZwFrame* frame = ZwFrameCreate();
    if (frame != nullptr) ZwFrameSetIdentity(frame);
    ZpClumpSetFrame(m_pClumpDefault, frame);
  }
  Entity::SetClump(m_pClumpDefault);
  const guid128_t id = GetRCBGUID(packet);
  ChrCntl_ChrInfo_s* character =
      gs_pHooks != nullptr && !id.IsClear() ? gs_pHooks->findCharacter(&id) : nullptr;
  if (character != nullptr) {
    m_pWqtInfo = character;
    InitAnimViewInfo(character);
  }
}

Animated::~Animated() {
  DestroyAnimViewInfo();
  // The model's clump instances give the bone matrices back first.
  DeleteMetaModelInstance();
  delete[] m_pMatrices;
  m_pMatrices = nullptr;
  if (GetClump() == m_pClumpDefault) Entity::SetClump(nullptr);
  if (m_pClumpDefault != nullptr) ZpClumpDestroy(m_pClumpDefault);
  UnLinkTick();
  SetCollisionBinding(nullptr, false);
}

guid128_t Animated::GetRCBGUID(const PXD::CAttributePacket& packet) {
  guid128_t id(Common::kClear);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 1) id = it->GetAs_PXDGUID();
  if (!id.IsClear() && gs_pHooks != nullptr && gs_pHooks->findCharacter(&id) != nullptr) return id;
  if (PXD::CResource* res = PXD::CSystemCommands::FindFirstResourceOfType(packet, kCharacterTypeId))
    return res->GetGuid();
  return guid128_t(Common::kClear);
}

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

void Animated::InitAnimViewInfo(ChrCntl_ChrInfo_s* character) {
  DestroyAnimViewInfo();
  auto* view = new (std::nothrow) ChrCntl_AnimViewInfo_s;
  if (view == nullptr) return;
  view->clump = GetClump();
  if (Character_InitAnimViewInfo(view, this, character) == 0) {
    Character_DeInitAnimViewInfo(view);
    delete view;
    return;
  }
  view->pEventHandler = this;
  m_pAnimViewInfo = view;
  if (gs_pHooks != nullptr) gs_pHooks->registerView(view);
}

void Animated::DestroyAnimViewInfo() {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view == nullptr) return;
  if (gs_pHooks != nullptr) gs_pHooks->unregisterView(view);
  Character_DeInitAnimViewInfo(view);
  for (ChrCntl_AnimViewInfo_s* s = view->next; s != nullptr;) {
    ChrCntl_AnimViewInfo_s* next = s->next;
    ChrCntl_AnimView_DeInitDynamicSkeletonFilter(s, nullptr);
    Character_DeInitAnimViewInfo(s);
    delete s;
    s = next;
  }
  delete view;
  m_pAnimViewInfo = nullptr;
  m_numSecondaryAnimSlots = 0;
  m_secondaryResetOnEnd = 0;
  delete[] m_pSecondaryAnimSpeeds;
  m_pSecondaryAnimSpeeds = nullptr;
  m_animSpeed = 1.0f;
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
    } else {
      AnimStateChanged(nullptr);
      m_animatedFlags &= ~kAttributeAnimPlaying;
    }
  }
}

bool Animated::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId || interfaceId == Base::kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void Animated::HandleEvents(PXD::CMsg& msg) {
  if (PXD::iMsgRunningTick == msg.Id) {
    if ((m_animatedFlags & kUpdatesSuspended) == 0) UpdateAnim(GetFrameTime(), false);
    AnimatedUpdateHavokBinding();
  }
  Entity::HandleEvents(msg);
}

void Animated::LinkTick() {
  if (m_linkPriority != 0) LinkMsg(PXD::iMsgRunningTick, m_linkPriority);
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

bool Animated::IsAnimDone() const {
  return m_pAnimViewInfo == nullptr || ChrCntl_Extensions_AnimEnd(m_pAnimViewInfo);
}

bool Animated::IsAnimating() const {
  return m_pAnimViewInfo != nullptr && m_pAnimViewInfo->animTree != nullptr && !IsAnimDone();
}

bool Animated::StateIdFromName(const char* name, int& out) const {
  return m_pAnimViewInfo != nullptr && Character_StateIdFromName(name, m_pAnimViewInfo, &out) != 0;
}

bool Animated::IsAnimatedLastFrame() const {
  ZpClump* clump = GetClump();
  if (m_pPossessor != nullptr || clump == nullptr || ZpClumpGetNumAtomics(clump) == 0) return true;
  const MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump);
  if (data == nullptr) return true;
  return static_cast<std::uint16_t>(TULM::Mesh::s_FrameCounter - data->uiRenderFrame) < 2;
}

bool Animated::UpdateAnim(float dt, bool force) {
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo;
  if (view == nullptr) return false;
  const int state = GetCurrentState();
  const std::uint32_t now = SimNow();
  if (!force && m_prevStateId != -1 && state == m_prevStateId && now == m_prevUpdateAnim) return false;
  m_prevStateId = state;
  m_prevUpdateAnim = now;

  bool cheap = false;
  if ((m_animatedFlags & kAlwaysEvaluate) == 0 && (s_evalFirst == 0 || (m_animatedFlags & kEvaluatedOnce) != 0))
    cheap = !IsAnimatedLastFrame();
  if (!cheap) m_animatedFlags |= kEvaluatedOnce;
  const std::uint32_t kept = static_cast<std::uint32_t>(view->flags) & ~ChrCntl_AnimViewInfo_s::kOptFlagsMask;
  view->flags = static_cast<std::int32_t>(kept | (cheap ? kOptCheap : 0u));
  float distanceSq = 0.0f;
  const bool known = gs_cameraDistance != nullptr && gs_cameraDistance(*this, distanceSq);
  SetWQTOptFlags(known && distanceSq > kFarDistanceSq, known && distanceSq > kMediumDistanceSq);
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(view, dt);

  if ((m_animatedFlags & kAttributeAnimPlaying) != 0 && IsAnimDone()) {
    m_animatedFlags &= ~kAttributeAnimPlaying;
    AnimStateChanged(nullptr);
  }
  for (int layer = 0; layer < m_numSecondaryAnimSlots && m_secondaryResetOnEnd != 0; ++layer)
    if (layer < 32 && (m_secondaryResetOnEnd & (1u << layer)) != 0 && IsSecondaryAnimDone(layer))
      ResetSecondaryAnimation(layer);
  return true;
}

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

void Animated::AnimatedTick() {
  if ((m_animatedFlags & kUpdatesSuspended) == 0) UpdateAnim(GetFrameTime(), false);
}

void Animated::AnimatedTick(Base& object) {
  void* out = nullptr;
  if (object.QueryInterface(kClassId, out) && out != nullptr) static_cast<Animated*>(out)->AnimatedTick();
}

bool Animated::SetSecondaryAnimSlots(int count) {
  if (m_pAnimViewInfo == nullptr || count < 1 || m_numSecondaryAnimSlots != 0) return false;
  ChrCntl_AnimViewInfo_s* last = m_pAnimViewInfo;
  int made = 0;
  for (; made < count; ++made) {
    auto* view = new (std::nothrow) ChrCntl_AnimViewInfo_s;
    if (view == nullptr) break;
    view->clump = GetClump();
    if (Character_InitAnimViewInfo(view, this, m_pWqtInfo) == 0) {
      Character_DeInitAnimViewInfo(view);
      delete view;
      break;
    }
    ChrCntl_AnimView_InitDynamicSkeletonFilter(view, nullptr);
    view->pEventHandler = this;
    last->next = view;
    last = view;
  }
  m_numSecondaryAnimSlots = made;
  m_pSecondaryAnimSpeeds = made > 0 ? new (std::nothrow) float[static_cast<std::size_t>(made)] : nullptr;
  for (int i = 0; m_pSecondaryAnimSpeeds != nullptr && i < made; ++i) m_pSecondaryAnimSpeeds[i] = 1.0f;
  for (int layer = 0; layer < made; ++layer) ForceResetSecondaryAnimation(layer);
  return made == count;
}

ChrCntl_AnimViewInfo_s* Animated::GetSecondaryAnimViewInfo(int layer) const {
  if (m_pAnimViewInfo == nullptr || layer < 0 || layer >= m_numSecondaryAnimSlots) return nullptr;
  ChrCntl_AnimViewInfo_s* view = m_pAnimViewInfo->next;
  for (int i = 0; i < layer && view != nullptr; ++i) view = view->next;
  return view;
}

// The layer's view transitions as the main view does; the mode and the last
// flag are the runtime's secondary options, which its transition does not
// take yet.
bool Animated::SetSecondaryAnimation(int stateId, int layer, int, bool c, bool d, bool, bool resetOnEnd) {
  ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  if (view == nullptr) return false;
  if (IsPlayingSecondaryAnim(layer)) ResetSecondaryAnimation(layer);
  if (!ChrCntl_Extensions_TransitionToStateById(view, stateId, c, d)) return false;
  if (resetOnEnd && layer < 32) m_secondaryResetOnEnd |= 1u << layer;
  return true;
}

void Animated::ResetSecondaryAnimation(int layer) {
  ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  if (view == nullptr) return;
  view->stateId = -1;
  if (layer < 32) m_secondaryResetOnEnd &= ~(1u << layer);
}

void Animated::ForceResetSecondaryAnimation(int layer) {
  ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  if (view == nullptr) return;
  view->stateId = -1;
  if (layer < 32) m_secondaryResetOnEnd &= ~(1u << layer);
}

bool Animated::IsPlayingSecondaryAnim(int layer) const {
  const ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  return view != nullptr && view->stateId != -1;
}

bool Animated::IsPlayingSecondaryAnim(int stateId, int layer) const {
  const ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  return view != nullptr && KZ::WQT::Character_IsValidStateId(m_pWqtInfo, stateId) &&
         view->stateId == stateId;
}

bool Animated::IsSecondaryAnimDone(int layer) const {
  ChrCntl_AnimViewInfo_s* view = GetSecondaryAnimViewInfo(layer);
  return view != nullptr && ChrCntl_Extensions_AnimEnd(view);
}

float Animated::GetAnimSpeed() const { return m_pAnimViewInfo != nullptr ? m_animSpeed : 1.0f; }

void Animated::SetAnimSpeed(float speed) {
  if (m_pAnimViewInfo != nullptr) m_animSpeed = speed;
}

float Animated::GetSecondaryAnimSpeed(int layer) const {
  return GetSecondaryAnimViewInfo(layer) != nullptr && m_pSecondaryAnimSpeeds != nullptr
             ? m_pSecondaryAnimSpeeds[layer]
             : 1.0f;
}

void Animated::SetSecondaryAnimSpeed(int layer, float speed) {
  if (GetSecondaryAnimViewInfo(layer) != nullptr && m_pSecondaryAnimSpeeds != nullptr)
    m_pSecondaryAnimSpeeds[layer] = speed;
}

bool Animated::ExtractGameMovement(float (&translation)[4], float (&rotation)[4]) const {
  if (m_pAnimViewInfo == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    translation[i] = m_pAnimViewInfo->gameMovement.translation[i];
    rotation[i] = m_pAnimViewInfo->gameMovement.rotation[i];
  }
  return true;
}

bool Animated::ExtractWorldSpaceGameMovement(ZwV3d& translation, ZwMatrix& matrix) const {
  float t[4], q[4];
  if (!ExtractGameMovement(t, q)) return false;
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
    Quat_Multiply(orientation, q, turned);
    Quat_ToMatrix34(turned, m);
    _zwMatrixSetIdentity(&matrix);
    matrix.right = {m[0][0], m[0][1], m[0][2]};
    matrix.up = {m[1][0], m[1][1], m[1][2]};
    matrix.at = {m[2][0], m[2][1], m[2][2]};
    ZwMatrix normalised;
    ZwMatrixOrthoNormalize(&normalised, &matrix);
    matrix = normalised;
  }
  matrix.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  ZwMatrixUpdate(&matrix);
  translation = ZwV3d{t[0] * matrix.right.x + t[1] * matrix.up.x + t[2] * matrix.at.x,
                      t[0] * matrix.right.y + t[1] * matrix.up.y + t[2] * matrix.at.y,
                      t[0] * matrix.right.z + t[1] * matrix.up.z + t[2] * matrix.at.z};
  return true;
}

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

void Animated::GetRootToBoneMatrix(BoneInfo bone, ZwMatrix& out) const {
  _zwMatrixSetIdentity(&out);
  if ((bone.m_word & BoneInfo::kRoot) != 0 || m_pAnimViewInfo == nullptr) return;
  const int index = static_cast<int>(bone.m_word & kIndexMask);
  if ((bone.m_word & kLocatorBit) != 0) {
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
  GetRootToBoneMatrix(bone, local);
  if (frame == nullptr) {
    out = local;
    return;
  }
  ZwMatrixMultiply(&out, &local, frame);
}

bool Animated::GetLocalBonePos(ZwV3d& out, BoneInfo bone) const {
  out = ZwV3d{0.0f, 0.0f, 0.0f};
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
  // The tag's name hash: a locator's or a bone's, which the view names.
  const std::uint32_t hash = context & kIndexMask;
  if (size >= 9) std::snprintf(buffer, size, "%x", hash);
}

bool Animated::GetFirstBindTag(std::uint32_t& tag, std::uint32_t& context) const {
  context = 0;
  return GetNextBindTag(tag, context);
}

// Without locators or a skeleton in the view there is nothing to visit: the
// iteration is at its end at once.
bool Animated::GetNextBindTag(std::uint32_t& tag, std::uint32_t& context) const {
  const ChrCntl_Skeleton_s* skeleton =
      m_pAnimViewInfo != nullptr ? ChrCntl_AnimView_GetCurrentSkeleton(m_pAnimViewInfo) : nullptr;
  if (skeleton != nullptr && (context & BoneInfo::kRoot) == 0) {
    const std::int32_t next = context == 0 ? 0 : static_cast<std::int32_t>(context & kIndexMask) + 1;
    if (next < skeleton->numBones) {
      context = static_cast<std::uint32_t>(next) & kIndexMask;
      // Bones are named by the skeleton's lookup table, in its order.
      const ChrCntl_IndexLookupEntry_s* names = skeleton->boneIndexLookupTable.get();
      tag = names != nullptr ? std::uint32_t{names[next].resourceID[0]} : 0u;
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

void Animated::AttachHierarchy(ZpClump* clump) {
  delete[] m_pMatrices;
  m_pMatrices = nullptr;
  m_uMatrixCount = 0;
  ZpHAnimHierarchy* hierarchy = clump != nullptr ? PXD::FindHAnimHierarchy(clump) : nullptr;
  if (hierarchy == nullptr) return;
  std::int32_t largest = -1;
  for (std::int32_t i = 0; i < hierarchy->numNodes; ++i)
    if (hierarchy->pNodeInfo != nullptr && hierarchy->pNodeInfo[i].nodeIndex > largest) largest = hierarchy->pNodeInfo[i].nodeIndex;
  const std::int32_t count = largest + 1 > hierarchy->numNodes ? largest + 1 : hierarchy->numNodes;
  if (count <= 0) return;
  m_pMatrices = new (std::nothrow) ZwMatrix[static_cast<std::size_t>(count)];
  if (m_pMatrices == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) _zwMatrixSetIdentity(&m_pMatrices[i]);
  m_uMatrixCount = static_cast<std::uint16_t>(count);
  if (m_pAnimViewInfo != nullptr) Character_UpdateAnimViewInfoHierarchy(m_pAnimViewInfo, clump);
}

void Animated::SetSkeleton(const char* name) {
  if (m_pWqtInfo != nullptr && m_pAnimViewInfo != nullptr && name != nullptr)
    ChrCntl_AnimView_SetCurrentSkeleton(m_pAnimViewInfo, name);
}

void Animated::OnCreate(ZpClump* instance) {
  ZpHAnimHierarchy* h = instance != nullptr ? PXD::FindHAnimHierarchy(instance) : nullptr;
  if (h == nullptr || m_pMatrices == nullptr) return;
  if ((h->flags & zpHANIMHIERARCHYNOMATRICES) == 0 && h->pMatrixArrayUnaligned != nullptr)
    ZwEngineInstance->memoryFunctions.zwfree(h->pMatrixArrayUnaligned);
  h->pMatrixArrayUnaligned = nullptr;
  h->pMatrixArray = m_pMatrices;
  h->flags = (h->flags | 0x1000 | 0x2000 | 0x4000) & ~zpHANIMHIERARCHYNOMATRICES;
  if (h->parentFrame != nullptr) ZwFrameUpdateObjects(h->parentFrame);
  PXD::AttachHAnimHierarchy(instance, h);
}

void Animated::OnDestroy(ZpClump* instance) {
  ZpHAnimHierarchy* h = instance != nullptr ? PXD::FindHAnimHierarchy(instance) : nullptr;
  if (h == nullptr || h->pMatrixArray != m_pMatrices) return;
  h->pMatrixArray = nullptr;
  h->flags |= zpHANIMHIERARCHYNOMATRICES;
}

const ZwMatrix* Animated::GetAttachPoint(const char* name) const {
  if (m_pMatrices == nullptr || m_pAnimViewInfo == nullptr || name == nullptr) return nullptr;
  const int bone = ChrCntl_Extensions_BoneIndexFromName(m_pAnimViewInfo, name);
  if (bone < 0 || bone >= m_uMatrixCount) return nullptr;
  return &m_pMatrices[bone];
}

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

void Animated::DisableCollisionBinding() {
  m_animatedFlags |= kBindingRemoved;
  if (m_collisionBinding != nullptr) m_collisionBinding->RemoveFromWorld();
}

void Animated::AnimatedUpdateHavokBinding() {
  if ((m_animatedFlags & kBindingRemoved) != 0 || m_collisionBinding == nullptr) return;
  if (m_collisionBinding->IsInitialized()) {
    m_collisionBinding->Update();
  } else {
    m_collisionBinding->Init();
  }
}

// ---------------------------------------------------------------------------
// Event sounds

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
  m_hWQTSounds[smallest] = handle;
}

void Animated::AudioScriptStatusCallback(std::uint32_t handle, int reason) {
  if (reason != 0 || handle == 0) return;
  for (std::uint32_t& slot : m_hWQTSounds)
    if (slot == handle) slot = 0;
}

}  // namespace TULM::Framework
