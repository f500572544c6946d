// A sentient on its own skeleton: a character described and written by the
// animation writers, played by the sentient's view over a model hierarchy.
// Its bone modifiers, registered and updated by the sentient, show in the
// bone matrices that the animation layer builds: the back bend and the
// target bend in the spine, the jaw in the chin, the face translations, and
// nothing at all on a skeleton without its spine. Its walk's root motion
// becomes proxy velocity pressed onto a downhill slope.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_fixture.h"
#include "animation/chr_cntl.h"
#include "character_test_support.h"
#include "engine/core/clump.h"
#include "engine/core/hanim.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/sentient.h"
#include "support/channel_reports.h"
#include "writers/animation_description.h"

namespace {

using TULM::Framework::Animated;
using TULM::Framework::BoneInfo;
using TULM::Modules::Sentient;
namespace W = quillmoor::writers;

constexpr float kPi = 3.14159265f;

// A standing person: the spine, the head with its jaw and a chin below it,
// the eyes, and the ten face bones of the face modifiers. The idle motion
// holds every bone at rest.
const std::string kSpine = R"(
  bone "root"
  bone "JO_pelvis"       parent "root"        at 0 1 0
  bone "JO_lumbar"       parent "JO_pelvis"   at 0 0.1 0
  bone "JO_thoracic"     parent "JO_lumbar"   at 0 0.25 0
  bone "JO_neck"         parent "JO_thoracic" at 0 0.2 0
)";
const std::string kHead = R"(
  bone "JO_head"         parent "JO_neck"     at 0 0.1 0
  bone "JO_mandible"     parent "JO_head"     at 0 0.02 0.06
  bone "JO_chin"         parent "JO_mandible" at 0 -0.04 0.04
  bone "JO_eye_R"        parent "JO_head"     at -0.03 0.08 0.08
  bone "JO_eye_L"        parent "JO_head"     at 0.03 0.08 0.08
  bone "JO_levatPalp_L"  parent "JO_head"     at 0.03 0.09 0.08
  bone "JO_levatPalp_R"  parent "JO_head"     at -0.03 0.09 0.08
  bone "JO_corrugator_L" parent "JO_head"     at 0.02 0.11 0.09
  bone "JO_corrugator_R" parent "JO_head"     at -0.02 0.11 0.09
  bone "JO_frontalis_L"  parent "JO_head"     at 0.03 0.13 0.08
  bone "JO_frontalis_R"  parent "JO_head"     at -0.03 0.13 0.08
  bone "JO_orbOris_CL"   parent "JO_head"     at 0.025 0.0 0.08
  bone "JO_orbOris_CR"   parent "JO_head"     at -0.025 0.0 0.08
  bone "JO_orbOculi_L"   parent "JO_head"     at 0.03 0.07 0.08
  bone "JO_orbOculi_R"   parent "JO_head"     at -0.03 0.07 0.08
)";
// The idle, and a walk whose root moves the character 1.8 forward a loop
// (its tree advances the motion at its frame rate).
// The four limbs' ends of the animation box (with the right eye the fifth).
const std::string kLimbs = R"(
  bone "JO_wrist_R"      parent "JO_thoracic" at -0.5 0 0
  bone "JO_wrist_L"      parent "JO_thoracic" at 0.5 0 0
  bone "JO_ankle_R"      parent "JO_pelvis"   at -0.1 -0.9 0
  bone "JO_ankle_L"      parent "JO_pelvis"   at 0.1 -0.9 0
)";

std::string Describe(const std::string& bones) {
  return "character {C4A2B0E5-0000-0000-0000-000000000001}\nskeleton \"person\"\n" + bones +
         "end\nfilter 0 \"root\"\nmotion \"idle\" 30 uncompressed filter 0 loop\nend\n"
         "tree \"idle\"\n  motion \"idle\"\nend\n"
         "motion \"walk\" 30 uncompressed filter 0 loop movement 0x14\n"
         "  key \"root\" 0 0 0 0 0 0 0\n  key \"root\" 29 0 0 0 0 0 1.8\nend\n"
         "tree \"walk\"\n  event_check\n    frame_rate 1 loops\n      sequence\n        motion \"walk\"\n"
         "      end\n    end\n  end\nend\n";
}

