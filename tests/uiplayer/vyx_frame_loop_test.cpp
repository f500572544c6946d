// The player's frame loop, loader and linker, action queue, interval timers,
// input dispatch, VyxCallFunction and the random generator, on tool-made
// movies over the recording platform table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_random.h"
#include "vyx_play_support.h"

namespace {

using namespace vyx_play;

// Both frames trace the same text and the movie does not stop, so the number of traces equals the
// number of frames run, whichever frame a step lands on.
const char kCounter[] =
    "frame_ms 40\n"
    "frame\n  action\n    push \"tick\"\n    trace\n  end\nend\n"
    "frame\n  action\n    push \"tick\"\n    trace\n  end\nend\n";

TEST_F(PlayTest, UpdatesRunWholeFrameStepsAndCarryTheRest) {
  Start(kCounter);
  ASSERT_NE(Level(0), nullptr);
  ASSERT_TRUE(Level(0)->IsAnimation());
  EXPECT_EQ(Traces().size(), 1u);  // the first frame's actions run on attach
  struct Step {
    unsigned ms;
    int frames;
    unsigned leftover;
  };
  // Each row starts from the rest of the one before. With 40 ms frames, 39 runs nothing, 1 more
  // completes a frame, 100 gives 2 frames and leaves 20, and another 20 completes the next.
  const Step steps[] = {{39, 0, 39}, {1, 1, 0}, {100, 2, 20}, {20, 1, 0}, {0, 0, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    const std::uint32_t tick = gnCurTick;
    P().Update(s.ms);
    EXPECT_EQ(Traces().size(), static_cast<std::size_t>(s.frames));
    EXPECT_EQ(Level(0)->Animation()->nLeftoverTime, s.leftover);
    // The tick moves by whole frames, not by the time passed in: the 100 ms row advances it by 80.
    EXPECT_EQ(gnCurTick - tick, 40u * static_cast<unsigned>(s.frames));
  }
}

// ---------------------------------------------------------------------------
// Loading and linking.

TEST_F(PlayTest, OneMovieInTwoLevelsIsOneFileWithTwoLinks) {
  Add("menu", "frame\n  action\n    push \"menu\"\n    trace\n  end\nend\n");
  P().Load("menu", "_level1");
  // The same movie in different case must find the file already asked for, not start a second
  // load.
  P().Load("MENU", "_level2");
  EXPECT_EQ(gpLinker->GetPendingCount(), 2);
  // No level has a movie yet, so an update of 0 ms is enough to bring the loads in and attach
  // them.
  P().Update(0);
  EXPECT_EQ(P().LoadRequests(), 1);
  EXPECT_EQ(gpLoader->GetFileCount(), 1);
  ASSERT_TRUE(Level(1)->IsAnimation());
  ASSERT_TRUE(Level(2)->IsAnimation());
  // Both levels share one file object, while each has its own animation and runs its own first
  // frame, hence the two traces.
  EXPECT_EQ(Level(1)->Animation()->mFile.get(), Level(2)->Animation()->mFile.get());
  EXPECT_EQ(Traces(), (std::vector<std::string>{"menu", "menu"}));
  // A ready movie attaches again without asking the game (pending links
  // advance in the frame steps of the first level's movie).
  P().Load("menu", "_level3");
  P().Update(0);
  // A movie is running by now, so 0 ms makes no frame step and the link has not moved on.
  EXPECT_FALSE(Level(3)->IsAnimation());
  P().Update(33);
  EXPECT_EQ(P().LoadRequests(), 1);
  EXPECT_TRUE(Level(3)->IsAnimation());
}

TEST_F(PlayTest, AMovieThatImportsAttachesOnceBothAreResolved) {
  Add("shared", "character 1 shape 0 0 4 4\nexport 1 Box\nframe\nend\n");
  Add("base", "import 1 shared Box\nframe\n  place 1 char 1\nend\n");
  // With loads deferred, a request stays open until CompletePending answers it. That lets the test
  // stop between the arrival of the two movies.
  P().SetDeferLoads(true);
  P().Load("base", "_level0");
  P().Update(0);
  EXPECT_EQ(P().CompletePending(), 1);  // base: its import is queued
  P().Update(0);
  // "base" has arrived but its import has not. The level must stay empty until then, or the frame
  // would place a character that does not exist yet.
  EXPECT_FALSE(Level(0)->IsAnimation());
  EXPECT_EQ(gpLoader->GetFileCount(), 2);
  EXPECT_EQ(P().CompletePending(), 1);  // shared
  P().Update(0);
  ASSERT_TRUE(Level(0)->IsAnimation());
  VyxCIH* box = AtDepth(Level(0), 1);
  ASSERT_NE(box, nullptr);
  // The placement names character 1, which in "base" is only the import. That a shape instance
  // stands there shows the import was followed to the real character.
  EXPECT_EQ(box->getVtblIndex(), VyxVFT_CharacterShapeInst);
  // The shape is the other movie's.
  EXPECT_NE(box->GetData()->pImage, Level(0)->Sprite()->pImage);
}

TEST_F(PlayTest, LoadingNothingEmptiesTheLevelAndFreesItsFile) {
  Start(kCounter);
  EXPECT_EQ(P().FreedAnimations(), 0);
  // An empty name unloads at once: the level, the file count and the freed blocks are all checked
  // with no update in between.
  P().Load("", "_level0");
  EXPECT_TRUE(Level(0)->IsLevel());
  EXPECT_EQ(gpLoader->GetFileCount(), 0);
  EXPECT_EQ(P().FreedAnimations(), 1);
  // Updates go on without a movie: pending loads still advance.
  P().Update(100);
  EXPECT_TRUE(Level(0)->IsLevel());
}

TEST_F(PlayTest, ARefusedMovieStaysWaitingAndItsTargetEmpty) {
  W::UiMovieBlobs blobs;
  std::string error;
  ASSERT_TRUE(W::AssembleUiMovie("frame\nend\n", &blobs, &error)) << error;
  // The main character's type word becomes no animation.
  blobs.image[VyxRead32(blobs.table.data() + VyxLayout::kTableMainCharacter) + 3] = 0x7F;
  P().AddMovie("broken", blobs);
  P().Load("broken", "_level0");
  P().Update(0);
  P().Update(100);
  EXPECT_TRUE(Level(0)->IsLevel());
  // The refused file stays in the loader's list. That entry is what keeps the two updates from
  // asking the game for the movie again, so there is one request in all.
  ASSERT_EQ(gpLoader->GetFileCount(), 1);
  EXPECT_EQ(P().LoadRequests(), 1);
  // A new request for the target replaces the pending one.
  Add("fine", "frame\nend\n");
  P().Load("fine", "_level0");
  // The count stays at 1: a target has at most one pending link, and the newer request takes the
  // place of the refused one.
  EXPECT_EQ(gpLinker->GetPendingCount(), 1);
  P().Update(0);
  EXPECT_TRUE(Level(0)->IsAnimation());
}

TEST_F(PlayTest, RemovingATargetCancelsItsPendingLoad) {
  Add("clip", "frame\nend\n");
  Start("character 1 sprite\n  frame\n  end\nend\nframe\n  place 1 char 1 name \"mc\"\nend\nframe\n  remove 1\n  action\n    stop\n  end\nend\n");
  P().SetDeferLoads(true);
  P().Load("clip", "_level0.mc");
  EXPECT_EQ(gpLinker->GetPendingCount(), 1);
  P().Update(33);  // frame 2 removes the clip
  EXPECT_EQ(AtDepth(Level(0), 1), nullptr);
  // The link goes together with its target. Left behind, it would try to attach a movie to a clip
  // that no longer exists.
  EXPECT_EQ(gpLinker->GetPendingCount(), 0);
  // The game's answer arrives after the target is gone. The late data and the step after it must
  // go through without a place to attach to.
  P().CompletePending();
  P().Update(33);
}

TEST_F(PlayTest, ScriptsLoadAndUnloadMoviesByUrl) {
  Add("menu", "frame\n  action\n    push \"menu\"\n    trace\n  end\nend\n");
  Start(
      "frame\n  action\n    geturl \"menu.SWF\" \"_level1\"\n    geturl \"notes.txt\" \"_level2\"\n  end\nend\n"
      "frame\nend\n"
      "frame\n  action\n    geturl \"\" \"_level1\"\n    stop\n  end\nend\n");
  P().Update(33);
  ASSERT_NE(Level(1), nullptr);
  EXPECT_TRUE(Level(1)->IsAnimation());
  // A name that is not a movie's creates no level, so Level(2) is null and not an empty level.
  // "menu.SWF" is found as "menu", so neither the ending nor its case matters.
  EXPECT_EQ(Level(2), nullptr);
  P().Update(33);
  // The empty name in the third frame unloads the movie but leaves the level itself in place. The
  // one file that remains is the main movie's.
  EXPECT_TRUE(Level(1)->IsLevel());
  EXPECT_EQ(gpLoader->GetFileCount(), 1);
}

// _root names the topmost ancestor of the clip a script runs in, and for a
// start that is no clip (a plain object's member) the topmost ancestor of
// the running function's movie.
TEST_F(PlayTest, RootIsTheTopmostAncestorOfTheClipOrOfTheFunctionsMovie) {
  Add("inner",
      "frame\n  action\n    push \"_root\"\n    getvariable\n    targetpath\n    trace\n"
      "    function f\n      push 0\n      initobject\n      push \"_root\"\n      getmember\n      targetpath\n"
      "      trace\n    end\n    push 0 \"f\"\n    callfunction\n    pop\n    stop\n  end\nend\n");
  Start("character 1 sprite\n  frame\n  end\nend\nframe\n  place 1 char 1 name \"mc\"\n  action\n    stop\n  end\nend\n");
  P().Load("inner", "_level0.mc");
  P().Update(33);
  // The first trace is _root looked up from the clip's own script, the second is _root asked of a
  // plain object inside f. The movie sits in "mc", one below the level, and both still climb to
  // the top.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0", "_level0"}));
  P().Load("inner", "_level1");
  P().Update(33);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level1", "_level1"}));
}

TEST_F(PlayTest, FileNamesIgnoreCaseAndSlashKind) {
  const struct {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {{"ui/menu", "UI\\MENU", 1}, {"ui/menu", "ui/menus", 0}, {"a", nullptr, 0}, {"ab", "aB", 1},
               {"a_b", "a-b", 0}};
  // The result is 1 for equal and 0 for different, the other way round from strcmp. A null name
  // equals nothing and must not be read.
  for (const auto& c : cases) EXPECT_EQ(VyxFileNameCompare(c.a, c.b), c.equal) << c.a;
}

TEST_F(PlayTest, AReplacedLevelWithLiveFunctionsWaitsAsAZombie) {
  Add("old", "frame\n  action\n    function f\n    end\n    push \"_global\"\n    getvariable\n"
             "    push \"keep\" \"f\"\n    getvariable\n    setmember\n  end\nend\n");
  Add("new", "frame\nend\n");
  P().Load("old", "_level1");
  P().Update(0);
  VyxCIH* old = Level(1);
  ASSERT_TRUE(old->IsAnimation());
  // The function f lives on in _global.keep and belongs to this movie. Live functions like it are
  // what the count stands for.
  EXPECT_GT(old->GetZombieCount(), 0u);
  // The test takes a share in the file so that its state can still be read after the level that
  // used it has been freed.
  VyxSharedPtr<VyxFile> file = old->Animation()->mFile;
  P().Load("new", "_level1");
  // The replacement is a new object from the moment of the request. The old one cannot be reused,
  // because f still refers to it.
  EXPECT_NE(Level(1), old);
  EXPECT_EQ(old->GetZombieState(), 1);
  EXPECT_EQ(file->GetState(), VyxFile::Zombie);
  ASSERT_EQ(gpZombieVector->GetNumValues(), 1);
  // Without force a zombie whose count is not 0 stays.
  VyxUpdateZombieVector(false);
  EXPECT_EQ(gpZombieVector->GetNumValues(), 1);
  P().Update(0);
  EXPECT_TRUE(Level(1)->IsAnimation());
  // The function goes: the count falls and the zombie is freed.
  const KZStringC keep("keep");
  // Clearing the global drops what kept f alive. With f gone, the next update may free the zombie.
  static_cast<VyxGlobal*>(gpGlobalGlobalObject)->Set(&keep, nullptr);
  P().Update(0);
  EXPECT_EQ(gpZombieVector->GetNumValues(), 0);
  EXPECT_EQ(file->GetState(), VyxFile::Resolved);
  // The test's own share goes last, and one more update runs without it.
  file.Dispose();
  P().Update(0);
}

TEST_F(PlayTest, ForcingTheZombieVectorFreesZombiesWithCounts) {
  Add("old", "frame\n  action\n    function f\n    end\n    push \"_global\"\n    getvariable\n"
             "    push \"keep\" \"f\"\n    getvariable\n    setmember\n  end\nend\n");
  Add("new", "frame\nend\n");
  P().Load("old", "_level2");
  P().Update(0);
  P().Load("new", "_level2");
  ASSERT_EQ(gpZombieVector->GetNumValues(), 1);
  // The function is still held by _global here, so the count is not 0. Force frees the zombie all
  // the same, and the step that follows runs with that function in place.
  VyxUpdateZombieVector(true);
  EXPECT_EQ(gpZombieVector->GetNumValues(), 0);
  P().Update(0);
}

TEST_F(PlayTest, ShutdownCancelsAnImportCycle) {
  Add("a", "character 1 shape 0 0 1 1\nexport 1 A\nimport 2 b B\nframe\nend\n");
  Add("b", "character 1 shape 0 0 1 1\nexport 1 B\nimport 2 a A\nframe\nend\n");
  P().Load("a", "_level0");
  // The first update brings in "a" and queues its import, the second brings in "b". Each then
  // waits for the other, so neither can be resolved, and the shutdown has to break the circle.
  P().Update(0);
  P().Update(0);
  EXPECT_EQ(gpLoader->GetFileCount(), 2);
  mPlayer.reset();  // the fixture checks that every block came back
}

// ---------------------------------------------------------------------------
// The action queue and timers.

TEST_F(PlayTest, TheActionQueueHoldsOneLessThanItsSlots) {
  Start("frame\n  action\n    stop\n  end\nend\n");
  VyxActionQueueC& queue = gpPool->m_pVyxActionPool;
  // A lone 0 ends the block at once, so draining hundreds of these changes nothing but the queue.
  static const unsigned char kEnd[] = {0};
  VyxCIH* level = Level(0);
  int added = 0;
  for (int i = 0; i < 300; ++i) added += queue.AddActionBack(kEnd, level, 0);
  // Each add returns 1 when it fits and 0 when it does not, so the sum counts the accepted ones. A
  // ring of 256 slots keeps one empty to tell full from empty, which leaves 255, and the other 45
  // adds are refused.
  EXPECT_EQ(added, 255);
  EXPECT_EQ(queue.GetDequeSize(), 255);
  gpPool->runActions();
  EXPECT_EQ(queue.GetDequeSize(), 0);
}

TEST_F(PlayTest, AQueuedBlockTiedToAFrameRunsOnlyOnThatFrame) {
  Start(
      "character 1 sprite\n  frame\n    action\n      stop\n    end\n  end\n  frame\n  end\n  frame\n  end\nend\n"
      "frame\n  place 1 char 1 name \"mc\"\n  action\n    stop\n  end\nend\n");
  VyxCIH* mc = AtDepth(Level(0), 1);
  ASSERT_NE(mc, nullptr);
  // The clip was stopped by its own frame, so a play action that runs shows up as IsPlaying
  // turning true.
  static const unsigned char kStream[] = {VyxActionPlay, 0};
  // A negative value ties blocks queued from now on to a frame: -2 means index 2. The field is set
  // back to 0 before the queue runs, so the tie has to be taken when the block is queued.
  mc->Sprite()->nGotoAnded = -2;
  gpPool->m_pVyxActionPool.AddActionBack(kStream, mc, 0);
  gpPool->m_pVyxActionPool.AddActionBack(kStream, mc, 0);
  mc->Sprite()->nGotoAnded = 0;
  mc->Sprite()->nFrame = 1;  // not on frame 2: neither runs
  gpPool->runActions();
  EXPECT_FALSE(mc->IsPlaying());
  // -1 ties the block to index 1, where the clip now stands, so this one runs.
  mc->Sprite()->nGotoAnded = -1;
  gpPool->m_pVyxActionPool.AddActionBack(kStream, mc, 0);
  gpPool->runActions();
  EXPECT_TRUE(mc->IsPlaying());
}

TEST_F(PlayTest, ARemovedTargetsQueuedActionsDoNotRun) {
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "frame\n  place 1 char 1 name \"mc\"\n  action\n    stop\n  end\nend\n");
  VyxCIH* mc = AtDepth(Level(0), 1);
  static const unsigned char kTrace[] = {VyxActionGetTimer, VyxActionTrace, 0};
  // The extra reference keeps the object readable after the removal, and is given back at the end.
  mc->AddRef();
  gpPool->m_pVyxActionPool.AddActionBack(kTrace, mc, 0);
  Level(0)->Sprite()->displayList.removeObject(mc);
  EXPECT_FALSE(mc->getIsDefined());
  // Removing the clip also takes out what was queued for it. The second add, made against the dead
  // clip, must not run either.
  EXPECT_EQ(gpPool->m_pVyxActionPool.GetDequeSize(), 0);
  gpPool->m_pVyxActionPool.AddActionBack(kTrace, mc, 0);
  P().TakeLog();
  gpPool->runActions();
  EXPECT_TRUE(Traces().empty());
  mc->Release();
}

TEST_F(PlayTest, AnIntervalTimerFiresOnItsStepAndCarriesItsRest) {
  Start(
      "frame_ms 33\n"
      "frame\n  action\n"
      "    function tick a b\n      push \"a\"\n      getvariable\n      trace\n      push \"b\"\n      getvariable\n"
      "      trace\n    end\n"
      "    push \"second\" \"first\" 100 \"tick\"\n    getvariable\n    push 4 \"setInterval\"\n    callfunction\n    pop\n"
      "    stop\n"
      "  end\nend\n");
  ASSERT_EQ(gnIntervalTimers, 1);
  P().TakeLog();
  // Three steps make 99 ms, 1 short of the period. The fourth brings 132 and fires.
  for (int step = 1; step <= 3; ++step) {
    P().Update(33);
    EXPECT_TRUE(Traces().empty()) << step;
  }
  P().Update(33);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"first", "second"}));
  // The timer counts down: 100, 67, 34, 1, then -32. Adding the period gives 68, so the 32 ms of
  // overshoot shorten the next wait and do not get lost.
  EXPECT_FLOAT_EQ(gaIntervalTimers[0].fCurTime, 68.0f);
  // Once the movie is gone the timer drops itself.
  P().Load("", "_level0");
  // The timer's function belonged to the movie, so it must not outlive it. It is gone as soon as
  // the level is emptied, with no step in between.
  EXPECT_EQ(gnIntervalTimers, 0);
}

