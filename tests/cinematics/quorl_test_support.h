/*
 * Records the calls a player makes on its interface as formatted text in one list, so a test can
 * check order and arguments by comparing strings. Sequence binaries are described as lists of
 * operations, written out to bytes and parsed in place, so the buffer has to outlive each use of
 * the binaries in it. The player's state is static: the fixture installs the recorder, initializes
 * the player and clears the list before a test, then terminates the player while the recorder is
 * still installed.
 */
#pragma once
// A cinematic interface that keeps each call as a line of text, masters built
// by the sequence writer, and a fixture that gives every test an empty
// player with that interface installed.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"
#include "writers/sequence_writer.h"

namespace quorltest {

using quillmoor::writers::SequenceBinDesc;
using quillmoor::writers::SequenceMasterDesc;
using quillmoor::writers::SequenceOp;
namespace F = TULM::Quorl::SequenceFormat;

class TestInterface : public TULM::Quorl::QuorlInterface {
 public:
  using Animated = TULM::Framework::Animated;
  using QuorlInstance = TULM::Quorl::QuorlInstance;

  std::vector<std::string> calls;
  // The answer interrupt gives, whatever its force argument; a test sets it before it asks the
  // player to interrupt.
  bool interruptAnswer = false;
  int msPosition = -1;  // below 0: no position
  // Runs after the new line is stored, with a reference into calls. A callback that leads to
  // another recorded call must finish with its argument or copy it first, since the vector may
  // grow and move its strings.
  std::function<void(const std::string&)> onCall;

  // The attribute counts the implicit this as argument 1, so the format is argument 2 and the
  // variable arguments start at 3.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // vsnprintf keeps at most 159 characters and the terminator, so a longer line is cut rather
    // than overrun.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    calls.emplace_back(text);
    if (onCall) onCall(calls.back());
  }
  // The calls whose text starts with `prefix`, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // Searching backwards from position 0 can only match at the start. The prefix is plain text,
      // not a word: "stop" also picks up "stopIGC", while "stop " with a space does not.
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  int Count(const std::string& prefix) const { return static_cast<int>(With(prefix).size()); }

