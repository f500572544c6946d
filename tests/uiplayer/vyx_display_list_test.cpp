// Display lists of tool-made movies: placement by depth, moves and removals
// by the timeline, frame jumps, init actions, clip events, procedural
// properties, and the recorded draw stream with masks.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_render_context.h"
#include "vyx_play_support.h"

namespace {

using namespace vyx_play;

// Two shapes and a three-frame sprite whose frames place, move and remove.
const char kTimeline[] =
    "frame_ms 33\n"
    "character 1 shape 0 0 10 10\n"
    "character 2 shape 0 0 20 20\n"
    "character 3 sprite\n"
    "  frame\n"
    "    place 1 char 1 name \"a\"\n"
    "    action\n      stop\n    end\n"
    "  end\n"
    "  frame\n"
    "    place 2 char 2 name \"b\" matrix 1 0 0 1 5 6\n"
    "    place 1 move matrix 1 0 0 1 7 8\n"
    "  end\n"
    "  frame\n"
    "    remove 2\n"
    "    place 3 char 1 name \"c\"\n"
    "    label \"third\"\n"
    "  end\n"
    "end\n"
    "frame\n"
    "  place 1 char 3 name \"mc\"\n"
    "end\n";

// Follows one sprite through its three frames, one frame per Update, and checks the display list
// after each. The movie sets frame_ms 33, so each Update(33) is exactly one frame step with
// nothing carried over.
TEST_F(PlayTest, TimelinePlacesMovesAndRemovesByDepth) {
  Start(kTimeline);
  VyxCIH* mc = AtDepth(Level(0), 1);
  // Fatal here, because the lines below dereference the clip and the test cannot go on without it.
  ASSERT_NE(mc, nullptr);
  ASSERT_TRUE(mc->IsSprite());
  // Placed and ticked once: frame 1 with "a" only, stopped by its action.
  EXPECT_EQ(mc->GetCurrentFrame(), 0);
  EXPECT_FALSE(mc->IsPlaying());
  EXPECT_EQ(Depths(mc), std::vector<int>{1});
  // The clip's own first-frame action stopped it, so playing has to be switched back on or the
  // next steps would leave it on frame index 0.
  mc->SetPlaying(true);
  P().Update(33);
  EXPECT_EQ(Depths(mc), (std::vector<int>{1, 2}));
  // Frame 2 moves "a" to (7, 8) and places "b" at (5, 6). Reading x from the one and y from the
  // other covers a move and a fresh placement with different numbers.
  EXPECT_EQ(AtDepth(mc, 1)->matrix.tx, 7.0f);
  EXPECT_EQ(AtDepth(mc, 2)->matrix.ty, 6.0f);
  P().Update(33);
  EXPECT_EQ(Depths(mc), (std::vector<int>{1, 3}));
  // The named children are members of the clip while they are placed.
  const KZStringC b("b");
  // Frame 3 removed depth 2, where "b" stood, so the name must stop resolving in the same step as
  // the object leaves the list.
  EXPECT_EQ(mc->GetNativeHashVirtual()->Lookup(&b), nullptr);
  const KZStringC c("c");
  EXPECT_EQ(mc->GetNativeHashVirtual()->Lookup(&c), AtDepth(mc, 3));
  // A collection keeps everything the lists hold.
  mc->SetPlaying(false);
  // The test holds mc as a plain pointer with no reference of its own, so the comparisons below
  // depend on the display lists keeping the clip alive. The clip was stopped first so that the
  // following step stays on the third frame.
  VyxPartialGarbageCollection();
  P().Update(33);
  EXPECT_EQ(AtDepth(Level(0), 1), mc);
  EXPECT_EQ(Depths(mc), (std::vector<int>{1, 3}));
  EXPECT_EQ(mc->GetNativeHashVirtual()->Lookup(&c), AtDepth(mc, 3));
  P().Render();
}

// Frame numbers given to jumpToFrame count from 0, so 2 is the third frame and 0 the first. The
// test goes forward, lets script change the clip, then goes back, and compares what the timeline
// owns with what script owns.
TEST_F(PlayTest, FrameJumpsMergeTheReplayedFrames) {
  Start(kTimeline);
  VyxCIH* mc = AtDepth(Level(0), 1);
  ASSERT_NE(mc, nullptr);
  // Forward over frames: the third frame's state, with "a" kept and moved.
  mc->jumpToFrame(2);
  // "b" is placed in frame 2 and removed in frame 3. A jump across both must end without it, which
  // leaves depths 1 and 3.
  EXPECT_EQ(Depths(mc), (std::vector<int>{1, 3}));
  VyxCIH* a = AtDepth(mc, 1);
  EXPECT_EQ(a->matrix.tx, 7.0f);
  // Script moves "a" and places a clip of its own; back to frame 1 removes
  // the timeline's later children and keeps both.
  a->setProceduralProperty(VyxProceduralProperty_X, 50.0f, true);
  P().TakeLog();
  // The call below is made straight from the test, so the queue must hold nothing left over from
  // the jump.
  ASSERT_EQ(gpPool->m_pVyxActionPool.GetDequeSize(), 0);
  // Arguments go on the stack last first: the depth 5, then the name "made", which ends on top as
  // the first argument. callFunction is then told to take 2.
  gVyxActionInterpreter.stackPush(VyxInteger::Create(5));
  gVyxActionInterpreter.stackPush(VyxString::Create("made"));
  VyxValue* create = Member(mc, "createEmptyMovieClip");
  ASSERT_NE(create, nullptr);
  gVyxActionInterpreter.callFunction(mc, create, 2);
  // A call leaves its result on the stack. It has to be popped here, or it would stay there for
  // whatever uses the interpreter next.
  gVyxActionInterpreter.stackPop();
  mc->jumpToFrame(0);
  // The script asked for depth 5 and the clip is found at kVyxScriptDepthBase + 5. Script depths
  // are shifted clear of the timeline's, which is how the backward jump can drop depth 3 and leave
  // this clip alone.
  EXPECT_EQ(Depths(mc), (std::vector<int>{1, kVyxScriptDepthBase + 5}));
  EXPECT_EQ(AtDepth(mc, 1), a);
  // The forward jump had set x to 7 and frame 1 places "a" with no matrix at all. The 50 shows
  // that replaying the frame does not overwrite a position that script has set.
  EXPECT_EQ(a->matrix.tx, 50.0f);
  // Unknown labels and frame numbers outside the movie change nothing.
  mc->jumpToFrame(7);
  mc->jumpToFrame(-1);
  EXPECT_EQ(mc->GetCurrentFrame(), 0);
  // A label gives the frame's index from 0, the same numbering jumpToFrame takes, and -1 when no
  // frame carries it.
  EXPECT_EQ(LabelFrame(mc, "third"), 2);
  EXPECT_EQ(LabelFrame(mc, "fourth"), -1);
}

// Frame 2 names character 2 for depth 4 together with a move, while character 1 already stands
// there. The move is applied to the object in place and the new character number is not taken up.
TEST_F(PlayTest, CharacterAndMoveOnAnOccupiedDepthKeepTheObject) {
  Start(
      "character 1 shape 0 0 1 1\ncharacter 2 shape 0 0 2 2\n"
      "frame\n  place 4 char 1 name \"x\"\nend\n"
      "frame\n  place 4 char 2 move matrix 1 0 0 1 9 9\nend\n"
      "frame\n  action\n    stop\n  end\nend\n");
  VyxCIH* first = AtDepth(Level(0), 4);
  ASSERT_NE(first, nullptr);
  P().Update(33);
  EXPECT_EQ(AtDepth(Level(0), 4), first);
  EXPECT_EQ(first->matrix.tx, 9.0f);
  // The pointer is compared with entry 1 of the movie's own character table. Had the placement
  // swapped the character, it would be entry 2.
  EXPECT_EQ(first->GetData()->pCharacter, first->GetData()->pImage->GetCharacter(1));
}

TEST_F(PlayTest, PlacementsThatNameNoInstanceAreRefused) {
  // A font, a sound, an index past the movie, and depths outside the timeline's zone.
  Start(
      "character 1 font Sans\ncharacter 2 sound\ncharacter 3 shape 0 0 1 1\n"
      "frame\n  place 1 char 1\n  place 2 char 2\n  place 3 char 99\n  place 4 char 0\n"
      "  place 0 char 3\n  place 20000 char 3\n  place 5 char 3\n  remove 0\n  remove 70000\nend\n");
  // Of the seven placements only character 3 at depth 5 is valid. Character 0 is refused like the
  // others, and the two removals at depths 0 and 70000 must pass without touching the list.
  EXPECT_EQ(Depths(Level(0)), std::vector<int>{5});
}

// Sprite 1 is placed twice in the frame and also has an init action there, yet "init" may appear
// only once. Character 2 is exported under a "__Packages." name and its block comes out ahead of
// the ordinary one, and both before the frame's own action.
TEST_F(PlayTest, InitActionsRunOnceAndClassPackagesFirst) {
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "export 2 \"__Packages.Menu\"\n"
      "character 2 sprite\n  frame\n  end\nend\n"
      "frame\n"
      "  initaction 2\n    push \"package\"\n    trace\n  end\n"
      "  initaction 1\n    push \"init\"\n    trace\n  end\n"
      "  place 1 char 1\n  place 2 char 1\n"
      "  action\n    push \"frame\"\n    trace\n  end\n"
      "end\n");
  // The first-frame init actions run with the frame; the placements find them done.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"package", "init", "frame"}));
  // The movie has one frame and no stop action. A further step must repeat neither the init
  // actions nor the frame's action.
  P().Update(33);
  EXPECT_TRUE(Traces().empty());
}