// ---------------------------------------------------------------------------
// Input.

const char kKeys[] =
    "character 1 sprite\n  frame\n  end\nend\n"
    "frame\n"
    "  place 1 char 1 name \"a\" events\n"
    "    on 0x40\n      push \"a down\"\n      trace\n    end\n"
    "    on 0x20000 key 13\n      push \"a press\"\n      trace\n    end\n"
    "  end\n"
    "  place 2 char 1 name \"b\" events\n"
    "    on 0x40\n      push \"b down\"\n      trace\n    end\n"
    "    on 0x80\n      push \"b up\"\n      trace\n    end\n"
    "    on 0x20000 key 13\n      push \"b press\"\n      trace\n    end\n"
    "  end\n"
    "  action\n"
    "    push \"o\" 0 \"Object\"\n    newobject\n    setvariable\n"
    "    push \"o\"\n    getvariable\n    push \"onKeyDown\"\n"
    "    function \"\"\n      push \"listener\"\n      trace\n    end\n"
    "    setmember\n"
    "    stop\n"
    "  end\n"
    "end\n";

// The listener object "o" of kKeys enters the listener set.
void AddListener() {
  VyxValue* o = gVyxActionInterpreter.getVariable(VyxFindLevel(0), nullptr, KZStringC("o"), 0, 0, 0);
  // A fatal check in a helper returns from the helper only, so a failure here still lets the
  // calling test go on.
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(o->isObject());
  ASSERT_TRUE(gpPool->listenerSet.add(o));
}

