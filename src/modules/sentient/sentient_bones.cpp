// The sentient's named bones and its bone modifiers: the per-frame spine,
// neck and jaw update and the registration with the animation library.
#include <cmath>

#include "modules/sentient/sentient.h"
#include "modules/sentient/sentient_bone_names.h"
#include "platform/debug/debug_channel.h"
#include "foundation/work_split.h"

namespace TULM::Modules {

namespace {

// Library composition modes of the modifiers.
constexpr int kModeSpine = 5;
constexpr int kModeNeck = 13;
constexpr int kModeFace = 9;


// Pairs a Sentient member with the skeleton name that fills it, so InitializeBones can run one
// loop over the table below.
struct NamedBone {
  Framework::BoneInfo Sentient::*member;
  const char* name;
};
constexpr NamedBone kNamedBones[] = {
    {&Sentient::m_rightFootBoneInfo, "JO_ankle_R"},      {&Sentient::m_leftFootBoneInfo, "JO_ankle_L"},
    {&Sentient::m_neckBoneInfo, "JO_neck"},              {&Sentient::m_pelvisBoneInfo, "JO_pelvis"},
    {&Sentient::m_lumbarBoneInfo, "JO_lumbar"},          {&Sentient::m_thoracicBoneInfo, "JO_thoracic"},
    {&Sentient::m_grabberBoneInfo, "JO_grabber"},        {&Sentient::m_grabFrontLocatorInfo, "BP_grabPoint_F"},
    {&Sentient::m_grabBackLocatorInfo, "BP_grabPoint_K"}, {&Sentient::m_leftShoulderInfo, "JO_shoulder_L"},
    {&Sentient::m_rightShoulderInfo, "JO_shoulder_R"},   {&Sentient::m_leftKneeInfo, "JO_knee_L"},
    {&Sentient::m_rightKneeInfo, "JO_knee_R"},           {&Sentient::m_leftWeaponInfo, "JO_weapon_L"},
    {&Sentient::m_rightWeaponInfo, "JO_weapon_R"},       {&Sentient::m_rightEyeBoneInfo, "JO_eye_R"},
    {&Sentient::m_leftEyeBoneInfo, "JO_eye_L"},
};

// The modifiers after the spine, in registration order: the bone, the
// mode and whether it registers without its bone being checked.
struct FaceBone {
  BoneMod_Transform BoneMods::*mod;
  const char* bone;
  int mode;
};
// The order matters: the eyes stay in the first two rows because kNumAlwaysRegistered counts from
// the front.
constexpr FaceBone kFaceBones[] = {
    {&BoneMods::m_lEyeMod, "JO_eye_L", kModeSpine},          {&BoneMods::m_rEyeMod, "JO_eye_R", kModeSpine},
    {&BoneMods::m_lUprEyelidMod, "JO_levatPalp_L", kModeFace}, {&BoneMods::m_rUprEyelidMod, "JO_levatPalp_R", kModeFace},
    {&BoneMods::m_lCorrugatorMod, "JO_corrugator_L", kModeFace}, {&BoneMods::m_rCorrugatorMod, "JO_corrugator_R", kModeFace},
    {&BoneMods::m_lFrontalisMod, "JO_frontalis_L", kModeFace}, {&BoneMods::m_rFrontalisMod, "JO_frontalis_R", kModeFace},
    {&BoneMods::m_lMouthMod, "JO_orbOris_CL", kModeFace},     {&BoneMods::m_rMouthMod, "JO_orbOris_CR", kModeFace},
    {&BoneMods::m_lLwrEyelidMod, "JO_orbOculi_L", kModeFace}, {&BoneMods::m_rLwrEyelidMod, "JO_orbOculi_R", kModeFace},
    {&BoneMods::m_mandibleMod, "JO_mandible", kModeSpine},
};
constexpr int kNumAlwaysRegistered = 2;  // the eyes

// Keeps the low 30 bits of the word and drops the top two, so 0x80000005 gives index 5.
int BoneIndex(Framework::BoneInfo bone) { return static_cast<int>(bone.m_word & 0x3FFFFFFF); }

}  // namespace

// A failed lookup writes kNoBone, so a member does not keep a bone from an earlier model.
void Sentient::InitializeBones() {
  for (const NamedBone& b : kNamedBones) {
    Framework::BoneInfo& info = this->*b.member;
    if (!GetBoneInfo(b.name, info)) info.m_word = kNoBone;
  }
  Framework::BoneInfo found;
  if (GetBoneInfo("JO_ankle_R", found)) m_characterFlags.mFlags |= kCharRightFoot;
  if (GetBoneInfo("JO_ankle_L", found)) m_characterFlags.mFlags |= kCharLeftFoot;
}

void Sentient::InitializeBoneMods() {
  BoneMods& mods = m_pBoneMods;
  mods.m_bbInfo = BackBenderInfo{};
  // Every mask bit starts set. Of these, UnregisterProceduralAttitude clears kProceduralFace and
  // RegisterProceduralAttitude sets it again.
  mods.m_htInfo.m_flags_mask = 0xFFFFFFFF;
  ResetHeadTrackingBones();
  mods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
  mods.m_htInfo.m_lookAt = ZwV3d{0.0f, 0.0f, 0.0f};
  mods.m_tbInfo.m_activeVert = mods.m_tbInfo.m_activeHor = 0;
  mods.m_tbInfo.m_curVertBendAngle = mods.m_tbInfo.m_curHorBendAngle = 0.0f;
  mods.SetIdentity();
  // This comes before the bone lookups so that the early return below leaves nothing registered,
  // and so that the count starts from zero for the registrations that follow.
  UnregisterBoneMods();
  Framework::BoneInfo lumbar, thoracic, neck;
  // All three spine bones are required. If one is missing, the eye and face modifiers are not
  // registered either.
  if (!GetBoneInfo(BoneNames::kLumbar, lumbar) || !GetBoneInfo(BoneNames::kThoracic, thoracic) ||
      !GetBoneInfo(BoneNames::kNeck, neck)) {
    ReportChannel().Print("Sentient %08x: no spine bones, no bone modifiers\n", GetUID());
    return;
  }
  // Only successful registrations are counted, and UnregisterBoneMods does nothing while the count
  // is zero.
  const auto add = [&](BoneMod_Transform* mod, Framework::BoneInfo bone, int mode) {
    if (BoneModRegister(mod, BoneIndex(bone), mode)) ++m_numBoneModsRegistered;
  };
  add(&mods.m_lumbarMod, lumbar, kModeSpine);
  add(&mods.m_thoracicMod, thoracic, kModeSpine);
  add(&mods.m_neckMod, neck, kModeNeck);
  int i = 0;
  for (const FaceBone& f : kFaceBones) {
    Framework::BoneInfo bone;
    const bool exists = GetBoneInfo(f.bone, bone);
    // Rows 0 and 1 pass even when the lookup fails. From row 2 on, a missing bone skips its
    // modifier, and `i` still advances because it is the row number.
    if (exists || i < kNumAlwaysRegistered) add(&(mods.*f.mod), bone, f.mode);
    ++i;
  }
  ReportChannel().Print("Sentient %08x: %d bone modifiers registered\n", GetUID(), m_numBoneModsRegistered);
}

void Sentient::UnregisterBoneMods() {
  if (m_numBoneModsRegistered == 0) return;
  // The count does not tell which modifiers were accepted, so every slot is unregistered.
  for (int i = 0; i < BoneMods::kNumModifiers; ++i) BoneModUnregister(m_pBoneMods.Modifier(i));
  m_numBoneModsRegistered = 0;
}

// Has to be called again after the kProceduralFace mask bit changes, since the enable state is
// only pushed to the library here.
void Sentient::SetHeadTrackingBoneModsEnable() {
  const bool on = m_pBoneMods.m_htInfo.IsEffective(HeadTrackInfo::kProceduralFace);
  for (int i = 0; i < BoneMods::kNumFaceModifiers; ++i) BoneModSetEnable(m_pBoneMods.FaceModifier(i), on);
}

// Restarts the syllable and word counts and the timer from zero, also when the jaw is already
// flapping. UpdateBoneMods advances the jaw only while m_jawFlapEnabled is set.
void Sentient::EnableJawFlapping(JawFlapType type) {
  JawFlapInfo& jaw = m_pBoneMods.m_jfInfo;
  jaw.m_jawFlapType = type;
  jaw.m_numSyllables = jaw.m_numWords = 0;
  jaw.m_period = jaw.m_amplitude = jaw.m_jawTimer = 0.0f;
  jaw.m_jawFlapEnabled = 1;
  BoneModSetEnable(&m_pBoneMods.m_mandibleMod, true);
  ReportChannel().Print("Sentient %08x: jaw flapping\n", GetUID());
}

void Sentient::DisableJawFlapping() {
  JawFlapInfo& jaw = m_pBoneMods.m_jfInfo;
  if (jaw.m_jawFlapEnabled != 0) ReportChannel().Print("Sentient %08x: jaw still\n", GetUID());
  jaw.m_jawFlapEnabled = 0;
  // (0, 0, 0, 1) is the identity quaternion, so no jaw rotation is left over from the last flap.
  jaw.m_mandibleQuat[0] = jaw.m_mandibleQuat[1] = jaw.m_mandibleQuat[2] = 0.0f;
  jaw.m_mandibleQuat[3] = 1.0f;
  BoneModSetEnable(&m_pBoneMods.m_mandibleMod, false);
}

// True means only that a target is set. `*pos` is written just when that target is a Sentient, so
// the caller must initialise it.
bool Sentient::GetTargetCenter(ZwV3d* pos) const {
  if (m_EOITarget == nullptr) return false;
  void* out = nullptr;
  if (m_EOITarget->QueryInterface(kInterfaceId, out) && out != nullptr) *pos = static_cast<Sentient*>(out)->m_LumbarPos;
  return true;
}

void Sentient::UpdateTargetBender(float frameTime) {
  ZwV3d center{0.0f, 0.0f, 0.0f};
  const bool hasTarget = GetTargetCenter(&center);
  const float dir[3] = {center.x - m_LumbarPos.x, center.y - m_LumbarPos.y, center.z - m_LumbarPos.z};
  // The heading reference is the right weapon bone if there is one, else the entity's own at axis,
  // else +z.
  ZwV3d reference{0.0f, 0.0f, 1.0f};
  if (HasBone(m_rightWeaponInfo)) {
    ZwMatrix bone;
    GetWorldToBoneMatrix(m_rightWeaponInfo, bone);
    reference = bone.at;
  } else if (const ZwMatrix* matrix = GetMatrix()) {
    reference = matrix->at;
  }
  // The heading is measured from +z towards +x: a reference of (0, 0, 1) gives 0 and (1, 0, 0)
  // gives about 1.571.
  m_pBoneMods.m_tbInfo.Update(frameTime, hasTarget, dir, std::atan2(reference.x, reference.z),
                              m_pBoneMods.m_bbInfo.m_lumbarHeading);
}

void Sentient::UpdateBackBender(float frameTime) {
  // The back bender's own result decides whether the thoracic modifier is enabled this frame.
  BoneModSetEnable(&m_pBoneMods.m_thoracicMod, m_pBoneMods.m_bbInfo.Update(frameTime));
}

void Sentient::UpdateBoneMods(float frameTime) {
  const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::BoneMods);
  // The updates run before FinalizeBoneMods, which works on what they leave behind, and FixNans
  // comes last so that it also sees the values written by the final step.
  UpdateTargetBender(frameTime);
  UpdateBackBender(frameTime);
  if (!m_pBoneMods.m_htInfo.IsEffective(HeadTrackInfo::kSuspended)) UpdateHeadTracking(frameTime);
  if (m_pBoneMods.m_jfInfo.m_jawFlapEnabled != 0) m_pBoneMods.m_jfInfo.Update(frameTime);
  FinalizeBoneMods(frameTime);
  m_pBoneMods.FixNans();
}

