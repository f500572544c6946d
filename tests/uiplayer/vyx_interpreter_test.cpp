// Tool-made movies run on a level instance: the trace lines their first
// frame prints, the stored form after resolve and un-resolve, and the
// refusal of damaged images.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "uimovie/uimovie_writer.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_action_stream.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_string_pool.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;
namespace W = quillmoor::writers;

// The print hook is a plain function pointer with no context argument, so its lines are gathered
// in one shared list.
std::vector<std::string>& Printed() {
  static std::vector<std::string> lines;
  return lines;
}

// Stores one entry per call, newline included. Text beyond 511 characters is cut by vsnprintf, not
// overrun.
void Print(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Printed().push_back(buffer);
}

// Loads of rendering units and of sounds share this counter, and their frees share the next one,
// so a balanced movie ends with equal totals.
int gLoads = 0;
int gFrees = 0;
// The handle is a made-up nonzero number that nothing here dereferences. Index 3 gives 0x1003.
void* LoadUnit(void*, int index) {
  ++gLoads;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + index));
}
void FreeUnit(void*) { ++gFrees; }
// A different base keeps sound handles apart from those of rendering units: index 3 gives 0x2003.
void* LoadSound(void*, int index, const char*) {
  ++gLoads;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x2000 + index));
}
// The middle piece has no equals sign. The loadVariables case expects a to be 1 and b to be
// undefined, so parsing stops at that piece instead of skipping it.
VyxValue* LoadVariables(const char*) { return VyxString::Create("a=1&junk&b=2"); }

// Carries a movie from text to trace lines. Assemble fills mBlobs, Resolve works in place on those
// buffers, a level plays the result, and the hooks record what it prints and loads. The buffers
// must therefore stay put from Resolve until Unresolve.
class MovieTest : public vyx_test::PlayerTest {
 protected:
  void SetUp() override {
    vyx_test::PlayerTest::SetUp();
    // The hooks are set after the base SetUp, so nothing that it stores in the table can replace
    // them.
    gVyxFuncs.pfnDebugPrint = Print;
    gVyxFuncs.pfnLoadRenderingUnit = LoadUnit;
    gVyxFuncs.pfnFreeRenderingUnit = FreeUnit;
    gVyxFuncs.pfnLoadSound = LoadSound;
    // Sounds go back through the same function as rendering units, which is what lets gFrees be
    // compared with gLoads.
    gVyxFuncs.pfnFreeSound = FreeUnit;
    gVyxFuncs.pfnLoadVariables = LoadVariables;
    Printed().clear();
    gLoads = gFrees = 0;
  }
  void TearDown() override {
    // The level plays out of the resolved movie, so it goes first, then the movie, and the player
    // itself last. Tests that already cleaned up run these two calls a second time.
    VyxRemoveLevel(0);
    mFile.Unresolve();
    vyx_test::PlayerTest::TearDown();
  }

  void Assemble(const std::string& description) {
    std::string error;
    // ASSERT leaves only this helper, not the test that called it, so a caller that goes on to use
    // the blobs has to check for a fatal failure itself.
    ASSERT_TRUE(W::AssembleUiMovie(description, &mBlobs, &error)) << error;
  }

  // Resolves the movie, places it on level 0 and runs its first frame's
  // action streams; the trace lines, without their prefix.
  std::vector<std::string> Run(const std::string& description) {
    Assemble(description);
    // Stops here when assembly failed, since the blobs would not hold the movie asked for.
    if (HasFatalFailure()) return {};
    EXPECT_TRUE(mFile.Resolve(mBlobs.image.data(), mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(),
                              nullptr))
        << mFile.GetLastReport();
    // Must come before any script runs, because the version changes results: adding 1 and
    // undefined gives "undefined" in version 7 and "1" in version 6.
    VyxSetSwfVersion(mFile.getSwfVersion());
    VyxCIH* level = VyxCreateLevel(0, &mFile);
    const VyxMovieView& movie = level->GetMovie();
    // Only the action controls of frame 0 are run, in stored order. Other controls of the frame
    // are passed over, and no later frame is entered.
    for (int i = 0; i < movie.ControlCount(0); ++i) {
      const unsigned char* control = movie.Control(0, i);
      // The first word of a control is its type.
      if (VyxRead32(control) != VyxControlType_DoAction) continue;
      // Each stream gets its own prepare and cleanup pair, and the token ties the two together.
      const int token = gVyxActionInterpreter.PrepareForExecution();
      gVyxActionInterpreter.runStream(VyxRef(control + VyxLayout::kDoActionStream), level, -1, level);
      gVyxActionInterpreter.CleanupAfterExecution(token);
    }
    // Checked after every script, including those that stop early or leave values behind. Even the
    // loop that fills the operand stack must end with it empty.
    EXPECT_EQ(gVyxActionInterpreter.stack.GetCount(), 0);
    EXPECT_EQ(gVyxActionInterpreter.thisStack.GetCount(), 0);
    std::vector<std::string> traces;
    for (const std::string& line : Printed()) {
      // The prefix is 10 characters long, and 11 also takes off the newline. "VyxTrace: 15\n" has
      // 13 characters, so substr(10, 2) gives "15". Lines without the prefix, such as reports, are
      // left out.
      if (line.rfind("VyxTrace: ", 0) == 0) traces.push_back(line.substr(10, line.size() - 11));
    }
    return traces;
  }

  // Owns the bytes that mFile works on while it is resolved. Assembling again in that span would
  // pull them away from under it.
  W::UiMovieBlobs mBlobs;
  VyxMovieImage mFile;
};

// Wraps a script as the single action of a single frame. The script has to finish with a newline,
// because the closing "end" is appended directly to it.
std::string Movie(int version, const std::string& script) {
  return "version " + std::to_string(version) + "\nframe\n  action\n" + script + "  end\nend\n";
}