class Person : public Sentient {
 public:
  explicit Person(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  void InitStateMachine() override {}
};

// The loaded character the data hooks answer.
ChrCntl_ChrInfo_s*& Loaded() {
  static ChrCntl_ChrInfo_s* character = nullptr;
  return character;
}
const Animated::DataHooks kHooks = {
    [](const TULM::Common::guid128_t*) { return Loaded(); },
    [](ChrCntl_AnimViewInfo_s*) {},
    [](ChrCntl_AnimViewInfo_s*) {},
};

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
// The angle between two directions.
float Between(const ZwV3d& a, const ZwV3d& b) {
  const float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (Length(a) * Length(b));
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
}
// The rotation angle of a unit quaternion.
float AngleOf(const float* q) { return 2.0f * std::atan2(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), q[3]); }

class SkeletonMods : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.Start([] { return ZpHAnimPluginAttach(); }));
    msgtest::OpenRegistry();
    Animated::SetDataHooks(&kHooks);
    ChrCntl_AnimFrame_CreateBlendStack(12, Heap());
    reports = std::make_unique<qmtest::ChannelReports>(Sentient::ReportChannel());
  }
  void TearDown() override {
    if (person != nullptr) person->SetClump(nullptr);
    person.reset();
    if (clump != nullptr) ZpClumpDestroy(clump);
    if (bank != nullptr) Character_DetachMotionBank(bank->Header(), Loaded());
    bank.reset();
    if (Loaded() != nullptr) KZ::WQT::Character_DeInit(Loaded(), Heap());
    Loaded() = nullptr;
    character.reset();
    ChrCntl_AnimFrame_DestroyBlendStack();
    Animated::SetDataHooks(nullptr);
    reports.reset();
    engine.Stop();
  }

  // The character written from its description and a person playing its
  // idle over a model whose hierarchy has one node per bone, named by hash,
  // its bones and modifiers set up as at post-spawn.
  void Build(const std::string& bones) {
    std::string error;
    ASSERT_TRUE(W::ParseAnimationDescription(Describe(bones), &desc, &error)) << error;
    character = anim_test::LoadCharacter(desc.character);
    Loaded() = reinterpret_cast<ChrCntl_ChrInfo_s*>(character->data);
    KZ::WQT::Character_Init(Loaded(), Heap());
    bank = anim_test::LoadBank(desc.bank);
    Character_AttachMotionBank(bank->Header(), Loaded());

    person = Skinned(clump);
    ASSERT_NE(person, nullptr);
    person->InitializeBones();
    person->InitializeBoneMods();
    int idle = -1;
    ASSERT_TRUE(person->StateIdFromName("idle", idle));
    ASSERT_TRUE(person->SetAnimation(idle, false, false));
    Evaluate();
    rest = Positions();
  }

  // A person of the loaded character over a model of its own, whose
  // hierarchy has one node per bone, named by hash; null when it fails.
  std::unique_ptr<Person> Skinned(ZpClump*& model) {
    W::ChunkedPacketWriter w("Person");
    w.Section("Animated");
    w.Guid(1, desc.character.nameID);
    const PXD::CAttributePacket& packet = engine.Bind(w.Finish());
    auto made = std::make_unique<Person>(packet);
    made->HandleAttributes(packet);
    made->m_health = 100.0f;
    std::vector<std::int32_t> ids;
    for (const W::BoneContents& b : desc.character.skeletons[0].bones)
      ids.push_back(static_cast<std::int32_t>(TULM::Common::HashString_SDBM(b.name.c_str())));
    model = ZpClumpCreate();
    ZpClumpSetFrame(model, ZwFrameCreate());
    ZpHAnimHierarchy* hierarchy = ZpHAnimHierarchyCreate(static_cast<std::int32_t>(ids.size()), nullptr, ids.data(),
                                                         zpHANIMHIERARCHYNOINTERPOLATOR, 32);
    if (made->GetAnimViewInfo() == nullptr || hierarchy == nullptr) return nullptr;
    ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(model), hierarchy);
    made->AttachHierarchy(model);
    if (!made->SetClump(model)) return nullptr;
    return made;
  }

  // The view advanced and its matrices built with the modifiers as they are.
  void Evaluate() { ASSERT_TRUE(person->UpdateAnim(1.0f / 30.0f, true)); }
  // One frame of the modifiers, then the matrices.
  void Frame(float dt) {
    person->UpdateBoneMods(dt);
    person->UpdateLumbarPos();
    Evaluate();
  }

  ZwV3d Pos(const char* bone) const {
    BoneInfo info;
    EXPECT_TRUE(person->GetBoneInfo(bone, info)) << bone;
    ZwMatrix m;
    person->GetRootToBoneMatrix(info, m);
    return m.pos;
  }
  std::vector<ZwV3d> Positions() const {
    std::vector<ZwV3d> out;
    for (const W::BoneContents& b : desc.character.skeletons[0].bones) out.push_back(Pos(b.name.c_str()));
    return out;
  }
  ZwV3d Rest(const char* bone) const {
    const auto& bones = desc.character.skeletons[0].bones;
    for (std::size_t i = 0; i < bones.size(); ++i)
      if (bones[i].name == bone) return rest[i];
    ADD_FAILURE() << bone;
    return ZwV3d{0.0f, 0.0f, 0.0f};
  }
  void ExpectNear(const ZwV3d& a, const ZwV3d& b, const char* what) const {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }
  // How far the spine above the lumbar has turned from upright: the
  // thoracic, neck and head offsets' angles from their rest directions.
  struct Spine {
    float thoracic, neck, head;
  };
  Spine Bend() const {
    return {Between(Sub(Pos("JO_thoracic"), Pos("JO_lumbar")), Sub(Rest("JO_thoracic"), Rest("JO_lumbar"))),
            Between(Sub(Pos("JO_neck"), Pos("JO_thoracic")), Sub(Rest("JO_neck"), Rest("JO_thoracic"))),
            Between(Sub(Pos("JO_head"), Pos("JO_neck")), Sub(Rest("JO_head"), Rest("JO_neck")))};
  }

  chartest::EngineUp engine;
  std::unique_ptr<qmtest::ChannelReports> reports;
  W::AnimationDescription desc;
  std::unique_ptr<anim_test::Blob> character;
  std::unique_ptr<anim_test::LoadedBank> bank;
  std::unique_ptr<Person> person;
  ZpClump* clump = nullptr;
  std::vector<ZwV3d> rest;
};