  void initialize() override { Add("initialize"); }
  void terminate() override { Add("terminate"); }
  // The recorder itself keeps the player's running flag, raising it here and lowering it in
  // stopIGC. Both record first, so onCall still sees the flag's former value.
  void startIGC(QuorlInstance* i) override {
    Add("startIGC %s", i != nullptr ? "instance" : "null");
    TULM::Quorl::Quorl::smbIsIGCRunning = true;
  }
  void stopIGC() override {
    Add("stopIGC");
    TULM::Quorl::Quorl::smbIsIGCRunning = false;
  }
  void start(TULM::Quorl::Sequence*) override { Add("start sequence"); }
  void stop(QuorlInstance* i, bool interrupted) override {
    Add("stop %s %d", i != nullptr ? "instance" : "null", interrupted);
  }
  bool interrupt(QuorlInstance*, bool force) override {
    Add("interrupt %d", force);
    return interruptAnswer;
  }
  void tick(QuorlInstance*, float dt) override { Add("tick %.3f", dt); }
  void enableActors() override { Add("enableActors"); }
  void disableActors() override { Add("disableActors"); }
  void enablePlayerControl() override { Add("enablePlayerControl"); }
  void disablePlayerControl() override { Add("disablePlayerControl"); }
  // Reports no hit, writes neither output array and leaves no line in calls.
  bool castRayWorldTerrain(const float (&)[4], const float (&)[4], float (&)[4], float (&)[4]) override {
    return false;
  }
  // A null name is recorded as empty text, and the last argument is left as the caller set it.
  void quorlStream(QuorlInstance*, const char* name, std::uint32_t mode, std::uint32_t&) override {
    Add("quorlStream %s %u", name != nullptr ? name : "", mode);
  }
  void initActor(Animated*, const char* name) override { Add("initActor %s", name); }
  bool isPossessed(Animated*) override { return true; }
  void dispossess(Animated*) override { Add("dispossess"); }
  void getActorPos(Animated*, float*) override {}
  void setActorPos(Animated*, float*) override {}
  void getActorMat(Animated*, float (&)[4][4]) override {}
  void setActorMat(Animated*, const float (&)[4][4]) override {}
  void tickActor(Animated*, float, bool, bool) override {}
  void activateHeadTracking(Animated*) override {}
  void deactivateHeadTracking(Animated*) override {}
  void setHeadTrackingLookAtPos(Animated*, float*) override {}
  float getActorScale(Animated*) override { return 1.0f; }
  void setActorScale(Animated*, float) override {}
  float getAnimSpeed(Animated*) override { return 1.0f; }
  void setAnimSpeed(Animated*, float) override {}
  void registerJawMod(Animated*, void*) override {}
  void unregisterJawMod(Animated*, void*) override {}
  void actorEvent(Animated*, int type, int value, const char* text) override {
    Add("actorEvent %d %d %s", type, value, text);
  }
  void initCamera() override {}
  void stopCamera() override {}
  void letterBoxOn(float s) override { Add("letterBoxOn %.3f", s); }
  void letterBoxOff(float s) override { Add("letterBoxOff %.3f", s); }
  // Bools print as 0 or 1 and the float with three decimals: blurStart(true, false, 0.5f) gives
  // "blurStart 1 0 0.500". Expected strings in tests have to match this format exactly.
  void blurStart(bool a, bool h, float s) override { Add("blurStart %d %d %.3f", a, h, s); }
  void blurStop(float s) override { Add("blurStop %.3f", s); }
  void blurSetIntensity(float v) override { Add("blurSetIntensity %.3f", v); }
  void blurSetColor(float r, float g, float b) override { Add("blurSetColor %.3f %.3f %.3f", r, g, b); }
  void bloomStart(bool a, bool h, float s) override { Add("bloomStart %d %d %.3f", a, h, s); }
  void bloomStop(float s) override { Add("bloomStop %.3f", s); }
  void bloomSetIntensity(float v) override { Add("bloomSetIntensity %.3f", v); }
  void bloomSetColor(float r, float g, float b) override { Add("bloomSetColor %.3f %.3f %.3f", r, g, b); }
  void depthStart(bool a, bool h, float s) override { Add("depthStart %d %d %.3f", a, h, s); }
  void depthStop(float s) override { Add("depthStop %.3f", s); }
  void depthSetIntensity(float v) override { Add("depthSetIntensity %.3f", v); }
  void depthSetColor(float r, float g, float b) override { Add("depthSetColor %.3f %.3f %.3f", r, g, b); }
  void depthSetDistance(float d) override { Add("depthSetDistance %.3f", d); }
  // The first three values have one decimal and the last has three, as in "screenFadeIn 0.0 0.0
  // 0.0 0.500".
  void screenFadeIn(float r, float g, float b, float s) override { Add("screenFadeIn %.1f %.1f %.1f %.3f", r, g, b, s); }
  void screenFadeOut(float r, float g, float b, float s) override {
    Add("screenFadeOut %.1f %.1f %.1f %.3f", r, g, b, s);
  }
  void hudHide() override { Add("hudHide"); }
  void hudShow() override { Add("hudShow"); }
  void event(int type, int value, const char* text) override { Add("event %d %d %s", type, value, text); }
  // Without a position ms stays unwritten and the result is false; 0 is a valid position.
  bool getMillisecondPostion(QuorlInstance*, int& ms) override {
    if (msPosition < 0) return false;
    ms = msPosition;
    return true;
  }
  void audioUserDataCallbackImpl(void*) override { Add("audioUserData"); }
  bool isStreamLoadDone() override { return true; }
  void cleanupFamilyPictureManager() override { Add("cleanupFamilyPictureManager"); }
};