struct Case {
  const char* name;
  int version;
  // Call arguments are pushed last to first, then their number, then the function's name: push "B"
  // "A" 2 "g" calls g with a = "A" and b = "B". Trace pops the value it prints.
  const char* script;
  // Trace texts in the order printed. An empty list means that the script must print no trace at
  // all, as after an uncaught throw.
  std::vector<std::string> expected;
};

// Some results follow from rules that are easy to miss. The shift rows agree with a count taken
// modulo 64: 33 pushes the bit out and gives 0, 64 acts as 0 and leaves 1, and -8 shifted right by
// 40 keeps only its sign, -1. Array(3) sets a length, while Array(2.5) makes one element, so the
// lengths are 3 and 1. In function2 the preloaded this, super and global take registers 1, 2 and 3
// in that order, so parameter a starts at 4.
const Case kCases[] = {
    {"add of undefined, version 7", 7, "push 1 undefined\nadd\ntrace\n", {"undefined"}},
    {"add of undefined, version 6", 6, "push 1 undefined\nadd\ntrace\n", {"1"}},
    {"integer arithmetic wraps", 7, "push 2147483647 1\nadd\ntrace\npush 7 2\nsubtract\ntrace\n", {"-2147483648", "5"}},
    {"divide and modulo by zero", 7, "push 1 0\ndivide\ntrace\npush 5 0\nmodulo\ntrace\npush 7 2\nmodulo\ntrace\n",
     {"undefined", "undefined", "1"}},
    {"shifts", 7, "push 1 33\nbitlshift\ntrace\npush -8 1\nbitrshift\ntrace\npush -8 40\nbitrshift\ntrace\npush 1 64\nbitlshift\ntrace\n",
     {"0", "-4", "-1", "1"}},
    {"equals within 0.001", 7, "push 1 1.0005\nequals\ntrace\npush 1 2\nequals\ntrace\n", {"true", "false"}},
    {"strict equals ignores case", 7, "push \"Abc\" \"aBC\"\nstrictequals\ntrace\npush 0.1 0.1005\nstrictequals\ntrace\n",
     {"true", "true"}},
    {"strings", 7,
     "push \"ab\" \"cd\"\nstringadd\ntrace\npush \"x\" undefined\nadd2\ntrace\npush \"hello\" 2 3\nsubstring\ntrace\n",
     {"abcd", "xundefined", "ell"}},
    {"string less than leaves both operands", 7, "push \"a\" \"b\"\nstringlessthan\ntrace\ntrace\n", {"b", "a"}},
    {"loop", 7,
     "push \"i\" 0\nsetvariable\nL0:\npush \"i\"\ngetvariable\npush 3\nlessthan2\nnot\nbranchiftrue L1\npush \"i\"\n"
     "getvariable\ntrace\npush \"i\" \"i\"\ngetvariable\nincrement\nsetvariable\nbranchalways L0\nL1:\n",
     {"0", "1", "2"}},
    {"closure sees locals after return", 7,
     "function mk x\n  push \"y\" 10\n  definelocal\n  function \"\"\n    push \"x\"\n    getvariable\n    push \"y\"\n"
     "    getvariable\n    add2\n    return\n  end\n  return\nend\npush 5 1 \"mk\"\ncallfunction\npush \"f\"\nstackswap\n"
     "setvariable\npush 0 \"f\"\ncallfunction\ntrace\n",
     {"15"}},
    {"missing arguments are undefined", 7,
     "function two a b\n  push \"b\"\n  getvariable\n  return\nend\npush 1 1 \"two\"\ncallfunction\ntrace\n", {"undefined"}},
    {"function2 preloads this, super and global", 7,
     "function2 g flags this,super,global regs 5 r4:a r0:b\n  push r:1\n  targetpath\n  trace\n  push r:3\n  typeof\n"
     "  trace\n  push r:4\n  trace\n  push \"b\"\n  getvariable\n  trace\nend\npush \"B\" \"A\" 2 \"g\"\ncallfunction\npop\n",
     {"_level0", "object", "A", "B"}},
    {"a kind-1 StoreRegister writes the caller's window", 7,
     "function k\n  push 99\n  storeregister 0\n  pop\nend\npush 1\nstoreregister 0\npop\npush 0 \"k\"\ncallfunction\n"
     "pop\npush r:0\ntrace\n",
     {"99"}},
    {"construction and instanceof", 7,
     "function Point px\n  push \"this\"\n  getvariable\n  push \"x\" \"px\"\n  getvariable\n  setmember\nend\npush \"p\" 7 1 "
     "\"Point\"\nnewobject\nsetvariable\npush \"p\"\ngetvariable\npush \"x\"\ngetmember\ntrace\npush \"p\"\ngetvariable\n"
     "push \"Point\"\ngetvariable\ninstanceof\ntrace\npush \"p\"\ngetvariable\npush \"Object\"\ngetvariable\ninstanceof\ntrace\n",
     {"7", "true", "true"}},
    {"extends", 7,
     "function Base\nend\nfunction Derived\nend\npush \"Derived\"\ngetvariable\npush \"Base\"\ngetvariable\nextends\n"
     "push \"d\" 0 \"Derived\"\nnewobject\nsetvariable\npush \"d\"\ngetvariable\npush \"Base\"\ngetvariable\ninstanceof\ntrace\n",
     {"true"}},
    {"new TextFormat takes its arguments by position", 7,
     "push \"t\" 40 7 6 5 \"center\" 0 0 -1 0 true 16711680 12 \"Sans\" 13 \"TextFormat\"\nnewobject\nsetvariable\n"
     "push \"u\" 9 \"Mono\" 2 \"TextFormat\"\nnewobject\nsetvariable\n"
     "push \"t\"\ngetvariable\npush \"font\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"size\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"color\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"bold\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"italic\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"underline\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"align\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"leftMargin\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"rightMargin\"\ngetmember\ntrace\npush \"t\"\ngetvariable\npush \"indent\"\ngetmember\ntrace\n"
     "push \"u\"\ngetvariable\npush \"font\"\ngetmember\ntrace\npush \"u\"\ngetvariable\npush \"size\"\ngetmember\ntrace\npush \"u\"\ngetvariable\npush \"color\"\ngetmember\ntrace\npush \"u\"\ngetvariable\npush \"bold\"\ngetmember\ntrace\npush \"u\"\ngetvariable\npush \"align\"\ngetmember\ntrace\npush \"u\"\ngetvariable\npush \"indent\"\ngetmember\ntrace\n",
     {"Sans", "12", "16711680", "true", "false", "undefined", "center", "5", "6", "7",
      "Mono", "9", "undefined", "undefined", "undefined", "undefined"}},
    {"Array(3) and Array(2.5)", 7,
     "push 3 1 \"Array\"\nnewobject\npush \"length\"\ngetmember\ntrace\npush 2.5 1 \"Array\"\nnewobject\npush \"length\"\n"
     "getmember\ntrace\n",
     {"3", "1"}},
    {"throw caught across calls with finally", 7,
     "function thrower\n  push \"boom\"\n  throw\nend\ntry catch e\n  push 0 \"thrower\"\n  callfunction\n  push \"no\"\n  trace\n"
     "catch\n  push \"e\"\n  getvariable\n  trace\nfinally\n  push \"finally\"\n  trace\nend\npush \"after\"\ntrace\n",
     {"boom", "finally", "after"}},
    {"a return inside try returns from the function after its finally block", 7,
     "function f\n  try\n    push \"in\"\n    return\n  finally\n    push \"finally\"\n    trace\n  end\n"
     "  push \"after\"\n  trace\n  push \"late\"\n  return\nend\npush 0 \"f\"\ncallfunction\ntrace\n",
     {"finally", "in"}},
    {"a return inside catch and inside a nested try", 7,
     "function g\n  try catch e\n    push \"boom\"\n    throw\n  catch\n    try\n      push \"e\"\n      getvariable\n"
     "      return\n    end\n    push \"inner\"\n    trace\n  end\n  push \"late\"\n  return\nend\npush 0 \"g\"\n"
     "callfunction\ntrace\n",
     {"boom"}},
    {"a return inside finally replaces the result and drops the throw", 7,
     "function h\n  try\n    push \"x\"\n    throw\n  finally\n    push \"fin\"\n    return\n  end\n  push \"late\"\n"
     "  return\nend\npush 0 \"h\"\ncallfunction\ntrace\n",
     {"fin"}},
    {"a return inside try ends a frame's script", 7, "try\n  push 1\n  return\nend\npush \"after\"\ntrace\n", {}},
    {"an uncaught throw ends the stream", 7, "push \"x\"\nthrow\npush \"no\"\ntrace\n", {}},
    {"with block", 7,
     "push \"o\" \"v\" 42 1\ninitobject\nsetvariable\npush \"o\"\ngetvariable\nwith\n  push \"v\"\n  getvariable\n  trace\n"
     "end\npush \"v\"\ngetvariable\ntrace\n",
     {"42", "undefined"}},
    {"with over undefined skips its block", 7, "push undefined\nwith\n  push \"in\"\n  trace\nend\npush \"out\"\ntrace\n",
     {"out"}},
    {"with over a number skips its block", 7, "push 3\nwith\n  push \"in\"\n  trace\nend\npush \"out\"\ntrace\n", {"out"}},
    {"global functions", 7,
     "push \"a b\" 1 \"escape\"\ncallfunction\ntrace\npush 9\nasciitochar\npush 1 \"escape\"\ncallfunction\ntrace\n"
     "push \"a+%41\" 1 \"unescape\"\ncallfunction\ntrace\npush \"0x1F\" 1 \"isNaN\"\ncallfunction\ntrace\n"
     "push \"1e5\" 1 \"isNaN\"\ncallfunction\ntrace\npush \"0\" 1 \"Boolean\"\ncallfunction\ntrace\n"
     "push undefined 1 \"setInterval\"\ncallfunction\ntrace\n",
     {"a%20b", "%9", "a A", "false", "true", "false", "0"}},
    {"loadVariables through slot 13", 7,
     "push \"o\" 0\ninitobject\nsetvariable\npush \"vars.txt\" \"o\"\ngeturl2\npush \"o\"\ngetvariable\npush \"a\"\ngetmember\n"
     "trace\npush \"o\"\ngetvariable\npush \"b\"\ngetmember\ntrace\n",
     {"1", "undefined"}},
    {"random", 7, "push 0\nrandom\ntrace\npush 1\nrandom\ntrace\npush undefined\nrandom\ntrace\n", {"0", "0", "0"}},
    {"target paths of the level", 7, "push \"/\"\ntargetpath\ntrace\npush \"_level0\"\ntargetpath\ntrace\n",
     {"_level0", "_level0"}},
    {"delete of a missing member pushes 1", 7, "push \"o\" 0\ninitobject\nsetvariable\npush \"o\"\ngetvariable\npush \"zz\"\ndelete\ntrace\n",
     {"1"}},
    {"pop at the frame base leaves the caller's values", 7,
     "function p\n  pop\n  pop\n  push \"in\"\n  return\nend\npush \"kept\" 0 \"p\"\ncallfunction\ntrace\ntrace\n",
     {"in", "kept"}},
    {"property index outside 0-21 does nothing", 7, "push \"_level0\" 40\ngetproperty\ntrace\n", {"undefined"}},
    {"typeof", 7, "push 1\ntypeof\ntrace\npush \"s\"\ntypeof\ntrace\npush \"_level0\"\ngetvariable\ntypeof\ntrace\n",
     {"number", "string", "movieclip"}},
};