TEST_F(SkeletonMods, SixteenRegisterAndAtIdentityTheRestPoseStands) {
  Build(kSpine + kHead);
  EXPECT_EQ(person->GetNumRegisteredBoneMods(), 16);
  EXPECT_EQ(person->GetAnimViewInfo()->numBoneMods, 16);
  EXPECT_NE(reports->text.find("16 bone modifiers registered"), std::string::npos);
  ExpectNear(Rest("JO_chin"), ZwV3d{0.0f, 1.63f, 0.10f}, "the chin at rest");
  // Identity modifiers leave every bone where the motion puts it.
  Frame(1.0f / 30.0f);
  const std::vector<ZwV3d> now = Positions();
  for (std::size_t i = 0; i < now.size(); ++i) ExpectNear(now[i], rest[i], desc.character.skeletons[0].bones[i].name.c_str());
  ExpectNear(person->m_LumbarPos, Rest("JO_lumbar"), "the lumbar position follows its bone");
}

TEST_F(SkeletonMods, TheBackBendRisesToItsLargestAngleAndReturns) {
  Build(kSpine + kHead);
  // Pitch only: half the bend at the lumbar, a quarter each at the thoracic
  // and the neck, adding up along the spine.
  struct Case {
    float dt;  // since the last row
    float bend;
  };
  const Case cases[] = {{0.3f, 0.8f}, {0.35f, 0.2f}, {0.35f, 0.0f}};
  person->StartBackBend(0.0f, 0.8f, 1.0f);
  for (const Case& c : cases) {
    Frame(c.dt);
    const Spine s = Bend();
    EXPECT_NEAR(s.thoracic, 0.5f * c.bend, 1e-3f) << c.bend;
    EXPECT_NEAR(s.neck, 0.75f * c.bend, 1e-3f) << c.bend;
    EXPECT_NEAR(s.head, c.bend, 1e-3f) << c.bend;
    // Heading 0 bends in the character's forward plane.
    EXPECT_NEAR(Pos("JO_head").x, 0.0f, 1e-4f) << c.bend;
    ExpectNear(Pos("JO_lumbar"), Rest("JO_lumbar"), "the lumbar bone itself stays");
  }
  // A heading a quarter turn round bends across the other plane.
  person->StartBackBend(kPi / 2.0f, 0.8f, 1.0f);
  Frame(0.3f);
  EXPECT_NEAR(Bend().head, 0.8f, 1e-3f);
  EXPECT_NEAR(Pos("JO_head").z, Rest("JO_head").z, 1e-4f);
  EXPECT_GT(std::fabs(Pos("JO_head").x), 0.1f);
}