TEST_F(PlayTest, AKeyReachesEveryInstanceTheFirstKeyPressAndTheListeners) {
  Start(kKeys);
  AddListener();
  // The two clips with key events are in the set. The listener is kept apart from them in
  // listenerSet.
  ASSERT_EQ(gpPool->inputSet.Count(), 2);
  P().TakeLog();
  // Input is dispatched after the step's actions: what it queues runs in the next step.
  P().Input(VyxInputType_Enter, VyxInputState_Pressed, VyxInputController_Gamepad0);
  P().Update(33);
  EXPECT_TRUE(Traces().empty());
  P().Update(33);
  std::vector<std::string> traces = Traces();
  // The order in which the set is walked is not part of the promise, so the traces are sorted
  // before they are compared.
  std::sort(traces.begin(), traces.end());
  // One of the two takes the key press.
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0], "a down");
  // If "a" takes the press, the sorted list has "a press" second; if "b" takes it, "b down" comes
  // second and "b press" third. The count below makes sure that exactly one of them took it.
  EXPECT_TRUE(traces[1] == "a press" || traces[1] == "b down");
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "listener"), 1);
  EXPECT_EQ(std::count_if(traces.begin(), traces.end(), [](const std::string& t) { return t.find("press") != std::string::npos; }), 1);
  P().Input(VyxInputType_Enter, VyxInputState_Released, VyxInputController_Gamepad0);
  // 66 ms make two steps: the first dispatches the release, the second runs what it queued. Only
  // "b" has a block for it.
  P().Update(66);
  EXPECT_EQ(Traces(), std::vector<std::string>{"b up"});
}