TEST_F(PlayTest, ClipEventsAndEnterFrameHandlersFire) {
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "frame\n"
      "  place 1 char 1 name \"mc\" events\n"
      "    on 0x1\n      push \"load\"\n      trace\n    end\n"
      "    on 0x2\n      push \"enter\"\n      trace\n    end\n"
      "  end\n"
      "  action\n"
      "    push \"mc\"\n    getvariable\n    push \"onEnterFrame\"\n"
      "    function \"\"\n      push \"handler\"\n      trace\n    end\n"
      "    setmember\n"
      "    stop\n"
      "  end\n"
      "end\n");
  // The movie is started and has run its first frame, but only the 0x1 block has fired. The 0x2
  // block and the handler wait for the next frame step.
  EXPECT_EQ(Traces(), std::vector<std::string>{"load"});
  P().Update(33);
  // Enter-frame clip actions and the handler both go to the front of the queue.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"handler", "enter"}));
  P().Update(33);
  // Two more traces on the second step: the level is stopped by its own action, but the clip's
  // block and handler go on firing once each per step.
  EXPECT_EQ(Traces().size(), 2u);
}

// An enter-frame handler that a clip inherits from its prototype runs with
// the clip as its context, not the movie that defined it.
TEST_F(PlayTest, AnInheritedHandlerRunsBoundToTheClip) {
  // The script makes a plain object "p" with an onEnterFrame function and sets it as the __proto__
  // of "mc". The clip has no such member itself, so the handler can be found only through the
  // prototype chain.
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "frame\n"
      "  place 1 char 1 name \"mc\"\n"
      "  action\n"
      "    push \"p\" 0\n    initobject\n    setvariable\n"
      "    push \"p\"\n    getvariable\n    push \"onEnterFrame\"\n"
      "    function \"\"\n      push \"_name\"\n      getvariable\n      trace\n    end\n"
      "    setmember\n"
      "    push \"mc\"\n    getvariable\n    push \"__proto__\" \"p\"\n    getvariable\n    setmember\n"
      "    stop\n"
      "  end\n"
      "end\n");
  // The handler is attached by the first frame's action and has had no frame step of its own yet.
  EXPECT_TRUE(Traces().empty());
  for (int i = 0; i < 3; ++i) {
    P().Update(33);
    // The function looks up _name with no object in front, so the answer comes from the context it
    // runs in. "mc" proves that this is the clip and not the level whose action created the
    // function.
    EXPECT_EQ(Traces(), std::vector<std::string>{"mc"});
    VyxPartialGarbageCollection();  // between steps, with no copy queued
  }
}