// All cases share one fixture, so the level, the movie and the printed lines are cleared by hand
// after each one, in the order TearDown uses. SCOPED_TRACE puts the case's name into any failure.
TEST_F(MovieTest, FirstFrameTraces) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(Movie(c.version, c.script)), c.expected);
    VyxRemoveLevel(0);
    mFile.Unresolve();
    Printed().clear();
  }
}

// Object o has members a and b, and its prototype p has c. The script loops over the names that
// enumerate pushed until it meets the undefined beneath them. Three names in all also show that
// __proto__ itself is not listed.
TEST_F(MovieTest, EnumerationWalksThePrototypeChain) {
  const std::vector<std::string> names =
      Run(Movie(7,
                "push \"p\" \"c\" 3 1\ninitobject\nsetvariable\npush \"o\" \"a\" 1 \"b\" 2 2\ninitobject\nsetvariable\n"
                "push \"o\"\ngetvariable\npush \"__proto__\" \"p\"\ngetvariable\nsetmember\npush \"o\"\nenumerate\nL0:\n"
                "pushduplicate\npush undefined\nstrictequals\nbranchiftrue L1\ntrace\nbranchalways L0\nL1:\npop\n"));
  // The loop pops the names from the top: the prototype's come first.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "c");
  // The order within one object comes from its hash, so either order of a and b is accepted.
  EXPECT_TRUE((names[1] == "a" && names[2] == "b") || (names[1] == "b" && names[2] == "a"));
}

