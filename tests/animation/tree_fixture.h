#pragma once
// A loaded character of one bone with a bank of anim trees, for the tree and
// transition tests. Leaves are either probes (ragdoll nodes whose hook
// records every call and answers a pose telling where it was evaluated) or
// clock motions (uncompressed motions whose root's x translation is the
// frame and y the motion's tag).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "animation/anim_tree.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/transition.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"

namespace tree_test {

namespace w = quillmoor::writers;

struct ProbeCall {
  int var;
  float frame;
  float prev;
  int flags;
  float rate;
};

// Probe leaves report by their frame-count variable, which also names them;
// their length is their parameter word.
inline std::vector<ProbeCall>& ProbeCalls() {
  static std::vector<ProbeCall> calls;
  return calls;
}

inline ChrCntl_AnimFrameRef* ProbeEvaluate(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s* node,
                                           ChrCntl_InstVars*, float frame, float prev, int flags,
                                           float rate) {
  const int var = node->numFramesInstVarIndex;
  ProbeCalls().push_back({var, frame, prev, flags, rate});
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  if (r == nullptr) return nullptr;
  r->sfRef.m_filter.DisconnectAll();
  r->sfRef.m_filter.Connect(0);
  r->sfRef.m_filter.Connect(KZ::WQT::kRootMotionBit);
  r->frame.transform[0] = ChrCntl_Transform{{0, 0, 0, 1}, {frame, static_cast<float>(var), prev, 1}};
  r->frame.gameMovement = ChrCntl_Transform{{0, 0, 0, 1}, {0, 0, 0, 1}};
  return r;
}

inline float ProbeFrames(ChrCntl_AnimViewInfo_s*, const ChrCntl_AnimNode_s* node, ChrCntl_InstVars*) {
  const auto* length = node->Info<BE<float>>();
  return length != nullptr ? float{*length} : 1.0f;
}

inline std::uint32_t F(float f) { return w::FloatWord(f); }
inline std::uint32_t I(std::int32_t i) { return static_cast<std::uint32_t>(i); }
inline std::int32_t Id(const char* name) {
  return static_cast<std::int32_t>(TULM::Common::HashString_SDBM(name));
}

inline w::AnimNodeContents Probe(int var, float length, std::vector<std::uint32_t> childInfo = {}) {
  w::AnimNodeContents n;
  n.kind = CHRCNTL_NODE_RAGDOLL;
  n.info = {w::FloatWord(length)};
  n.numFramesInstVarIndex = static_cast<std::int16_t>(var);
  n.childInfo = std::move(childInfo);
  return n;
}

inline w::AnimNodeContents Node(int kind, int var, std::vector<std::uint32_t> info,
                                std::vector<w::AnimNodeContents> children) {
  w::AnimNodeContents n;
  n.kind = static_cast<std::uint8_t>(kind);
  n.numFramesInstVarIndex = static_cast<std::int16_t>(var);
  n.info = std::move(info);
  n.children = std::move(children);
  return n;
}

inline w::AnimNodeContents Motion(int motion, int var) {
  w::AnimNodeContents n;
  n.kind = CHRCNTL_NODE_MOTION;
  n.numFramesInstVarIndex = static_cast<std::int16_t>(var);
  n.motion = motion;
  return n;
}

// A motion whose root moves along x with the frame; y holds its tag.
inline w::MotionContents ClockMotion(const char* name, int frames, bool loop, float tag,
                                     std::vector<w::EventContents> events = {}) {
  w::MotionTracks tracks;
  tracks.numFrames = frames;
  tracks.bones.resize(1);
  for (int f = 0; f < frames; ++f) {
    w::MotionKey k;
    k.translation = {static_cast<float>(f), tag, 0.0f};
    tracks.bones[0].push_back(k);
  }
  w::MotionContents m;
  m.id = TULM::Common::HashString_SDBM(name);
  m.isLooping = loop ? 1 : 0;
  m.gameMovementBone = -1;
  m.skeletonFilterId = 1;
  m.events = std::move(events);
  w::SetEncodedMotion(m, w::EncodeUncompressedTracks(tracks));
  return m;
}

// The variable function table the tests register: entry i answers Value(i).
inline float& VariableValue(int i) {
  static float values[8] = {};
  return values[i & 7];
}
inline int& VariableReads(int i) {
  static int reads[8] = {};
  return reads[i & 7];
}
inline float ReadVariable(ChrCntl_AnimViewInfo_s*, int index) {
  ++VariableReads(index);
  return VariableValue(index);
}

struct SentEvent {
  std::string name;
  float curTime;
};
inline std::vector<SentEvent>& SentEvents() {
  static std::vector<SentEvent> sent;
  return sent;
}
inline void RecordEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* e) {
  SentEvents().push_back({e->name != nullptr ? e->name : "", view->curTime});
}