TEST_F(PlayTest, AOneFrameClipStaysOnItsFrame) {
  Start(
      "character 1 shape 0 0 1 1\n"
      "character 2 sprite\n  frame\n    place 1 char 1\n    action\n      push \"ran\"\n      trace\n    end\n  end\nend\n"
      "frame\n  place 1 char 2\nend\n");
  // The action runs when the clip first shows its frame. The later steps are checked for silence,
  // so this also empties what has been traced so far.
  EXPECT_EQ(Traces(), std::vector<std::string>{"ran"});
  // Neither the clip nor the level has a stop action. With a single frame there is nowhere to
  // advance to, and coming round to the same frame must not run its action again.
  for (int i = 0; i < 3; ++i) P().Update(33);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(AtDepth(Level(0), 1)->GetCurrentFrame(), 0);
}

// One row of the property table: the matrix is put on the shape, the property is written unless
// set is NAN, and the value read back is compared with expected.
struct PropertyCase {
  const char* name;
  VyxMatrix matrix;
  int property;
  float set;  // NAN: read only
  float expected;
};

TEST_F(PlayTest, ProceduralPropertiesReadAndWriteInTheirUnits) {
  Start("character 1 shape 0 0 10 20\ncharacter 2 sprite\nend\nframe\n  place 1 char 1\n  place 2 char 2\nend\n");
  // 0.7853982 is a quarter of pi, so these are the cosine and sine of 45 degrees.
  const float c45 = std::cos(0.7853982f), s45 = std::sin(0.7853982f);
  // Scales are percentages taken from the length of an axis: the doubled, rotated row has x axis
  // (2 cos 45, 2 sin 45), of length 2, hence 200, where the first element alone would give about
  // 141. The shape is 10 wide, so an x scale of 2 gives width 20. Rotation wraps above 180 (190
  // becomes 190 - 360 = -170), while -190 comes back as written.
  const PropertyCase cases[] = {
      {"x scale of a half-scaled clip", {0.5f, 0, 0, 1, 0, 0}, VyxProceduralProperty_XScale, NAN, 50.0f},
      {"x scale of a doubled, rotated clip", {2 * c45, 2 * s45, -2 * s45, 2 * c45, 0, 0}, VyxProceduralProperty_XScale,
       NAN, 200.0f},
      {"rotation read back", {c45, s45, -s45, c45, 0, 0}, VyxProceduralProperty_Rotation, NAN, 45.0f},
      {"rotation 190", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_Rotation, 190.0f, -170.0f},
      {"rotation -190", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_Rotation, -190.0f, -190.0f},
      {"width of the shape", {2, 0, 0, 1, 0, 0}, VyxProceduralProperty_Width, NAN, 20.0f},
      {"width set", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_Width, 40.0f, 40.0f},
      {"height set to 0 floors the scale", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_YScale, 0.0f, 0.0f},
      {"alpha", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_Alpha, 30.0f, 30.0f},
      {"negative alpha", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_Alpha, -5.0f, 0.0f},
      {"red offset", {1, 0, 0, 1, 0, 0}, VyxProceduralProperty_RedOffset, 51.0f, 51.0f},
      {"unknown property", {1, 0, 0, 1, 0, 0}, 12, NAN, -1.0f},
  };
  VyxCIH* shape = AtDepth(Level(0), 1);
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    shape->matrix = c.matrix;
    // A matrix cannot tell -190 from 170 degrees, so a written rotation must be remembered beside
    // it. Clearing the flag along with each new matrix keeps one row's rotation from showing up in
    // the next.
    shape->mbHasRot = false;
    // NAN compares unequal even to itself, so a plain comparison could not pick out the read-only
    // rows.
    if (!std::isnan(c.set)) shape->setProceduralProperty(c.property, c.set, true);
    EXPECT_NEAR(shape->GetProceduralProperty(c.property), c.expected, 0.01f);
  }
  // Height 0 is taken as 0.0001: the scale stops at its floor.
  shape->matrix = VyxMatrix();
  shape->setProceduralProperty(VyxProceduralProperty_Height, 0.0f, true);
  // Writing a height of 0 leaves a small y scale behind, unlike the table row that writes a y
  // scale of 0 and reads back 0. A caller that wants exactly 0 has to go through the scale.
  EXPECT_NEAR(shape->GetProceduralProperty(VyxProceduralProperty_YScale), 1.1322573f, 0.0001f);
  // A width on a clip with nothing inside changes nothing.
  VyxCIH* empty = AtDepth(Level(0), 2);
  empty->setProceduralProperty(VyxProceduralProperty_Width, 100.0f, true);
  // The sprite has no content and so a width of 0. There is no ratio that would turn 0 into 100,
  // and the scale stays at 1.
  EXPECT_EQ(empty->matrix.a, 1.0f);
  EXPECT_EQ(empty->GetProceduralProperty(VyxProceduralProperty_Width), 0.0f);
  // The pointer in a translated clip's space.
  empty->matrix = VyxMatrix{1, 0, 0, 1, 10, 20};
  // The clip is moved by (10, 20), so the pointer at (15, 27) lies at (15 - 10, 27 - 20) = (5, 7)
  // in its own space.
  gpPool->nXMousePos = 15;
  gpPool->nYMousePos = 27;
  EXPECT_EQ(Member(empty, "_xmouse")->toFloat(), 5.0f);
  EXPECT_EQ(Member(empty, "_ymouse")->toFloat(), 7.0f);
  // Visible reads as 1 and 0.
  shape->setProceduralProperty(VyxProceduralProperty_Visible, 0.2f, true);
  // Even the non-zero 0.2 that was written counts as hidden.
  EXPECT_EQ(shape->GetProceduralProperty(VyxProceduralProperty_Visible), 0.0f);
}