TEST_F(MovieTest, RunawayProgramsEndWithOneReport) {
  // Each turn pushes one value and pops none, so the full operand stack is what ends this endless
  // loop.
  EXPECT_EQ(Run(Movie(7, "L0:\npush 1\nbranchalways L0\n")), std::vector<std::string>{});
  int reports = 0;
  // The comparison adds 1 for a matching line and 0 for others. A report for every refused push
  // would make the total larger than 1.
  for (const std::string& line : Printed()) reports += line.find("operand stack is full") != std::string::npos;
  EXPECT_EQ(reports, 1);
  // The second program resolves the same mFile again, so the first one has to be taken down
  // completely before that.
  VyxRemoveLevel(0);
  mFile.Unresolve();
  Printed().clear();
  // Recursion past the call depth yields undefined and unwinds.
  EXPECT_EQ(Run(Movie(7, "function f\n  push 0 \"f\"\n  callfunction\n  return\nend\npush 0 \"f\"\ncallfunction\ntrace\n")),
            std::vector<std::string>{"undefined"});
}

TEST_F(MovieTest, ResolveThenUnresolveRestoresEveryByte) {
  // The test interns the text before the movie does, so both share one pool entry and the movie's
  // hold on it can be read from the entry's root count.
  VyxString* shared = StringPool::GetFromPool("shared");
  ASSERT_NE(shared, nullptr);
  // Taken as a baseline because the count need not be 0 at this point; only the change is checked.
  const unsigned roots = shared->getGCRoot();
  // The description mixes characters, a sprite with its own action, an export, a label, constants
  // of several types, both register and dictionary items, and nested blocks, so that many kinds of
  // stored reference are resolved and must be put back.
  Assemble(
      "character 1 shape 0 0 10 10\ncharacter 2 sound\ncharacter 3 font Sans 1\ncharacter 4 sprite\nframe\naction\n"
      "push \"inner\"\ntrace\nend\nend\nend\nexport 2 Click\nframe\nlabel start\naction\npush \"shared\" 1 2.5 true r:1 d:0\n"
      "pop\npop\npop\npop\npop\npop\nfunction2 g flags this r1:a\nend\ntry catch e\nthrow\ncatch\nfinally\nend\nwith\nend\n"
      "end\nend\nframe\nend\n");
  // Copies are taken before Resolve, since it changes the buffers in place.
  const std::vector<std::uint8_t> image = mBlobs.image;
  const std::vector<std::uint8_t> table = mBlobs.table;
  ASSERT_TRUE(mFile.Resolve(mBlobs.image.data(), mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(), nullptr));
  EXPECT_EQ(shared->getGCRoot(), roots + 1);
  // The shape and the sound are each loaded once; the font and the sprite go through neither hook.
  EXPECT_EQ(gLoads, 2);
  mFile.Link();
  const KZStringC start("start");
  const KZStringC unknown("unknown");
  // The view starts at the movie part inside the main character, not at the character's own first
  // byte.
  VyxMovieView main{mFile.GetMainCharacter() + VyxLayout::kMovieBody};
  // The label stands on the first frame of the main movie, hence 0. An unknown label gives -1,
  // which can't be mistaken for a frame number.
  EXPECT_EQ(main.labelToFrame(&start), 0);
  EXPECT_EQ(main.labelToFrame(&unknown), -1);
  EXPECT_NE(mFile.FindExport("Click"), nullptr);
  // The definition runs once, so its dictionary words are filled.
  VyxCIH* level = VyxCreateLevel(0, &mFile);
  const int token = gVyxActionInterpreter.PrepareForExecution();
  // The frame's label is control 0, so its action is control 1.
  gVyxActionInterpreter.runStream(VyxRef(main.Control(0, 1) + VyxLayout::kDoActionStream), level, -1, level);
  gVyxActionInterpreter.CleanupAfterExecution(token);
  // The level has to go before Unresolve turns the movie it was playing back into stored form.
  VyxRemoveLevel(0);
  mFile.Unresolve();
  EXPECT_EQ(mBlobs.image, image);
  EXPECT_EQ(mBlobs.table, table);
  EXPECT_EQ(gFrees, 2);
  EXPECT_EQ(shared->getGCRoot(), roots);
  // The image refers to live values through these slot tables. A count above 0 here would mean
  // that Unresolve had restored the bytes but kept an entry.
  EXPECT_EQ(gVyxValueSlots.GetLiveCount(), 0);
  EXPECT_EQ(gVyxHandleSlots.GetLiveCount(), 0);
  EXPECT_EQ(gVyxLabelSlots.GetLiveCount(), 0);
  EXPECT_EQ(gVyxDictionarySlots.GetLiveCount(), 0);
  // Gives back the entry that the test itself interned, which the movie's Unresolve leaves in the
  // pool.
  StringPool::RemoveFromPool(shared);
}