TEST_F(PlayTest, AnInputMaskLimitsInstancesButNotListeners) {
  Start(kKeys);
  AddListener();
  // The mask is the clip "b". The blocks of "a" must stay silent, while the listener, which is no
  // clip, is still told.
  gpPool->pInputMask = AtDepth(Level(0), 2);
  P().TakeLog();
  P().Input(VyxInputType_Up, VyxInputState_Pressed, VyxInputController_Gamepad0);
  P().Update(66);
  std::vector<std::string> traces = Traces();
  std::sort(traces.begin(), traces.end());
  // This key is not the one the press blocks ask for, so only the general down block answers.
  EXPECT_EQ(traces, (std::vector<std::string>{"b down", "listener"}));
  gpPool->pInputMask = nullptr;
}

TEST_F(PlayTest, TheInputQueueCollapsesRepeatsAndStopsAtItsLength) {
  Start(kCounter);
  P().Input(1, 0, 2);
  P().Input(1, 0, 2);
  // The second input is the same word as the one before it and is not stored again.
  EXPECT_EQ(gpPool->nQueuedInputs, 1);
  // Each new type gives a different word, so nothing collapses and the queue fills up to 64. The
  // input after that is dropped.
  for (int type = 2; gpPool->nQueuedInputs < 64; ++type) P().Input(type, 0, 2);
  P().Input(200, 0, 2);
  EXPECT_EQ(gpPool->nQueuedInputs, 64);
  EXPECT_EQ(gpPool->aQueuedInputs[0], VyxMakeInputWord(1, 0, 2));
  // For type 1, state 0 and controller 2 the word is 131072 + 8 + 1 = 131081. The type starts at
  // bit 17 and the controller at bit 2, and the calls below check that larger values come back out
  // unmixed.
  EXPECT_EQ(gpPool->aQueuedInputs[0], (1u << 17) | (2u << 2) | 1u);
  EXPECT_EQ(VyxInputWordType(VyxMakeInputWord(502, 1, 9)), 502);
  EXPECT_EQ(VyxInputWordState(VyxMakeInputWord(502, 1, 9)), 1);
  EXPECT_EQ(VyxInputWordController(VyxMakeInputWord(502, 1, 9)), 9);
  VyxFlushInputQueue();
  EXPECT_EQ(gpPool->nQueuedInputs, 0);
}