TEST_F(SkeletonMods, TheTargetBendTurnsTheSpineTowardsTheTargetWithinItsLimits) {
  Build(kSpine + kHead);
  auto target = std::make_unique<Person>(engine.Bind(W::ChunkedPacketWriter("Person").Finish()));
  person->m_EOITarget = target.get();
  person->UpdateLumbarPos();
  // Far above and ahead: the vertical bend stops at pi/6.
  target->m_LumbarPos = ZwV3d{person->m_LumbarPos.x, person->m_LumbarPos.y + 50.0f, person->m_LumbarPos.z + 1.0f};
  person->StartVertTargetBend();
  Frame(0.1f);
  EXPECT_NEAR(Bend().thoracic, kPi / 20.0f, 1e-3f) << "a quarter turn a second";
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_NEAR(Bend().thoracic, kPi / 6.0f, 1e-3f);
  EXPECT_NEAR(Bend().head, kPi / 6.0f, 1e-3f) << "only the lumbar turns";
  person->EndVertTargetBend();
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_NEAR(Bend().thoracic, 0.0f, 1e-3f) << "back upright once inactive";

  // Far to one side: the spine turns about the vertical, at most pi/4; the
  // eyes show it.
  target->m_LumbarPos = ZwV3d{person->m_LumbarPos.x + 50.0f, person->m_LumbarPos.y, person->m_LumbarPos.z + 1.0f};
  person->StartHorTargetBend();
  person->ResetHorTargetBend();
  Frame(0.01f);
  const auto turned = [&] {
    const ZwV3d eye = Sub(Pos("JO_eye_R"), Pos("JO_lumbar")), was = Sub(Rest("JO_eye_R"), Rest("JO_lumbar"));
    return Between(ZwV3d{eye.x, 0.0f, eye.z}, ZwV3d{was.x, 0.0f, was.z});
  };
  EXPECT_NEAR(turned(), kPi / 4.0f, 1e-3f) << "a reset jumps to the (limited) target at once";
  EXPECT_NEAR(Pos("JO_eye_R").y, Rest("JO_eye_R").y, 1e-4f);
  // The target lost: upright at once.
  person->m_EOITarget = nullptr;
  Frame(0.01f);
  EXPECT_NEAR(turned(), 0.0f, 1e-3f);
}

