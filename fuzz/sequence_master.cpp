// Fuzz target for the sequence master fix-up and the operation walk
// ("QUORL_SEQ_MASTER"): the input is the master image. An image the reader
// accepts has its binaries registered; each is then played over an
// interface that answers nothing, ticked to its end or for a while, and the
// registry is emptied again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"

namespace {

using TULM::Framework::Animated;
using TULM::Quorl::QuorlInstance;

// Every override does nothing or returns a constant, so a sequence's operations run with no game
// behind them. Results passed by pointer or reference are never written: after getActorPos or
// getActorMat the caller's storage holds what it held before.
class SilentInterface : public TULM::Quorl::QuorlInterface {
 public:
  void initialize() override {}
  void terminate() override {}
  void startIGC(QuorlInstance*) override {}
  void stopIGC() override {}
  void start(TULM::Quorl::Sequence*) override {}
  void stop(QuorlInstance*, bool) override {}
  bool interrupt(QuorlInstance*, bool) override { return false; }
  void tick(QuorlInstance*, float) override {}
  void enableActors() override {}
  void disableActors() override {}
  void enablePlayerControl() override {}
  void disablePlayerControl() override {}
  // No ray ever hits: the answer is false, and the last two arrays stay as the caller passed them.
  bool castRayWorldTerrain(const float (&)[4], const float (&)[4], float (&)[4], float (&)[4]) override { return false; }
  void quorlStream(QuorlInstance*, const char*, std::uint32_t, std::uint32_t&) override {}
  void initActor(Animated*, const char*) override {}
  bool isPossessed(Animated*) override { return false; }
  void dispossess(Animated*) override {}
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
  void actorEvent(Animated*, int, int, const char*) override {}
  void initCamera() override {}
  void stopCamera() override {}
  void letterBoxOn(float) override {}
  void letterBoxOff(float) override {}
  void blurStart(bool, bool, float) override {}
  void blurStop(float) override {}
  void blurSetIntensity(float) override {}
  void blurSetColor(float, float, float) override {}
  void bloomStart(bool, bool, float) override {}
  void bloomStop(float) override {}
  void bloomSetIntensity(float) override {}
  void bloomSetColor(float, float, float) override {}
  void depthStart(bool, bool, float) override {}
  void depthStop(float) override {}
  void depthSetIntensity(float) override {}
  void depthSetColor(float, float, float) override {}
  void depthSetDistance(float) override {}
  void screenFadeIn(float, float, float, float) override {}
  void screenFadeOut(float, float, float, float) override {}
  void hudHide() override {}
  void hudShow() override {}
  void event(int, int, const char*) override {}
  bool getMillisecondPostion(QuorlInstance*, int&) override { return false; }
  void audioUserDataCallbackImpl(void*) override {}
  // The one query that answers true; false would report the stream as still loading on each frame
  // of the run.
  bool isStreamLoadDone() override { return true; }
  void cleanupFamilyPictureManager() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Quorl::Quorl;
  // Static, so the global pointer to it stays valid between inputs. It is installed before
  // initialize() so that the interface is in place for all that follows.
  static SilentInterface game;
  TULM::Quorl::QuorlInterface::smpInterface = &game;
  Quorl::initialize();
  // The image is used in place: an aligned copy that ends where the input ends.
  std::vector<std::uint32_t> words((size + 3) / 4);
  // The 32-bit words give the image four-byte alignment, and their count is rounded up: 5 input
  // bytes take 2 words, the last three bytes zero, while parseResource is still told 5.
  auto* image = reinterpret_cast<std::uint8_t*>(words.data());
  std::copy(data, data + size, image);
  auto* master = Quorl::parseResource(reinterpret_cast<TULM::Quorl::SequenceMaster*>(image), size);
  if (master != nullptr) {
    for (std::uint32_t i = 0; i < Quorl::smLoadedSequenceBinCount; ++i) {
      TULM::Quorl::SequenceBin* bin = Quorl::smapLoadedSequenceBinList[i];
      (void)bin->containsCamera();
      TULM::Quorl::SequenceParams params;
      params.mpSequenceBin = bin;
      // The flag is raised just around start() and lowered before any simulate(). All the binaries
      // are started before the first tick, so they share the frames below.
      Quorl::smbInsideSim = true;
      Quorl::start(params);
      Quorl::smbInsideSim = false;
    }
    // The fixed count of 120 steps of 0.25, 30 time units in all, keeps a sequence that never ends
    // from holding up the run.
    for (int frame = 0; frame < 120; ++frame) Quorl::simulate(0.25f);
    // Goes by the master's own list: freeResource takes binaries out of the registry, and an index
    // into that would skip entries as it shrinks.
    for (std::uint32_t i = 0; i < master->NumBins(); ++i) Quorl::freeResource(master->GetBin(i));
    if (Quorl::smLoadedSequenceBinCount != 0) std::abort();
  }
  // Runs for refused images too, to pair with initialize(), and while the words that hold the
  // master are still alive.
  Quorl::terminate();
  return 0;
}