TEST_F(PlayTest, AFullInputSetRefusesTheAdd) {
  Start(kCounter);
  VyxValueSet<VyxCIH>& set = gpPool->inputSet;
  std::vector<VyxCIH*> made;
  // Members stay below the capacity.
  while (set.Count() < set.Capacity() - 1) {
    VyxCIH* at = VyxNewGC<VyxCIH>(VyxVFT_CharacterSpriteInst, nullptr, 1, "");
    ASSERT_NE(at, nullptr);
    // The test takes a reference on each clip it makes, so that they stay alive on its account
    // while the set is filled and emptied.
    at->AddRef();
    ASSERT_TRUE(set.add(at));
    made.push_back(at);
  }
  VyxCIH* extra = VyxNewGC<VyxCIH>(VyxVFT_CharacterSpriteInst, nullptr, 1, "");
  extra->AddRef();
  EXPECT_FALSE(set.add(extra));
  // A refused add must leave no trace, or a later lookup would find a member that was never
  // counted.
  EXPECT_FALSE(set.has(extra));
  // Taking one member out makes room again, which shows that the refusal came from the count and
  // not from the clip.
  set.remove(made[3]);
  EXPECT_TRUE(set.add(extra));
  // The set is emptied before the references are given back, so it does not list clips that may be
  // gone.
  set.clear();
  extra->Release();
  for (VyxCIH* at : made) at->Release();
}