TEST_F(SkeletonMods, TheJawMovesTheChinWhileSpeakingAndTheFaceModifiersTranslate) {
  Build(kSpine + kHead);
  const ZwV3d restOffset = Sub(Rest("JO_chin"), Rest("JO_mandible"));
  person->EnableJawFlapping(TULM::Modules::e_jawFlapType_Scream);
  float largest = 0.0f;
  for (int i = 0; i < 30; ++i) {
    Frame(1.0f / 30.0f);
    const float angle = AngleOf(person->m_pBoneMods.m_jfInfo.m_mandibleQuat);
    EXPECT_NEAR(Between(Sub(Pos("JO_chin"), Pos("JO_mandible")), restOffset), angle, 1e-3f) << i;
    ExpectNear(Pos("JO_mandible"), Rest("JO_mandible"), "the jaw turns about its own bone");
    largest = std::fmax(largest, angle);
  }
  EXPECT_GT(largest, 3.0f * 0.017453292f);
  EXPECT_LE(largest, 7.0f * 0.017453292f + 1e-4f);
  person->DisableJawFlapping();
  Frame(1.0f / 30.0f);
  ExpectNear(Pos("JO_chin"), Rest("JO_chin"), "closed again");

  // A mouth corner moves by its modifier's translation while the face
  // modifiers are on; the procedural face (not registered) turns them off.
  person->m_pBoneMods.m_lMouthMod.translation[0] = 0.01f;
  Frame(1.0f / 30.0f);
  ExpectNear(Sub(Pos("JO_orbOris_CL"), Rest("JO_orbOris_CL")), ZwV3d{0.01f, 0.0f, 0.0f}, "the mouth corner");
  person->SetHeadTrackingBoneModsEnable();
  Frame(1.0f / 30.0f);
  ExpectNear(Pos("JO_orbOris_CL"), Rest("JO_orbOris_CL"), "face modifiers off");
}

TEST_F(SkeletonMods, TheDeadKeepTheirLastBend) {
  Build(kSpine + kHead);
  // The update pass, a field's time each.
  person->StartBackBend(0.0f, 0.8f, 1.0f);
  for (int i = 0; i < 12; ++i) Sentient::SentientUpdate(*person);
  Evaluate();
  const float bent = Bend().head;
  EXPECT_GT(bent, 0.1f);
  person->m_health = 0.0f;
  for (int i = 0; i < 6; ++i) Sentient::SentientUpdate(*person);
  Evaluate();
  EXPECT_NEAR(Bend().head, bent, 1e-6f) << "no modifier update for the dead";
  EXPECT_LT(person->m_pBoneMods.m_bbInfo.m_timePassed, 0.3f);
}

TEST_F(SkeletonMods, ASkeletonWithoutItsSpineGetsNoModifiers) {
  // No lumbar: nothing registers, and the head keeps its pose whatever the
  // records hold.
  Build(R"(
  bone "root"
  bone "JO_pelvis"       parent "root"        at 0 1 0
  bone "JO_spine1"       parent "JO_pelvis"   at 0 0.1 0
  bone "JO_thoracic"     parent "JO_spine1"   at 0 0.25 0
  bone "JO_neck"         parent "JO_thoracic" at 0 0.2 0
)" + kHead);
  EXPECT_EQ(person->GetNumRegisteredBoneMods(), 0);
  EXPECT_EQ(person->GetAnimViewInfo()->numBoneMods, 0);
  EXPECT_NE(reports->text.find("no spine bones, no bone modifiers"), std::string::npos);
  person->StartBackBend(0.0f, 0.8f, 1.0f);
  person->EnableJawFlapping(TULM::Modules::e_jawFlapType_Scream);
  for (int i = 0; i < 10; ++i) Frame(0.03f);
  ExpectNear(Pos("JO_head"), Rest("JO_head"), "no bend");
  ExpectNear(Pos("JO_chin"), Rest("JO_chin"), "no jaw");
}