// One binary of the given operations (a sequenceEnd is not added).
inline SequenceBinDesc Bin(const char* name, std::uint32_t id, std::vector<SequenceOp> ops) {
  SequenceBinDesc bin;
  bin.name = name;
  bin.id = id;
  // Operations are kept as finished bytes, so a test can insert a malformed one between good ones
  // without the writer correcting it.
  for (const SequenceOp& op : ops) bin.ops.push_back(op.Bytes());
  return bin;
}

inline SequenceOp End() { return SequenceOp(F::kSequenceEnd); }
inline SequenceOp Wait(float s) { return SequenceOp(F::kSequenceWait).F32(s); }
inline SequenceOp Event(int type, const char* text) {
  // The type is narrowed to one byte, and the second byte is always 0 here.
  return SequenceOp(F::kScriptEvent).U8(static_cast<std::uint8_t>(type)).U8(0).Tail(text);
}
// A blur track of n intensity keys (time, value) and white colour keys.
inline SequenceOp Blur(const std::vector<std::pair<float, float>>& keys) {
  SequenceOp op(F::kScreenBlur);
  // The count comes first, then every intensity key, then every colour key, which reuses the same
  // times. Two keys give 4 + 2 * 8 + 2 * 16 = 52 bytes of payload.
  op.U32(static_cast<std::uint32_t>(keys.size()));
  for (const auto& k : keys) op.F32(k.first).F32(k.second);
  for (const auto& k : keys) op.F32(k.first).F32(1).F32(1).F32(1);
  return op;
}

// A loaded master: the bytes live as long as this object, whose end frees
// its binaries from the player as a resource's unload does.
struct Master {
  explicit Master(const SequenceMasterDesc& desc) : bytes(quillmoor::writers::WriteSequenceMaster(desc)) {}
  // The parsed pointer and the registered binaries refer to this object's own bytes, and a copy
  // would free the same binaries again.
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;
  ~Master() {
    // Null when Parse was not called or the master was refused; then there is nothing to free.
    if (parsed == nullptr) return;
    // Entries that were refused come back as null and are passed on too. A Master local to a test
    // ends before TearDown, so the player is still initialized here.
    for (std::uint32_t i = 0; i < parsed->NumBins(); ++i) TULM::Quorl::Quorl::freeResource(parsed->GetBin(i));
  }
  // Reads the bytes as they are at this moment, so a test may damage them between construction and
  // this call.
  TULM::Quorl::SequenceMaster* Parse() {
    parsed = TULM::Quorl::Quorl::parseResource(reinterpret_cast<TULM::Quorl::SequenceMaster*>(bytes.data()),
                                               bytes.size());
    return parsed;
  }
  std::vector<std::uint8_t> bytes;
  TULM::Quorl::SequenceMaster* parsed = nullptr;
};

class QuorlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TULM::Quorl::QuorlInterface::smpInterface = &game;
    TULM::Quorl::Quorl::initialize();
    TULM::Quorl::Quorl::smTimeScale = 1.0f;
    // Drops whatever the set-up itself recorded, so a test's list starts with its own calls.
    game.calls.clear();
  }
  void TearDown() override {
    TULM::Quorl::Quorl::terminate();
    // The recorder is a member of the fixture and dies with it, so the static pointer must not
    // outlast the test.
    TULM::Quorl::QuorlInterface::smpInterface = nullptr;
  }
  // Starts the binary as a simulate pass does from its queue, and ends that
  // pass (the starting frame's flag is cleared).
  TULM::Quorl::Sequence* StartInSim(TULM::Quorl::SequenceBin* bin, float startDelta = 0.0f) {
    TULM::Quorl::SequenceParams params;
    params.mpSequenceBin = bin;
    params.mStartDelta = startDelta;
    // The flag is up only around start, so the player takes the path it uses within a simulate
    // pass.
    TULM::Quorl::Quorl::smbInsideSim = true;
    TULM::Quorl::Sequence* s = TULM::Quorl::Quorl::start(params);
    TULM::Quorl::Quorl::smbInsideSim = false;
    // start may refuse and return null, which is handed on for the test to check.
    if (s != nullptr) s->mIsStart = false;
    return s;
  }

  TestInterface game;
};

}  // namespace quorltest