TEST_F(MovieTest, VersionByte) {
  Assemble("version 6\n");
  // The version is read straight from the assembled bytes; no Resolve is needed.
  EXPECT_EQ(VyxImageSwfVersion(mBlobs.image.data(), mBlobs.image.size()), 6);
  Assemble("version 7\n");
  EXPECT_EQ(VyxImageSwfVersion(mBlobs.image.data(), mBlobs.image.size()), 7);
  mBlobs.image[VyxLayout::kVersionMark] = 'x';
  // The movie was assembled as version 7, but with its mark byte spoiled the answer falls back to
  // 6.
  EXPECT_EQ(VyxImageSwfVersion(mBlobs.image.data(), mBlobs.image.size()), 6);
}

// The first control of frame 0.
std::uint32_t FirstControl(const W::UiMovieBlobs& blobs) {
  // Follows stored offsets: the table names the main character, its movie part names the frame
  // list, frame 0 names its control list, and the first word of that list is the control. The
  // offsets count from the start of the image, so this works on an assembled movie and not on a
  // resolved one.
  const unsigned char* image = blobs.image.data();
  const std::uint32_t main = VyxRead32(blobs.table.data() + VyxLayout::kTableMainCharacter);
  const std::uint32_t frames = VyxRead32(image + main + VyxLayout::kMovieBody + VyxLayout::kMovieFrames);
  const std::uint32_t list = VyxRead32(image + frames + VyxLayout::kFrameControls);
  return VyxRead32(image + list);
}

// The first instruction of the first action stream of frame 0.
std::uint32_t FirstStream(const W::UiMovieBlobs& blobs) {
  // The result means something only when the first control is an action. The row with an init
  // action also passes through here, and its edit ignores the value.
  return VyxRead32(blobs.image.data() + FirstControl(blobs) + VyxLayout::kDoActionStream);
}

// Every row assembles a good movie, makes one edit and expects Resolve to refuse it with a single
// report and without touching the image. Rows need to stay limited to one fault, or the report
// could come from another check.
TEST_F(MovieTest, DamagedMoviesAreRefusedUnchanged) {
  struct Damage {
    const char* name;
    const char* script;
    // Edits the assembled blobs. The second argument is the image offset of the first instruction,
    // worked out before the edit.
    void (*apply)(W::UiMovieBlobs& blobs, std::uint32_t stream);
    // A piece of text that the report has to contain, not the whole line.
    const char* report;
    // When this is set, script is never read, so such a row may leave script null.
    const char* movie = nullptr;  // a whole description in place of a frame action's script
  };
  const Damage kDamage[] = {
      {"reserved opcode", "trace\n", [](W::UiMovieBlobs& b, std::uint32_t s) { b.image[s] = 0x56; }, "no handler"},
      {"unnamed opcode", "trace\n", [](W::UiMovieBlobs& b, std::uint32_t s) { b.image[s] = 0xC0; }, "no handler"},
      {"branch into a record", "L0:\nbranchalways L0\n",
       [](W::UiMovieBlobs& b, std::uint32_t s) {
         // The first word of a branch record is its signed distance. Stored as 0xFFFFFFFE, -2
         // lands between instruction starts.
         VyxWrite32(b.image.data() + VyxRecordOffset(s), static_cast<std::uint32_t>(-2));
       },
       "instruction start"},
      {"function body past its parent", "function f\n  push 1\nend\n",
       [](W::UiMovieBlobs& b, std::uint32_t s) { VyxWrite32(b.image.data() + VyxRecordOffset(s) + 12, 100000); },
       "outside"},
      {"item past the constants", "push 1\n",
       [](W::UiMovieBlobs& b, std::uint32_t s) {
         // The second word of a push record is the offset of its item list, and an item starts
         // with a constant's index. The script has a single constant, so 999 is far past the
         // table.
         const std::uint32_t items = VyxRead32(b.image.data() + VyxRecordOffset(s) + 4);
         VyxWrite32(b.image.data() + items, 999);
       },
       "names constant"},
      {"string outside the image", "settarget \"x\"\n",
       [](W::UiMovieBlobs& b, std::uint32_t s) {
         // The offset is taken from this image's own size, so it lies 8 bytes past the end however
         // large the movie is.
         VyxWrite32(b.image.data() + VyxRecordOffset(s), static_cast<std::uint32_t>(b.image.size() + 8));
       },
       "does not end inside"},
      {"unterminated constant text", "push \"abc\"\n",
       [](W::UiMovieBlobs& b, std::uint32_t) {
         while (b.table.back() == 0) b.table.pop_back();
       },
       "constant table"},
      {"an empty list far outside", "trace\n",
       [](W::UiMovieBlobs& b, std::uint32_t) {
         const std::uint32_t main = VyxRead32(b.table.data() + VyxLayout::kTableMainCharacter);
         // The movie imports nothing, so no entry would ever be read through this offset. It must
         // be refused all the same, which shows that the place of a list is checked even when its
         // count is 0.
         VyxWrite32(b.image.data() + main + VyxLayout::kAnimImports, 0x9F000000u);
       },
       "outside the image"},
      // A stored sprite is a character index: only the player negates it, once the action has run.
      {"an init action naming a negative sprite", nullptr,
       [](W::UiMovieBlobs& b, std::uint32_t) {
         // As a signed word this is -2147483648, the one 32-bit value whose negation does not fit,
         // so it has to be stopped before the player negates it.
         VyxWrite32(b.image.data() + FirstControl(b) + VyxLayout::kInitSprite, 0x80000000u);
       },
       "names sprite -2147483648", "version 7\nframe\n  initaction 1\n    push \"init\"\n    trace\n  end\nend\n"},
      {"an empty stream over the label table", "trace\n",
       [](W::UiMovieBlobs& b, std::uint32_t) {
         // The stream is only its end byte, which the label table's slot
         // number would overwrite.
         const std::uint32_t main = VyxRead32(b.table.data() + VyxLayout::kTableMainCharacter);
         const std::uint32_t movie = main + VyxLayout::kMovieBody;
         const std::uint32_t frames = VyxRead32(b.image.data() + movie + VyxLayout::kMovieFrames);
         const std::uint32_t list = VyxRead32(b.image.data() + frames + VyxLayout::kFrameControls);
         const std::uint32_t control = VyxRead32(b.image.data() + list);
         // Points the stream at the word that holds the label table's offset. Two uses of the same
         // bytes are refused as an overlap.
         VyxWrite32(b.image.data() + control + VyxLayout::kDoActionStream, movie + VyxLayout::kMovieLabels);
       },
       "overlaps"},
      {"a frame count past the frame list", "trace\n",
       [](W::UiMovieBlobs& b, std::uint32_t) {
         const std::uint32_t main = VyxRead32(b.table.data() + VyxLayout::kTableMainCharacter);
         VyxWrite32(b.image.data() + main + VyxLayout::kMovieBody, 2);  // frame 1 reads past the list
       },
       ""},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.name);
    Assemble(d.movie != nullptr ? std::string(d.movie) : Movie(7, d.script));
    // FirstStream is evaluated on the undamaged blobs, because the argument is computed before the
    // edit is applied.
    d.apply(mBlobs, FirstStream(mBlobs));
    // The copy is taken after the damage, so "unchanged" means that Resolve left the damaged bytes
    // as it found them.
    const std::vector<std::uint8_t> image = mBlobs.image;
    Printed().clear();
    EXPECT_FALSE(mFile.Resolve(mBlobs.image.data(), mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(),
                               nullptr));
    EXPECT_EQ(mBlobs.image, image);
    // ASSERT, because the next line reads element 0.
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_NE(Printed()[0].find(d.report), std::string::npos) << Printed()[0];
  }
  // An image that does not start on a 4-byte boundary.
  Assemble(Movie(7, "trace\n"));
  // One spare byte lets the copy begin at offset 1. The contents are those of a good movie, so the
  // address alone is the reason for the refusal.
  std::vector<std::uint8_t> shifted(mBlobs.image.size() + 1);
  std::memcpy(shifted.data() + 1, mBlobs.image.data(), mBlobs.image.size());
  EXPECT_FALSE(mFile.Resolve(shifted.data() + 1, mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(), nullptr));
}