// The animation box spans the five box bones, grown by a tenth about its
// centre; a paired partner that is snapped onto this character widens it
// by its own five bones, a partner not snapped does not.
TEST_F(SkeletonMods, TheAnimationBoxSpansTheBoxBonesAndASnappedPartners) {
  Build(kSpine + kHead + kLimbs);
  person->InitializeAABBBoneTags();
  EXPECT_NE(person->m_characterFlags.mFlags & Sentient::kCharBoxBones, 0u) << "all five box bones";
  ZpClump* partnerModel = nullptr;
  std::unique_ptr<Person> partner = Skinned(partnerModel);
  ASSERT_NE(partner, nullptr);
  partner->InitializeAABBBoneTags();
  int idle = -1;
  ASSERT_TRUE(partner->StateIdFromName("idle", idle));
  ASSERT_TRUE(partner->SetAnimation(idle, false, false));
  partner->Animated::SetPosition(ZwV3d{0.0f, 0.0f, 2.0f});
  ASSERT_TRUE(partner->UpdateAnim(1.0f / 30.0f, true));

  struct Case {
    const char* name;
    int ownType, partnerType, partnerSnapped;
    float centreZ, halfZ;
  };
  const Case cases[] = {
      {"alone", 0, 0, 0, 0.04f, 0.044f},
      {"with a snapped slave", 1, 2, 1, 1.04f, 1.144f},
      {"with a slave not snapped", 1, 2, 0, 0.04f, 0.044f},
      {"with a partner not paired", 1, 0, 1, 0.04f, 0.044f},
  };
  for (const Case& c : cases) {
    person->m_pPairedInfo.m_Type = c.ownType;
    person->m_pPairedInfo.m_pPairedAnimEntity = partner.get();
    partner->m_pPairedInfo.m_Type = c.partnerType;
    partner->m_pPairedInfo.m_snapToPaired = c.partnerSnapped;
    ZwV3d centroid, half;
    person->CalculateAnimAABB(centroid, half);
    ExpectNear(centroid, ZwV3d{0.0f, 0.915f, c.centreZ}, c.name);
    ExpectNear(half, ZwV3d{0.55f, 0.8965f, c.halfZ}, c.name);
  }
  person->ResetPairedInfo();
  partner->SetClump(nullptr);
  partner.reset();
  ZpClumpDestroy(partnerModel);
}

TEST_F(SkeletonMods, WalkRootMotionIsPressedOntoADownhillSlopeUnlessTheGroundIsMissing) {
  Build(kSpine + kHead);
  int walk = -1;
  ASSERT_TRUE(person->StateIdFromName("walk", walk));
  ASSERT_TRUE(person->SetAnimation(walk, false, false));
  Evaluate();  // under way
  const float dt = 1.0f / 30.0f;
  const float savedFrameTime = TULM::Time::g_simFrameTimeInSec;
  TULM::Time::g_simFrameTimeInSec = dt;
  // Forward (+z) is downhill on a 45-degree slope.
  const float c45 = std::sqrt(0.5f);
  person->m_characterProxy.m_siSupportingSurfaceInfo.m_isSupported = true;
  person->m_characterProxy.m_siSupportingSurfaceInfo.m_surfaceNormal.set(0.0f, c45, c45);
  struct Case {
    const char* name;
    bool groundMissing;
    bool pressed;
  };
  const Case cases[] = {{"on the slope", false, true}, {"held over missing ground", true, false}};
  for (const Case& c : cases) {
    if (c.groundMissing)
      person->m_characterProxy.m_flags |= Sentient::kProxyGroundMissing;
    else
      person->m_characterProxy.m_flags &= ~Sentient::kProxyGroundMissing;
    Evaluate();
    person->ApplyGameMovement();
    const ZwV3d v = person->m_characterProxy.m_vLinearVelocity;
    EXPECT_GT(v.z * dt, 0.03f) << c.name << ": the walk moves the proxy forward";
    EXPECT_NEAR(v.x, 0.0f, 1e-4f) << c.name;
    EXPECT_NEAR(v.y, c.pressed ? -v.z : 0.0f, 1e-4f) << c.name;
  }
  TULM::Time::g_simFrameTimeInSec = 0.0f;
  person->m_characterProxy.m_vLinearVelocity = ZwV3d{1.0f, 2.0f, 3.0f};
  Evaluate();
  person->ApplyGameMovement();
  EXPECT_EQ(person->m_characterProxy.m_vLinearVelocity.y, 2.0f) << "a time scale of 0 leaves the velocity";
  TULM::Time::g_simFrameTimeInSec = savedFrameTime;
}

}  // namespace