TEST_F(PlayTest, MethodsOfMovieClips) {
  Start(
      "character 1 sprite\n  frame\n  end\n  frame\n    label \"two\"\n  end\n  frame\n  end\nend\n"
      "export 1 Panel\n"
      "frame\n"
      "  place 1 char 1 name \"mc\"\n"
      "  action\n" +
      CallMethod("mc", "stop", "", 0) +
      "    push 5 \"x\" \"Panel\" 3 \"this\"\n    getvariable\n    push \"attachMovie\"\n    callmethod\n    pop\n"
      "    push 0 \"mc\"\n    getvariable\n    push \"getDepth\"\n    callmethod\n    trace\n"
      "    push 0 \"x\"\n    getvariable\n    push \"getDepth\"\n    callmethod\n    trace\n"
      "  end\n"
      "end\n");
  // "mc" stands at timeline depth 1 and reports 1 - 16384 = -16383, while the clip attached at 5
  // reports 5. Scripts see depths counted from the start of their own zone, so timeline depths
  // come out negative.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"-16383", "5"}));
  VyxCIH* mc = AtDepth(Level(0), 1);
  // args is text in the test's own notation: in double quotes it is a frame label, otherwise a
  // frame number.
  struct GotoCase {
    const char* args;
    const char* method;
    int frame;
    bool playing;
  };
  // The rows depend on their order, since each starts from the state the last one left. Script
  // frame numbers count from 1, so "3" gives index 2. The label "none" and the number 0 lead
  // nowhere, and the clip then keeps both frame 2 and its playing state, although gotoAndStop was
  // called.
  const GotoCase cases[] = {{"\"two\"", "gotoAndStop", 1, false}, {"3", "gotoAndPlay", 2, true},
                            {"\"none\"", "gotoAndStop", 2, true},  {"0", "gotoAndStop", 2, true},
                            {"1", "gotoAndStop", 0, false}};
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    // For a label the text between the quotes is copied: "two" with its quotes is 5 characters, so
    // 3 are taken from the second one on. The cast gives both arms of the conditional the same
    // pointer type.
    gVyxActionInterpreter.stackPush(c.args[0] == '"' ? static_cast<VyxValue*>(VyxString::Create(std::string(c.args + 1, std::strlen(c.args) - 2).c_str()))
                                                     : VyxInteger::Create(std::atoi(c.args)));
    VyxValue* method = Member(mc, c.method);
    gVyxActionInterpreter.callFunction(mc, method, 1);
    // Drops the call's result, so that the next row finds the stack as this one did.
    gVyxActionInterpreter.stackPop();
    EXPECT_EQ(mc->GetCurrentFrame(), c.frame);
    EXPECT_EQ(mc->IsPlaying(), c.playing);
  }
  // A name that clips do not offer gives null, not an undefined value.
  EXPECT_EQ(Member(mc, "getURL"), nullptr);
}