class TreeWorld : public ::testing::Test {
 protected:
  static KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

  void SetUp() override {
    ProbeCalls().clear();
    SentEvents().clear();
    for (int i = 0; i < 8; ++i) {
      VariableValue(i) = 0.0f;
      VariableReads(i) = 0;
      table_[i] = ChrCntl_VariableFnTableEntry{"test", i == 0 ? nullptr : ReadVariable};
    }
    ChrCntl_RegisterVariableFnTable(table_, 8);
    ChrCntl_EventsOut_RegisterEventHandler(RecordEvent);
    ChrCntl_AnimFrame_CreateBlendStack(12, Heap());
  }

  void TearDown() override {
    if (viewReady_) Character_DeInitAnimViewInfo(&view_);
    for (auto& b : banks_) Character_DetachMotionBank(b->Header(), character_);
    banks_.clear();
    if (character_ != nullptr) KZ::WQT::Character_DeInit(character_, Heap());
    ChrCntl_AnimFrame_DestroyBlendStack();
    ChrCntl_EventsOut_RegisterEventHandler(nullptr);
    ChrCntl_RegisterVariableFnTable(nullptr, 0);
  }

  w::MotionBankContents Bank(std::vector<w::StateContents> states,
                             std::vector<w::TransitionContents> rules = {},
                             std::vector<w::MotionContents> motions = {}) const {
    w::MotionBankContents b;
    b.chrInfoNameID = TULM::Common::guid128_t(0x7EE, 1, 2, 3);
    b.maxInstVars = 32;
    b.states = std::move(states);
    b.transitions = std::move(rules);
    b.motions = std::move(motions);
    return b;
  }

  // The character, then each bank attached in order, then a view over them
  // with transitions considered and probes hooked.
  void Load(const std::vector<w::MotionBankContents>& banks) {
    w::CharacterRecordContents c;
    c.nameID = TULM::Common::guid128_t(0x7EE, 1, 2, 3);
    c.skeletons = {anim_test::ChainSkeleton(1)};
    c.filters = {{1, 1, {0}}};
    chr_ = anim_test::LoadCharacter(c);
    character_ = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr_->data);
    KZ::WQT::Character_Init(character_, Heap());
    for (const w::MotionBankContents& b : banks) {
      banks_.push_back(anim_test::LoadBank(b));
      Character_AttachMotionBank(banks_.back()->Header(), character_);
    }
    ASSERT_EQ(Character_InitAnimViewInfo(&view_, nullptr, character_), 1);
    viewReady_ = true;
    view_.flags &= ~kChrCntlView_NoTransitions;
    view_.m_RagdollAnimFnCallback = ProbeEvaluate;
    view_.m_RagdollAnimFramesFnCallback = ProbeFrames;
    view_.pEventHandler = reinterpret_cast<PXD::CEventHandler*>(&view_);
  }

  const ChrCntl_AnimNode_s* Tree(const char* state) const {
    return KZ::WQT::Character_GetStateNode(character_, Id(state));
  }

  // The tree of `state` evaluated on its own at (frame, prev) with fresh
  // variables; the root's x, y and z of the answer (-1 for no frame).
  std::array<float, 3> Eval(const char* state, float frame, float prev, int flags = 0) {
    ChrCntl_AnimFrame_ResetStack();
    const ChrCntl_AnimNode_s* tree = Tree(state);
    ChrCntl_AnimTree_EvalVariables(&view_, tree, &vars_);
    ChrCntl_AnimTree_EvalNumFrames(&view_, tree, &vars_);
    return Root(AnimTree_Evaluate(&view_, tree, &vars_, frame, prev, flags, 1.0f));
  }

  static std::array<float, 3> Root(const ChrCntl_AnimFrameRef* r) {
    if (r == nullptr) return {-1.0f, -1.0f, -1.0f};
    const float* t = r->frame.transform[0].translation;
    return {t[0], t[1], t[2]};
  }

  // One frame of the view as the interface drives it: advance, evaluate.
  std::array<float, 3> Step(float frames) {
    ChrCntl_AnimView_NextFrame(&view_, frames);
    ChrCntl_AnimFrame_ResetStack();
    return Root(ChrCntl_AnimView_CalcFrame(&view_, nullptr));
  }

  ChrCntl_VariableFnTableEntry table_[8];
  std::unique_ptr<anim_test::Blob> chr_;
  ChrCntl_ChrInfo_s* character_ = nullptr;
  std::vector<std::unique_ptr<anim_test::LoadedBank>> banks_;
  ChrCntl_AnimViewInfo_s view_;
  bool viewReady_ = false;
  ChrCntl_InstVars vars_;
};

}  // namespace tree_test