// Builds level, mc and a child without a name at depth 5. The child's path uses "instance" and its
// depth, in dot form from getName and in slash form from getName2.
TEST_F(MovieTest, TargetPathsNameUnnamedChildren) {
  VyxCIH* level = VyxCreateLevel(0, nullptr);
  VyxCIH* clip = VyxNewGC<VyxCIH>(VyxVFT_CharacterSpriteInst, level, 1, "mc");
  // Nothing else is shown to hold the clip, so the test keeps its own reference and gives it back
  // at the end.
  clip->AddRef();
  VyxCIH* child = VyxNewGC<VyxCIH>(VyxVFT_CharacterSpriteInst, clip, 5, "");
  child->AddRef();
  KZStringC path;
  gVyxActionInterpreter.getName(child, path);
  EXPECT_STREQ(path.c_str(), "_level0.mc.instance5");
  gVyxActionInterpreter.getName2(child, path);
  EXPECT_STREQ(path.c_str(), "/mc/instance5");
  const KZStringC name("instance5");
  // The made-up name also works in the other direction: the parent's hash finds the child under
  // it, so a path that was printed can be looked up again.
  EXPECT_EQ(clip->GetNativeHashVirtual()->Lookup(&name), child);
  gVyxActionInterpreter.getName2(level, path);
  // The level is the root of the slash form and so has no name there, while the dot form spells it
  // out.
  EXPECT_STREQ(path.c_str(), "/");
  gVyxActionInterpreter.getName(level, path);
  EXPECT_STREQ(path.c_str(), "_level0");
  // The entry under the made-up name goes first, then the child, then its parent. Each object's
  // pointers are cleared before the test's reference is released.
  clip->GetNativeHashVirtual()->Unset(&name);
  child->DestroyGCPointers();
  child->Release();
  clip->DestroyGCPointers();
  clip->Release();
}

// Runs the tool alone, with no player. Both sides go through UiMovieDescriptionScripts, so the
// comparison is between scripts in one common form and not between the raw description and the raw
// dump.
TEST(UiMovieTool, AsmThenDumpGivesTheScriptsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string description = Movie(c.version, c.script);
    W::UiMovieBlobs blobs;
    std::string error;
    ASSERT_TRUE(W::AssembleUiMovie(description, &blobs, &error)) << error;
    std::string scripts;
    ASSERT_TRUE(W::DisassembleUiMovieScripts(blobs.image, blobs.table, &scripts, &error)) << error;
    EXPECT_EQ(W::UiMovieDescriptionScripts(scripts), W::UiMovieDescriptionScripts(description));
  }
}