// A clip of a registered class that extends a class extending MovieClip:
// in the method the derived class overrides, super is the base class's
// prototype; in the constructor, super() reaches the base constructor.
TEST_F(PlayTest, SuperInAMethodOfAClassClipIsTheBaseClassPrototype) {
  // The classes are defined and registered in the first frame and the clip is placed in the
  // second. The registration has to run first, since it decides which constructor the new clip
  // gets.
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "export 1 Sym\n"
      "frame\n"
      "  action\n"
      "    function Base\n      push \"base ctor\"\n      trace\n    end\n"
      "    push \"Base\"\n    getvariable\n    push \"MovieClip\"\n    getvariable\n    extends\n"
      "    push \"Base\"\n    getvariable\n    push \"prototype\"\n    getmember\n    push \"who\"\n"
      "    function \"\"\n      push \"base\"\n      return\n    end\n"
      "    setmember\n"
      "    function Derived\n      push 0 \"super\"\n      getvariable\n      push undefined\n      callmethod\n"
      "      pop\n    end\n"
      "    push \"Derived\"\n    getvariable\n    push \"Base\"\n    getvariable\n    extends\n"
      "    push \"Derived\"\n    getvariable\n    push \"prototype\"\n    getmember\n    push \"who\"\n"
      "    function \"\"\n      push \"derived+\" 0 \"super\"\n      getvariable\n      push \"who\"\n"
      "      callmethod\n      add2\n      return\n    end\n"
      "    setmember\n"
      "    push \"Derived\"\n    getvariable\n    push \"Sym\" 2 \"Object\"\n    getvariable\n"
      "    push \"registerClass\"\n    callmethod\n    pop\n"
      "  end\n"
      "end\n"
      "frame\n"
      "  place 1 char 1 name \"mc\"\n"
      "  action\n    push 0 \"mc\"\n    getvariable\n    push \"who\"\n    callmethod\n    trace\n    stop\n  end\n"
      "end\n");
  // The first frame only defines functions and links them. No instance exists yet, so no
  // constructor has run.
  EXPECT_TRUE(Traces().empty());
  P().Update(33);
  // "base ctor" comes from the super() call in Derived's constructor. In who, "derived+" is joined
  // to what super's who returns; if super were Derived's own prototype there, who would call
  // itself without end.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"base ctor", "derived+base"}));
}

// Inside a With block, _parent at the head of a path is the parent of the
// With object, not of the clip whose script runs.
TEST_F(PlayTest, ParentAtTheHeadOfAPathInAWithBlockIsTheWithObjectsParent) {
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "character 2 sprite\n  frame\n    place 1 char 1 name \"c\"\n  end\nend\n"
      "character 3 sprite\n  frame\n    action\n      push \"_level0.b.c\"\n      getvariable\n      with\n"
      "        push \"_parent._name\"\n        getvariable\n        trace\n      end\n    end\n  end\nend\n"
      "frame\n  place 1 char 2 name \"b\"\n  place 2 char 3 name \"a\"\n  action\n    stop\n  end\nend\n");
  // The script runs in "a", whose parent is the level, and the With object is "c", placed inside
  // "b". Tracing "b" shows that the path started from the With object.
  EXPECT_EQ(Traces(), std::vector<std::string>{"b"});
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(PlayTest, TheDrawStreamNestsTransformsAndOrdersMasks) {
  Start(
      "character 1 shape 0 0 10 10\n"
      "character 2 sprite\n  frame\n    place 1 char 1 matrix 1 0 0 1 3 0\n  end\nend\n"
      "frame\n"
      "  place 1 char 2 matrix 2 0 0 2 10 0 cxform 0x80FFFFFF 0x00100000\n"
      "  place 2 char 1 clip 5\n"
      "  place 3 char 1\n"
      "  place 6 char 1\n"
      "  action\n    stop\n  end\n"
      "end\n");
  // Drops what starting the movie wrote to the log, so that the comparison covers the drawing
  // alone.
  P().TakeLog();
  P().Render();
  // Level 0 is drawn as a child of the root list too: its identity first.
  const std::string expected =
      "cxform 1 1 1 1 + 0 0 0 0\n"
      "matrix 1 0 0 1 0 0\n"
      "cxform 0.502 1 1 1 + 0 0.06275 0 0\n"
      "matrix 2 0 0 2 10 0\n"
      "cxform 0.502 1 1 1 + 0 0.06275 0 0\n"
      "matrix 2 0 0 2 16 0\n"
      "draw 1.1 none\n"
      "matrix 2 0 0 2 10 0\n"
      "matrix 1 0 0 1 0 0\n"
      "cxform 1 1 1 1 + 0 0 0 0\n"
      "matrix 1 0 0 1 0 0\n"
      "draw 1.1 add\n"
      "matrix 1 0 0 1 0 0\n"
      "cxform 1 1 1 1 + 0 0 0 0\n"
      "matrix 1 0 0 1 0 0\n"
      "draw 1.1 none\n"
      "matrix 1 0 0 1 0 0\n"
      "cxform 1 1 1 1 + 0 0 0 0\n"
      "matrix 1 0 0 1 0 0\n"
      "draw 1.1 subtract\n"
      "matrix 1 0 0 1 0 0\n"
      "cxform 1 1 1 1 + 0 0 0 0\n"
      "matrix 1 0 0 1 0 0\n"
      "draw 1.1 none\n"
      "matrix 1 0 0 1 0 0\n"
      "matrix 1 0 0 1 0 0\n";
  // Inside the sprite the shape's offset 3 is doubled and added to 10: 2 * 3 + 10 = 16. Alpha 0x80
  // is 128 / 255 = 0.502 and the red bias 0x10 is 16 / 255 = 0.06275, printed alpha first. Depth 2
  // is a mask up to depth 5: it is added, depth 3 is drawn under it, and it is subtracted before
  // depth 6.
  EXPECT_EQ(P().TakeLog(), expected);
  // Every push must have met its pop by the end of a frame, or the next one would start from a
  // transform left behind.
  EXPECT_EQ(gpRenderingContext->nCXFormStack, 0);
  EXPECT_EQ(gpRenderingContext->nVertexMatrixStack, 0);
}