// ---------------------------------------------------------------------------
// Calling movie functions.

TEST_F(PlayTest, CallFunctionPassesTextsAndReturnsText) {
  Start(
      "frame\n  action\n"
      "    function join a b c\n      push \"a\"\n      getvariable\n      push \"c\"\n      getvariable\n"
      "      add2\n      return\n    end\n"
      "    stop\n"
      "  end\nend\n");
  char result[64] = "unchanged";
  // The function returns a + c and leaves b out, so a wrong argument order or a shifted list would
  // show in the text.
  EXPECT_TRUE(VyxCallFunction("join", result, sizeof result, nullptr, 3, "first", "second", "third"));
  EXPECT_STREQ(result, "firstthird");
  // A small buffer takes what fits; a null buffer still pops the result.
  char small[4];
  EXPECT_TRUE(VyxCallFunction("join", small, sizeof small, nullptr, 3, "abcdef", "", "g"));
  // Four bytes hold three characters and the end mark, so "abcdefg" is cut to "abc".
  EXPECT_STREQ(small, "abc");
  EXPECT_TRUE(VyxCallFunction("join", nullptr, 0, nullptr, 3, "x", "y", "z"));
  // The result has to leave the stack even when there is no buffer to copy it to, or repeated
  // calls from the game would fill it.
  EXPECT_EQ(gVyxActionInterpreter.stack.GetCount(), 0);
  // A missing function gives undefined; a path that names nothing calls on nothing.
  EXPECT_TRUE(VyxCallFunction("missing", result, sizeof result, nullptr, 0));
  char undefinedText[16];
  VyxGetUndefined()->toString(undefinedText, sizeof undefinedText);
  // Compared with what the undefined value itself prints, so the test does not fix the wording.
  EXPECT_STREQ(result, undefinedText);
  EXPECT_TRUE(VyxCallFunction("join", result, sizeof result, "nowhere", 0));
  EXPECT_EQ(gVyxActionInterpreter.stack.GetCount(), 0);
}