TEST(UiMovieTool, RefusesBadDescriptions) {
  // Each text breaks one thing: a branch to a label that is never set, an unknown instruction, an
  // unreadable operand, a function whose end leaves the action and frame open, an unknown kind of
  // character, and a frame that is never closed.
  const char* const kBad[] = {
      "frame\naction\nbranchalways L9\nend\nend\n", "frame\naction\npushthis\nend\nend\n",
      "frame\naction\npush @\nend\nend\n",          "frame\naction\nfunction f\nend\n",
      "character 1 blob\n",                          "frame\naction\nend\n",
  };
  for (const char* description : kBad) {
    W::UiMovieBlobs blobs;
    std::string error;
    EXPECT_FALSE(W::AssembleUiMovie(description, &blobs, &error)) << description;
    // A refusal must also say why, since the message is all that the author of a description gets
    // to see.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace

namespace {

// Edge cases in which an instruction finds too little or names something absent. Where a value was
// pushed beneath the bad operand, tracing it afterwards proves that exactly one value was taken:
// with 5 under "nolabel", the trace must still print 5. The register row stores 7 into register
// 5000 and reads undefined back, so the store is dropped and not wrapped into the window.
const Case kMoreCases[] = {
    {"a body running off its end returns undefined", 7,
     "function f\n  push 1\n  pop\nend\npush 0 \"f\"\ncallfunction\ntrace\n", {"undefined"}},
    {"return stops the body", 7, "function f\n  push \"r\"\n  return\n  push \"no\"\n  trace\nend\npush 0 \"f\"\ncallfunction\ntrace\n",
     {"r"}},
    {"registers outside the window", 7, "push 7\nstoreregister 5000\npop\npush r:5000\ntrace\npush r:127\ntrace\n",
     {"undefined", "undefined"}},
    {"gotoframe2 with an unknown label only pops it", 7, "push 5 \"nolabel\"\ngotoframe2 1\ntrace\n", {"5"}},
    {"callframe of an unknown label does nothing", 7, "push 5 \"nolabel\"\ncallframe\ntrace\n", {"5"}},
    {"settarget to a name that names nothing", 7, "settarget \"nothing\"\npush \"after\"\ntrace\n", {"after"}},
    {"instanceof with one value", 7,
     "function f\n  push 1\n  instanceof\n  return\nend\npush 0 \"f\"\ncallfunction\ntrace\n", {"undefined"}},
};

TEST_F(MovieTest, MoreEdges) {
  for (const Case& c : kMoreCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(Movie(c.version, c.script)), c.expected);
    VyxRemoveLevel(0);
    mFile.Unresolve();
    Printed().clear();
  }
}

TEST_F(MovieTest, ConstantOfUnknownTypeIsUndefined) {
  Assemble(Movie(7, "push 5\ntrace\n"));
  // The word right after the table's head is the type of the first constant, the 5 that the script
  // pushes.
  VyxWrite32(mBlobs.table.data() + VyxLayout::kTableHeadSize, 99);
  // Resolve accepts the unknown type, unlike the damage refused elsewhere, and the value shows up
  // as undefined when it is pushed.
  ASSERT_TRUE(mFile.Resolve(mBlobs.image.data(), mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(), nullptr));
  VyxSetSwfVersion(7);
  VyxCIH* level = VyxCreateLevel(0, &mFile);
  // The steps of Run are repeated by hand, because Run assembles the movie again and would discard
  // the edit.
  const int token = gVyxActionInterpreter.PrepareForExecution();
  gVyxActionInterpreter.runStream(VyxRef(level->GetMovie().Control(0, 0) + VyxLayout::kDoActionStream), level, -1,
                                  level);
  gVyxActionInterpreter.CleanupAfterExecution(token);
  ASSERT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Printed()[0], "VyxTrace: undefined\n");
}

// The script starts on kid, one step below the level. Of the two upward steps the first reaches
// the level and the second has nowhere to go, so the target is "/". The second settarget returns
// to "/kid", where the stream began.
TEST_F(MovieTest, SetTargetClimbsOneLevelForTwoSteps) {
  Assemble(Movie(7,
                 "settarget \"../..\"\npush \"_target\"\ngetvariable\ntrace\nsettarget \"\"\npush \"_target\"\n"
                 "getvariable\ntrace\n"));
  ASSERT_TRUE(mFile.Resolve(mBlobs.image.data(), mBlobs.image.size(), mBlobs.table.data(), mBlobs.table.size(), nullptr));
  VyxSetSwfVersion(7);
  VyxCIH* level = VyxCreateLevel(0, &mFile);
  VyxCIH* kid = VyxNewGC<VyxCIH>(VyxVFT_CharacterSpriteInst, level, 1, "kid");
  const KZStringC name("kid");
  // The entry in the level's hash is the only counted reference to kid while the script runs.
  level->GetNativeHashVirtual()->Set(&name, kid);
  const int token = gVyxActionInterpreter.PrepareForExecution();
  // The stream runs with kid as its target although the action belongs to the level's movie.
  gVyxActionInterpreter.runStream(VyxRef(level->GetMovie().Control(0, 0) + VyxLayout::kDoActionStream), kid, -1,
                                  level);
  gVyxActionInterpreter.CleanupAfterExecution(token);
  // The whole list is compared, prefixes and newlines included, so an unexpected report would fail
  // the test as well.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"VyxTrace: /\n", "VyxTrace: /kid\n"}));
  // Drops the reference that the hash held, and kid's own pointers are cleared right after, before
  // it can be freed.
  level->GetNativeHashVirtual()->Unset(&name);
  kid->DestroyGCPointers();
}

TEST_F(MovieTest, NumberTest) {
  VyxSetSwfVersion(7);
  const struct {
    const char* text;
    // The value expected from _isNaN, which is true when the text reads as a number. The script
    // function isNaN answers the opposite: for "0x1F" the case table expects "false". Note the
    // exponent pair: "12e5" counts as a number and "1e5" does not.
    bool number;
  } kTexts[] = {{"0x1F", true}, {"0x", false},   {"12e5", true}, {"1e5", false}, {"1.5", true},
                {"1.2.3", false}, {"abc", false}, {"", false},    {"-3", true},   {"+.5", true},
                {"5-", false},   {"1 2", false}, {"0xG1", false}};
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(_isNaN(VyxString::Create(t.text)), t.number);
  }
  // A boolean does not count as a number here, whatever its value.
  EXPECT_FALSE(_isNaN(VyxBoolean::Create(true)));
  EXPECT_FALSE(_isNaN(VyxGetUndefined()));
  VyxSetSwfVersion(6);
  // Undefined counts as a number up to version 6 only in the sense tested here: the same call
  // gives false under version 7 and true under version 6.
  EXPECT_TRUE(_isNaN(VyxGetUndefined()));
  ReleaseValues();
}