TEST_F(PlayTest, OverlappingMasksComeOffSmallestClipDepthFirst) {
  Start(
      "character 1 shape 0 0 1 1\ncharacter 2 shape 0 0 2 2\ncharacter 3 shape 0 0 3 3\n"
      "frame\n  place 1 char 1 clip 4\n  place 2 char 2 clip 8\n  place 3 char 3\n  place 5 char 3\n"
      "  place 7 char 3 clip 9\n  place 9 char 3\nend\n");
  P().TakeLog();
  P().Render();
  // Mask 1.1 reaches depth 4 and comes off before depth 5 is drawn. At depth 7 a third mask, up to
  // 9, joins 1.2, which reaches 8 and comes off before depth 9. The end depth itself is still
  // masked, so depth 9 is drawn before the last mask is subtracted at the end of the list.
  EXPECT_EQ(Lines("draw"), (std::vector<std::string>{"1.1 add", "1.2 add", "1.3 none", "1.1 subtract", "1.3 none",
                                                      "1.3 add", "1.2 subtract", "1.3 none", "1.3 subtract"}));
}

TEST_F(PlayTest, AnInvisibleSpriteDrawsNothingInside) {
  Start(
      "character 1 shape 0 0 1 1\n"
      "character 2 sprite\n  frame\n    place 1 char 1 clip 3\n    place 2 char 1\n  end\nend\n"
      "frame\n  place 1 char 2 name \"mc\"\n  place 2 char 1\nend\n");
  // The hidden sprite holds a mask as well as a shape, so neither an add nor a subtract may
  // appear. The one draw left is the level's own shape at depth 2.
  AtDepth(Level(0), 1)->setProceduralProperty(VyxProceduralProperty_Visible, 0.0f, true);
  P().TakeLog();
  P().Render();
  EXPECT_EQ(Lines("draw"), std::vector<std::string>{"1.1 none"});
}

TEST_F(PlayTest, MoreThanThirtyTwoMasksDrawTheirContentUnmasked) {
  std::string description = "character 1 shape 0 0 1 1\nframe\n";
  // All the masks reach depth 40, past the content at 34, so none can come off early and all 33
  // would have to be open at once.
  for (int d = 1; d <= 33; ++d) description += "  place " + std::to_string(d) + " char 1 clip 40\n";
  description += "  place 34 char 1\nend\n";
  Start(description);
  P().TakeLog();
  P().Render();
  const std::vector<std::string> draws = Lines("draw");
  int adds = 0, subtracts = 0;
  for (const std::string& d : draws) {
    adds += d == "1.1 add";
    subtracts += d == "1.1 subtract";
  }
  // One of the 33 masks is neither added nor subtracted. Equal counts show that the masks which
  // were opened are also closed.
  EXPECT_EQ(adds, 32);
  EXPECT_EQ(subtracts, 32);
  P().Render();
  // The overflow is reported once.
  int reports = 0;
  for (const std::string& line : Lines("VyxDisplayList:")) reports += !line.empty();
  EXPECT_LE(reports, 1);
}

TEST_F(PlayTest, NestingDeeperThanTheStacksDrawsWithoutFurtherNesting) {
  // Twenty sprites inside each other, each moved one pixel; a shape at the bottom.
  std::string description = "character 1 shape 0 0 1 1\n";
  // Sprite n holds character n - 1, so 21 is the outermost and 2 holds the shape. Twenty levels go
  // past the 16 entries of the context's stacks.
  for (int n = 2; n <= 21; ++n) {
    description += "character " + std::to_string(n) + " sprite\n  frame\n    place 1 char " + std::to_string(n - 1) +
                   " matrix 1 0 0 1 1 0\n  end\nend\n";
  }
  description += "frame\n  place 1 char 21 matrix 1 0 0 1 1 0\nend\n";
  Start(description);
  P().TakeLog();
  P().Render();
  EXPECT_EQ(Lines("draw"), std::vector<std::string>{"1.1 none"});
  // A push that was refused must not be answered by a pop. A count other than 0 here would mean
  // that the two had come apart on the deep levels.
  EXPECT_EQ(gpRenderingContext->nVertexMatrixStack, 0);
  EXPECT_EQ(gpRenderingContext->nCXFormStack, 0);
}