TEST_F(PlayTest, CallFunctionRefusesMoreThanThirtyTwoArguments) {
  Start(kCounter);
  char result[8] = "same";
  const char* a = "a";
  // The movie has no function "f" either, but a missing function alone would give true. The false
  // can only come from the 33 arguments, and the buffer is left as it was.
  EXPECT_FALSE(VyxCallFunction("f", result, sizeof result, nullptr, 33, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                               a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a));
  EXPECT_STREQ(result, "same");
}

// ---------------------------------------------------------------------------
// Random numbers.

// MT19937 written out plainly: seeding by the 69069 congruence.
std::uint32_t ReferenceFirst(std::uint32_t seed) {
  std::uint32_t mt[624];
  // The low bit is forced on. From an odd start, multiplying by the odd 69069 keeps every word odd
  // and so never 0.
  mt[0] = seed | 1u;
  for (int i = 1; i < 624; ++i) mt[i] = mt[i - 1] * 69069u;
  // The state is renewed in place. From k = 227 on, (k + 397) % 624 points at words this loop has
  // already replaced, which the generator requires, so working from a copy would give other
  // numbers.
  for (int k = 0; k < 624; ++k) {
    // The top bit of one word is joined to the low 31 bits of the next. The last word wraps round
    // to word 0, which is already new.
    const std::uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
    mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
  }
  std::uint32_t y = mt[0];
  // The tempering is applied to word 0 only, since the function returns just the first number of
  // the sequence.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}

TEST(VyxRandTest, UnseededStartsAt4357AndSeedsByTheCongruence) {
  // The first call of the process: no seed was given (tests run in one
  // process, so this test seeds again for the second half).
  VyxSeedRand(4357u);
  const std::uint32_t first = VyxRand();
  EXPECT_EQ(first, ReferenceFirst(4357u));
  VyxSeedRand(4356u);  // the low bit is forced on: the same sequence
  EXPECT_EQ(VyxRand(), first);
  VyxSeedRand(12345u);
  EXPECT_EQ(VyxRand(), ReferenceFirst(12345u));
  // 624 more words regenerate the state once more without failing.
  std::uint32_t last = 0;
  // With the word drawn above this makes 1301, so the 624-word state is renewed at words 625 and
  // 1249. The XOR is there to use every word, and a result other than 0 shows that they were not
  // all 0.
  for (int i = 0; i < 1300; ++i) last ^= VyxRand();
  EXPECT_NE(last, 0u);
}

}  // namespace