TEST_F(MovieTest, IntervalsAreBounded) {
  VyxValue* fn = VyxNativeFunction::Create(VyxCB_isNaN);
  // Held by the test, because the function is used again after calls that may let go of other
  // references.
  fn->AddRef();
  // More extra arguments than a timer holds keep six.
  std::vector<VyxValue*> args{fn, VyxInteger::Create(100)};
  // Function, delay and nine extras make 11 arguments, more than one timer stores.
  for (int i = 0; i < 9; ++i) args.push_back(VyxInteger::Create(i));
  // Pushed from the back, so that args[0], the function, ends on top, where a native looks for its
  // first argument.
  for (auto it = args.rbegin(); it != args.rend(); ++it) gVyxActionInterpreter.stackPush(*it);
  VyxValue* slot = VyxCB_setInterval(nullptr, static_cast<int>(args.size()));
  // The native was called directly and leaves its arguments on the stack, so the test removes all
  // 11.
  gVyxActionInterpreter.stack.Pop(static_cast<int>(args.size()));
  // The result is used as an index into the timer array on the next line, so a wrong type must end
  // the test here.
  ASSERT_TRUE(slot->isInteger());
  EXPECT_EQ(gaIntervalTimers[slot->toInteger()].nParams, VyxIntervalTimer::kMaxParams);
  EXPECT_EQ(gnIntervalTimers, 1);
  // Numbers outside the slots are ignored; a valid one clears.
  for (int n : {-1, gnIntervalTimerSlots, 1 << 30}) {
    // Covers the number just below the range, the first one past its end and one far outside it.
    // The unchanged timer count afterwards shows that none of them hit a live slot.
    EXPECT_EQ(vyx_test::CallNative(VyxCB_clearInterval, nullptr, {VyxInteger::Create(n)}), gpUndefinedValue);
  }
  EXPECT_EQ(gnIntervalTimers, 1);
  vyx_test::CallNative(VyxCB_clearInterval, nullptr, {slot});
  EXPECT_EQ(gnIntervalTimers, 0);
  // An object whose member does not exist makes no timer.
  VyxValue* none = vyx_test::CallNative(VyxCB_setInterval, nullptr,
                                        {static_cast<VyxValue*>(gpGlobalMathObject), VyxString::Create("nothing"), VyxInteger::Create(5)});
  // The answer is the number of slots, one past the last valid index, so a script that later
  // passes it to clearInterval clears nothing.
  EXPECT_EQ(none->toInteger(), gnIntervalTimerSlots);
  EXPECT_EQ(gnIntervalTimers, 0);
  fn->Release();
  ReleaseValues();
}

}  // namespace

namespace {

#ifdef QUILLMOOR_SAMPLE_DIR
// The sample front-end movie defines HandleInput on its root; the game calls
// it with a button and it counts the presses on the root.
TEST_F(MovieTest, SampleFrontEndHandlesInput) {
  std::FILE* file = std::fopen(QUILLMOOR_SAMPLE_DIR "/streams/frontend/ui/frontend.uimovie", "rb");
  ASSERT_NE(file, nullptr);
  std::string description;
  char buffer[4096];
  // fread may return less than a full buffer, so just the n bytes read are appended; 0 ends the
  // loop at the end of the file.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) description.append(buffer, n);
  std::fclose(file);
  // Running the first frame only defines things; it must not trace anything by itself.
  EXPECT_EQ(Run(description), std::vector<std::string>{});
  VyxValue* level = _VyxGetAnimationAtLevel(0);
  VyxValue* handler = gVyxActionInterpreter.getVariable(level, nullptr, KZStringC("HandleInput"), 1, 1, 0);
  ASSERT_TRUE(handler->isScriptFunction());
  for (int button : {5, 7}) {
    const int token = gVyxActionInterpreter.PrepareForExecution();
    // The argument goes on the stack first, and callFunction is then told that there is 1.
    gVyxActionInterpreter.stackPush(VyxInteger::Create(button));
    gVyxActionInterpreter.callFunction(level, handler, 1);
    EXPECT_TRUE(gVyxActionInterpreter.stackAt(0)->toBool());
    // The call has replaced its argument with a result. It is read at the top and must be popped
    // before the cleanup that closes this press.
    gVyxActionInterpreter.stack.Pop();
    gVyxActionInterpreter.CleanupAfterExecution(token);
  }
  // Two calls have to give 2, which shows that the counter lives on the level and survives the
  // cleanup between presses.
  EXPECT_EQ(gVyxActionInterpreter.getVariable(level, nullptr, KZStringC("presses"), 1, 1, 0)->toInteger(), 2);
  std::vector<std::string> traces;
  // Gathered here and not taken from Run, whose list was finished before the two calls. These
  // lines keep their prefix and newline.
  for (const std::string& line : Printed()) {
    if (line.rfind("VyxTrace: ", 0) == 0) traces.push_back(line);
  }
  EXPECT_EQ(traces, (std::vector<std::string>{"VyxTrace: HandleInput: 5\n", "VyxTrace: HandleInput: 7\n"}));
}
#endif

}  // namespace