// ---------------------------------------------------------------------------
// The rendering context on its own.

TEST(RenderingContextTest, ColourTransformsComposeAndMatricesMultiply) {
  VyxRenderingContext context;
  VyxCXForm parent;
  parent.scale[0] = 0.5f;
  parent.translate[0] = 0.2f;
  context.appendColourTransform(parent);
  // Saves the current transform, alpha scale 0.5 and offset 0.2, so that the matching pop can
  // bring it back after the two appends below.
  ASSERT_TRUE(context.pushColourTransform());
  VyxCXForm child;
  child.translate[0] = 0.5f;
  context.appendColourTransform(child);
  EXPECT_FLOAT_EQ(context.curCXForm.scale[0], 0.5f);
  // Offsets are simply added: 0.2 + 0.5 = 0.7. Scaling the child's offset by the parent's 0.5
  // would have given 0.45.
  EXPECT_FLOAT_EQ(context.curCXForm.translate[0], 0.7f);
  VyxCXForm half;
  half.scale[0] = 0.5f;
  context.appendColourTransform(half);
  // Scales multiply, 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(context.curCXForm.scale[0], 0.25f);
  context.popColourTransform();
  // The pop also empties the stack again, so the loop below has the full depth to fill.
  EXPECT_FLOAT_EQ(context.curCXForm.translate[0], 0.2f);
  // Sixteen pushes fit, the seventeenth is refused.
  for (int i = 0; i < VyxRenderingContext::kStackDepth; ++i) EXPECT_TRUE(context.pushColourTransform());
  EXPECT_FALSE(context.pushColourTransform());

  // The first matrix scales by 2 and 3 and then moves by (10, 20); the second turns by 90 degrees
  // and moves by (1, 2). The two do not commute, so a swapped order would show: the point (1, 0)
  // would land at (-19, 14).
  const VyxMatrix a{2, 0, 0, 3, 10, 20};
  const VyxMatrix b{0, 1, -1, 0, 1, 2};
  VyxMatrix out;
  multMatrix(a, b, &out);
  // B first, then A: (1,0) -> B -> (1, 3) -> A -> (12, 29).
  EXPECT_FLOAT_EQ(out.a * 1 + out.c * 0 + out.tx, 12.0f);
  EXPECT_FLOAT_EQ(out.b * 1 + out.d * 0 + out.ty, 29.0f);
  VyxMatrix alias = a;
  // The output may be the same object as an input. Writing elements before all the inputs are read
  // would spoil the later ones.
  multMatrix(alias, b, &alias);
  EXPECT_EQ(std::memcmp(&alias, &out, sizeof out), 0);
  VyxRect rect;
  VyxRect local{0, 0, 1, 1};
  context.curVertexMatrix = b;
  // The corners of the unit square go through the matrix to (1, 2), (1, 3), (0, 2) and (0, 3), so
  // x spans 0 to 1 and y spans 2 to 3. A top of 2 shows that a fresh rectangle does not count the
  // origin as already inside.
  context.expandBoundingRect(&rect, local);
  EXPECT_FLOAT_EQ(rect.fLeft, 0.0f);
  EXPECT_FLOAT_EQ(rect.fRight, 1.0f);
  EXPECT_FLOAT_EQ(rect.fTop, 2.0f);
  EXPECT_FLOAT_EQ(rect.fBottom, 3.0f);
}