void Sentient::FinalizeBoneMods(float frameTime) {
  m_pBoneMods.Finalize();
  const HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  // The attitude runs after Finalize and needs all three: an Attitude object, the character flag
  // and effective head tracking. `face` is read once so that Update and ApplyToSentient agree on
  // it.
  if (m_pAttitude != nullptr && (m_characterFlags.mFlags & kCharProceduralAttitude) != 0 &&
      ht.IsEffective(HeadTrackInfo::kActive)) {
    const bool face = ht.IsEffective(HeadTrackInfo::kProceduralFace);
    m_pAttitude->SetInputs(this);
    m_pAttitude->Update(frameTime, face);
    m_pAttitude->ApplyToSentient(this, face);
  }
}

void Sentient::RegisterProceduralAttitude() {
  // Registering again keeps the existing Attitude with its state and only refreshes the id and
  // flags.
  if (m_pAttitude == nullptr) m_pAttitude = new Attitude;
  m_pAttitude->m_reportId = GetUID();
  m_characterFlags.mFlags |= kCharProceduralAttitude;
  m_pBoneMods.m_htInfo.m_flags_mask |= HeadTrackInfo::kProceduralFace;
  SetHeadTrackingBoneModsEnable();
}

void Sentient::UnregisterProceduralAttitude() {
  delete m_pAttitude;
  // FinalizeBoneMods and SetAttitude test this pointer, so it must be null once the object is
  // deleted.
  m_pAttitude = nullptr;
  m_characterFlags.mFlags &= ~kCharProceduralAttitude;
  m_pBoneMods.m_htInfo.m_flags_mask &= ~HeadTrackInfo::kProceduralFace;
  SetHeadTrackingBoneModsEnable();
}

void Sentient::SetAttitude(AttitudeType type) {
  if (m_pAttitude != nullptr) m_pAttitude->SetAttitude(type, nullptr, true);
}

void Sentient::GetHeadTrackPosFromSentient(const Sentient* pSentient, ZwV3d* pos) const {
  ZwV3d right, left;
  pSentient->GetWorldBonePos(right, m_rightEyeBoneInfo);
  pSentient->GetWorldBonePos(left, m_leftEyeBoneInfo);
  *pos = ZwV3d{0.5f * (right.x + left.x), 0.5f * (right.y + left.y), 0.5f * (right.z + left.z)};
}

// Falls back to the entity position when the bone is absent or has no world position, so
// m_LumbarPos stays usable for this sentient's target bender and for others that aim at it.
void Sentient::UpdateLumbarPos() {
  if (!HasBone(m_lumbarBoneInfo) || !GetWorldBonePos(m_LumbarPos, m_lumbarBoneInfo))
    m_LumbarPos = GetPosition();
}

}  // namespace TULM::Modules