TEST(RenderingContextTest, PackedColourTransformsUnpackByte255) {
  VyxnCXForm packed;
  // The highest byte is component 0. The scale bytes FF, 80 and 00 give 1, 128 / 255 and 0 for
  // components 0, 1 and 3, and the bias byte 33 is 51 / 255 = 0.2.
  packed.nScale = 0xFF80FF00u;
  packed.nBias = 0x00FF0033u;
  const VyxCXForm cx = VyxUnpackCXForm(packed);
  EXPECT_FLOAT_EQ(cx.scale[0], 1.0f);
  EXPECT_FLOAT_EQ(cx.scale[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(cx.scale[3], 0.0f);
  EXPECT_FLOAT_EQ(cx.translate[1], 1.0f);
  EXPECT_FLOAT_EQ(cx.translate[3], 0.2f);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Unhappy orders.

TEST_F(PlayTest, DuplicatesOfAScriptMadeClipShareItsRecordAndFreeItOnce) {
  Start(
      "frame\n  action\n"
      "    push 4 \"e\" 2 \"this\"\n    getvariable\n    push \"createEmptyMovieClip\"\n    callmethod\n    pop\n"
      "    push \"e\" \"f\" 9\n    clonesprite\n"
      "    push \"f\" \"g\" 10\n    clonesprite\n"
      "    stop\n"
      "  end\nend\n");
  // createEmptyMovieClip takes a script depth, which is shifted by the base, while clonesprite
  // uses its depth as it stands. That is why the copies are found at plain 9 and 10.
  VyxCIH* e = AtDepth(Level(0), kVyxScriptDepthBase + 4);
  VyxCIH* f = AtDepth(Level(0), 9);
  VyxCIH* g = AtDepth(Level(0), 10);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(e->Sprite()->mpDynamic, nullptr);
  EXPECT_EQ(f->Sprite()->mpDynamic, e->Sprite()->mpDynamic);
  // One reference each for "e", "f" and "g", although "g" was copied from "f" and not from "e".
  EXPECT_EQ(e->Sprite()->mpDynamic->nRefs, 3);
  // The source goes first, then a collection; the duplicates keep the record.
  Level(0)->Sprite()->displayList.removeObject(e);
  VyxPartialGarbageCollection();
  P().Update(33);
  // Only the source's reference is gone. Had the record been freed with the clip that first made
  // it, both copies would be left with a dead pointer.
  EXPECT_EQ(f->Sprite()->mpDynamic->nRefs, 2);
  EXPECT_EQ(f->Sprite()->FrameCount(), 0);
  Level(0)->Sprite()->displayList.removeObject(g);
  // The last one goes with the player (the fixture checks every block came back).
}

TEST_F(PlayTest, AClipThatRemovesItselfFromItsOwnHandler) {
  Start(
      "character 1 sprite\n  frame\n  end\nend\n"
      "frame\n"
      "  place 1 char 1 name \"mc\" events\n"
      "    on 0x2\n"
      "      push 0 \"this\"\n      getvariable\n      push \"removeMovieClip\"\n      callmethod\n      pop\n"
      "      push \"after\"\n      trace\n"
      "    end\n"
      "  end\n"
      "  action\n    stop\n  end\n"
      "end\n");
  ASSERT_NE(AtDepth(Level(0), 1), nullptr);
  P().Update(33);
  EXPECT_EQ(AtDepth(Level(0), 1), nullptr);
  // The block goes on to its end after its own clip has left the list, so the running code and its
  // context must outlive the removal.
  EXPECT_EQ(Traces(), std::vector<std::string>{"after"});
  // With the clip gone, a collection, a step and a drawing pass go over everything that might
  // still point to it.
  VyxPartialGarbageCollection();
  P().Update(33);
  P().Render();
}

TEST_F(PlayTest, ATimerThatClearsItselfWhileFiring) {
  Start(
      "frame\n  action\n"
      "    function once\n      push \"fired\"\n      trace\n      push \"id\"\n      getvariable\n"
      "      push 1 \"clearInterval\"\n      callfunction\n      pop\n    end\n"
      "    push \"id\" 10 \"once\"\n    getvariable\n    push 2 \"setInterval\"\n    callfunction\n    setvariable\n"
      "    stop\n"
      "  end\nend\n");
  // setInterval got the function and a period of 10 ms, and its result is stored in "id" for the
  // handler to clear.
  ASSERT_EQ(gnIntervalTimers, 1);
  P().TakeLog();
  P().Update(33);
  P().Update(33);
  // A step of 33 ms spans more than three periods of 10 ms, yet the text appears once. The timer
  // removed itself during its first call and must not be fired again from the entry it gave up.
  EXPECT_EQ(Traces(), std::vector<std::string>{"fired"});
  EXPECT_EQ(gnIntervalTimers, 0);
}

TEST_F(PlayTest, ActionsAddedAtTheFrontWhileDrainingDoNotRun) {
  Start("frame\n  action\n    stop\n  end\nend\n");
  // A small action block made by hand: it pushes the timer value and traces it, and the 0 ends it.
  // Each run therefore leaves one trace to count.
  static const unsigned char kTrace[] = {VyxActionGetTimer, VyxActionTrace, 0};
  VyxActionQueueC& queue = gpPool->m_pVyxActionPool;
  VyxCIH* level = Level(0);
  // A native function queued at the back adds one action at the front and one at the back.
  static VyxCIH* sTarget = nullptr;
  // The target is a static because the lambda has to turn into a plain function pointer, which a
  // lambda with captures cannot do.
  sTarget = level;
  VyxNativeFunction* adder = VyxNativeFunction::Create([](VyxValue*, int) -> VyxValue* {
    gpPool->m_pVyxActionPool.AddActionFront(kTrace, sTarget, 0);
    gpPool->m_pVyxActionPool.AddActionBack(kTrace, sTarget, 0);
    return nullptr;
  });
  ASSERT_NE(adder, nullptr);
  queue.AddFunctionBack(level, adder, 0, 0);
  P().TakeLog();
  gpPool->runActions();
  // The action added at the back is reached in the same drain and gives the single trace. The one
  // added at the front is not run, and since the queue ends empty it is not kept for later either.
  EXPECT_EQ(Traces().size(), 1u);
  EXPECT_EQ(queue.GetDequeSize(), 0);
}

TEST_F(PlayTest, OnlyTheFirstBackgroundColourAfterALoadCounts) {
  Start("frame\n  bgcolour 0x010203\n  bgcolour 0x040506\nend\nframe\n  bgcolour 0x070809\nend\n");
  // Steps to the second frame, whose colour must be ignored just like the second one of the first
  // frame.
  P().Update(33);
  const std::vector<std::string> colours = Lines("bgcolour");
  EXPECT_EQ(colours, std::vector<std::string>{"0x010203"});
}

}  // namespace
