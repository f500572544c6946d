// Math, Key, Error and Color as scripts see them: a table of one-line
// scripts and the lines they trace, and the random source's top end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_builtins.h"
#include "vyx_play_support.h"

namespace {

using namespace vyx_play;

// "Math.method(args)" traced; args are push literals, last argument first.
std::string MathCall(const std::string& method, const std::string& args, int count) {
  // The stack layout is the arguments, their count, then the object that getvariable puts in place
  // of the name "Math", and the method name on top. With "3 2" the 2 lies above the 3 and becomes
  // argument 0, so pow computes 2 to the power 3, which is 8.
  std::string s;
  // Without arguments the push line is left out altogether, and the call sees just the count 0.
  if (count > 0) s += "push " + args + "\n";
  s += "push " + std::to_string(count) + " \"Math\"\ngetvariable\npush \"" + method + "\"\ncallmethod\ntrace\n";
  return s;
}

std::string Frame(const std::string& actions) {
  // The actions run in a single frame after the sprite has been placed, so they can refer to it as
  // "clip". The text must end with a newline, because the closing "end" is added directly behind
  // it.
  return "character 1 sprite\nend\nframe\n  place 1 char 1 name \"clip\"\n  action\n" + actions + "  end\nend\n";
}

class BuiltinsTest : public PlayTest {};

TEST_F(BuiltinsTest, MathMembersFollowTheirNumberRules) {
  struct Case {
    const char* what;
    std::string script;
    std::string traced;
  } cases[] = {
      {"round 0.5", MathCall("round", "0.5", 1), "1"},
      {"round -0.5", MathCall("round", "-0.5", 1), "-1"},
      {"round 0", MathCall("round", "0", 1), "0"},
      {"round 2.5", MathCall("round", "2.5", 1), "3"},
      {"round -2.5", MathCall("round", "-2.5", 1), "-3"},
      {"min of equal values is the second as a Float", MathCall("min", "3 3", 2), "3"},
      {"min", MathCall("min", "1 2", 2), "1"},  // argument 0 is the top: min(2, 1)
      {"max", MathCall("max", "1 2", 2), "2"},
      {"abs of the Integer -5", MathCall("abs", "-5", 1), "5"},
      {"abs of the text -5", MathCall("abs", "\"-5\"", 1), "5"},
      {"sqrt", MathCall("sqrt", "16", 1), "4"},
      {"floor", MathCall("floor", "-1.5", 1), "-2"},
      {"pow: argument 0 to argument 1", MathCall("pow", "3 2", 2), "8"},
      {"too few arguments", MathCall("pow", "3", 1), "undefined"},
      {"no argument", MathCall("sin", "", 0), "undefined"},
  };
  // All cases run as one script, and each traces one line, so the position in the list ties a
  // result to its case. A missing trace would shift the rest.
  std::string actions;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    actions += c.script;
    expected.push_back(c.traced);
  }
  Start(Frame(actions));
  EXPECT_EQ(expected, Traces());
}

TEST_F(BuiltinsTest, RandomReachesOneAtTheTopOfTheRange) {
  // The source is scaled by 2 to the power 32 in single precision. Just below that power floats
  // lie 256 apart, so 4294967168, which is 128 short of it, is a tie that rounds up and gives
  // exactly 1. One less rounds down. Code that multiplies the result by n must therefore expect n
  // itself.
  EXPECT_EQ(0.0f, VyxMathObj::RandomFloat(0));
  EXPECT_LT(VyxMathObj::RandomFloat(4294967167u), 1.0f);
  EXPECT_EQ(1.0f, VyxMathObj::RandomFloat(4294967168u));
  EXPECT_EQ(1.0f, VyxMathObj::RandomFloat(0xFFFFFFFFu));
  EXPECT_EQ(0.5f, VyxMathObj::RandomFloat(0x80000000u));
}

TEST_F(BuiltinsTest, KeyAnswersItsConstantsOutsideDispatch) {
  auto member = [](const char* name) {
    return std::string("push \"Key\"\ngetvariable\npush \"") + name + "\"\ngetmember\ntrace\n";
  };
  auto call = [](const char* name) {
    return std::string("push 0 \"Key\"\ngetvariable\npush \"") + name + "\"\ncallmethod\ntrace\n";
  };
  // Nothing is being dispatched while the frame's actions run. getCode then answers -1 and
  // getController -2, and both key queries answer false.
  Start(Frame(member("ESCAPED") + member("ESCAPE") + member("LEFT") + member("SPACE") + call("getCode") +
              call("getController") + call("isToggled") + "push 65 1 \"Key\"\ngetvariable\npush \"isDown\"\n"
              "callmethod\ntrace\n"));
  // The constant with code 27 is spelled "ESCAPED"; "ESCAPE" is no member and gives undefined.
  EXPECT_EQ((std::vector<std::string>{"27", "undefined", "37", "32", "-1", "-2", "false", "false"}), Traces());
  struct Case {
    int type;
    int code;
  } cases[] = {{'a', 'A'}, {'A', 'A'}, {1, 37}, {19, 27}, {7, -1}, {300, 300}};
  for (const Case& c : cases) {
    // The type sits in the word from bit 17 up, above the other packed fields, and KeyCode has to
    // pull it out again. Letters fold to upper case, types 1 and 19 give the codes that LEFT and
    // ESCAPED answer above, 7 has no key code, and 300 passes through unchanged.
    const std::uint32_t word = 1u | (4u << 2) | (static_cast<std::uint32_t>(c.type) << 17);
    EXPECT_EQ(c.code, VyxKey::KeyCode(word)) << c.type;
  }
}

TEST_F(BuiltinsTest, KeyListenersAreAddedOnceAndRemovedWithAnAnswer) {
  // Key.method(o) traced, or Key.method() without the object.
  auto key = [](const char* method, bool withObject) {
    return std::string(withObject ? "push \"o\"\ngetvariable\npush 1" : "push 0") + " \"Key\"\ngetvariable\npush \"" +
           method + "\"\ncallmethod\ntrace\n";
  };
  // The object is stored in a variable because adding and removing go by identity: the same object
  // has to be passed to both calls.
  Start(Frame("push \"o\" 0 \"Object\"\nnewobject\nsetvariable\n" + key("addListener", true) +
              key("addListener", true) + key("addListener", false) + key("removeListener", true) +
              key("removeListener", true) + key("removeListener", false) + key("addListener", true)));
  // addListener answers undefined whether or not it added anything. removeListener answers true
  // once, then false, so the second add did not create a second entry. Without an object it
  // answers false.
  EXPECT_EQ((std::vector<std::string>{"undefined", "undefined", "undefined", "true", "false", "false", "undefined"}),
            Traces());
  // This check has to stop the test, since the next line reads through the pointer.
  ASSERT_NE(nullptr, gpPool);
  EXPECT_EQ(1, gpPool->listenerSet.Count());  // added twice, removed once, added again
}

TEST_F(BuiltinsTest, AnalogStickInfoGivesTheStickOfTheEventBeingDispatched) {
  // A key listener traces the controller and both axes of each event it gets.
  const std::string info = "push \"i\" 0 \"Key\"\ngetvariable\npush \"getAnalogStickInfo\"\ncallmethod\nsetvariable\n";
  auto trace = [](const char* member) {
    return std::string("push \"i\"\ngetvariable\npush \"") + member + "\"\ngetmember\ntrace\n";
  };
  const std::string members = trace("controller") + trace("fXAxisValue") + trace("fYAxisValue");
  // The same info and trace lines are used twice: in the body of onKeyDown, run for each event,
  // and directly in the frame, run once outside dispatch. The listener is registered before the
  // direct trace, but no event has arrived by then.
  Start(Frame("push \"o\" 0 \"Object\"\nnewobject\nsetvariable\n"
              "push \"o\"\ngetvariable\npush \"onKeyDown\"\nfunction \"\"\n" + info + members + "end\nsetmember\n"
              "push \"o\"\ngetvariable\npush 1 \"Key\"\ngetvariable\npush \"addListener\"\ncallmethod\npop\n" +
              info + members + "stop\n"));
  EXPECT_EQ((std::vector<std::string>{"-2", "undefined", "undefined"}), Traces()) << "outside dispatch: the controller only";
  VyxAnalogStickInfo left;
  left.fXAxisValue = 0.5f;
  left.fYAxisValue = -0.25f;
  left.nController = VyxInputController_Gamepad0;
  left.nSide = VyxInputType_LeftAnalogStick;
  VyxAnalogStickInfo right = left;
  right.fXAxisValue = -1.0f;
  right.fYAxisValue = 0.75f;
  right.nController = VyxInputController_Gamepad0 + 1;
  right.nSide = VyxInputType_RightAnalogStick;
  // An input queued now is dispatched in the next step but one (queued, then run).
  VyxAddToInputAnalogQueue(left);
  P().Update(33);
  P().Update(33);
  // Traces gives the lines added since its previous call, so each expectation covers one event.
  EXPECT_EQ((std::vector<std::string>{"0", "0.500000", "-0.250000"}), Traces()) << "the left stick's state";
  VyxAddToInputAnalogQueue(right);
  P().Update(33);
  P().Update(33);
  // Whole numbers print without decimals: -1.0 traces as "-1" while 0.75 traces as "0.750000".
  EXPECT_EQ((std::vector<std::string>{"1", "-1", "0.750000"}), Traces()) << "the right stick's state";
  // A key press reaches the same listener. The axis values of the earlier stick events must not
  // linger, so both read as undefined again.
  P().Input(VyxInputType_Enter, VyxInputState_Pressed, VyxInputController_Gamepad0);
  P().Update(33);
  P().Update(33);
  EXPECT_EQ((std::vector<std::string>{"0", "undefined", "undefined"}), Traces()) << "another event: the controller only";
}

TEST_F(BuiltinsTest, ErrorsReadAndStoreTheirTexts) {
  Start(Frame(
      "push \"e\" \"x\" 1 \"Error\"\nnewobject\nsetvariable\n"
      "push \"e\"\ngetvariable\npush \"message\"\ngetmember\ntrace\n"
      "push \"e\"\ngetvariable\npush \"name\"\ngetmember\ntrace\n"
      "push 0 \"e\"\ngetvariable\npush \"toString\"\ncallmethod\ntrace\n"
      "push \"e\"\ngetvariable\npush \"name\" \"Boom\"\nsetmember\n"
      "push \"e\"\ngetvariable\npush \"name\"\ngetmember\ntrace\n"
      "push \"f\" 0 \"Error\"\nnewobject\nsetvariable\n"
      "push \"f\"\ngetvariable\npush \"message\"\ngetmember\ntrace\n"));
  // The constructor's argument becomes the message, and without one the message is "Error".
  // toString answers an empty text and not the message. A name stored by the script replaces the
  // default.
  EXPECT_EQ((std::vector<std::string>{"x", "Error", "", "Boom", "Error"}), Traces());
}

TEST_F(BuiltinsTest, ColourTransformsOfAClip) {
  const std::string make = "push \"c\" \"clip\" 1 \"Color\"\nnewobject\nsetvariable\n";
  // Each use calls getTransform again, so the member shows the clip's state at that point in the
  // script and not an older object's.
  auto transform = [](const char* member) {
    return std::string("push 0 \"c\"\ngetvariable\npush \"getTransform\"\ncallmethod\npush \"") + member +
           "\"\ngetmember\ntrace\n";
  };
  Start(Frame(make +
              // setTransform with "aa" only halves alpha and changes nothing else.
              "push \"aa\" 50 1\ninitobject\npush 1 \"c\"\ngetvariable\npush \"setTransform\"\ncallmethod\npop\n" +
              transform("aa") + transform("ra") + transform("rb") +
              // setRGB: offsets from the colour, colour multipliers 0.
              "push 1122867 1 \"c\"\ngetvariable\npush \"setRGB\"\ncallmethod\npop\n" +
              "push 0 \"c\"\ngetvariable\npush \"getRGB\"\ncallmethod\ntrace\n" + transform("ra") +
              transform("ga") + transform("aa") +
              // Names compare without case; a Color without a clip answers undefined.
              "push 0 \"c\"\ngetvariable\npush \"GETRGB\"\ncallmethod\ntrace\n"
              "push \"d\" \"nothing\" 1 \"Color\"\nnewobject\nsetvariable\n"
              "push 0 \"d\"\ngetvariable\npush \"getRGB\"\ncallmethod\ntrace\n"
              "push 0 \"d\"\ngetvariable\npush \"getTransform\"\ncallmethod\ntrace\n"));
  // 1122867 is 0x112233, so setRGB sets the offsets 17, 34 and 51, from which getRGB puts the same
  // number together. The red and green multipliers drop to 0, while the alpha of 50 from the
  // earlier setTransform stays.
  EXPECT_EQ((std::vector<std::string>{"50", "100", "0", "1122867", "0", "0", "50", "1122867", "undefined",
                                      "undefined"}),
            Traces());
}

TEST_F(BuiltinsTest, SoundsAttachAnExportedSoundByNameInAnyCaseAndStartIt) {
  auto sound = [](const char* var, const char* clip) {
    return std::string("push \"") + var + "\" \"" + clip + "\" 1 \"Sound\"\nnewobject\nsetvariable\n";
  };
  // A null argument makes a call with the count 0. The result is popped, so successive calls leave
  // nothing on the stack.
  auto call = [](const char* var, const char* method, const char* arg) {
    std::string s = arg != nullptr ? std::string("push \"") + arg + "\" 1" : std::string("push 0");
    return s + " \"" + var + "\"\ngetvariable\npush \"" + method + "\"\ncallmethod\npop\n";
  };
  // Character 3 is exported too but is a shape, so "Box" can be found by name and must still be
  // refused by its kind. "CLICK" differs in case from the exported "Click".
  Start("character 1 sprite\nend\ncharacter 2 sound\ncharacter 3 shape 0 0 1 1\nexport 2 Click\nexport 3 Box\n"
        "frame\n  place 1 char 1 name \"clip\"\n  action\n" +
        sound("s", "clip") + call("s", "start", nullptr) +        // unattached: nothing
        call("s", "attachSound", "nothing") + call("s", "start", nullptr) +  // unknown: still nothing
        call("s", "attachSound", "Box") + call("s", "start", nullptr) +      // not a sound: nothing
        call("s", "attachSound", "CLICK") + call("s", "start", nullptr) +    // found in upper case
        call("s", "stop", nullptr) + "  end\nend\n");
  const std::vector<std::string> started = Lines("start");
  // Four start calls ran, but just the last one had a sound attached. The check stops the test
  // here because the next line indexes the first entry.
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ(0u, started[0].rfind("sound ", 0));
}

TEST_F(BuiltinsTest, ASoundWhoseClipIsGoneAttachesNothing) {
  // The Sound is made in the first frame while its clip exists. The second frame removes the clip
  // before its actions run, so attachSound is called on an object whose clip has gone, and start
  // must then play nothing.
  Start("character 1 sprite\nend\ncharacter 2 sound\nexport 2 Click\nframe\n  place 1 char 1 name \"clip\"\n"
        "  action\n    push \"s\" \"clip\" 1 \"Sound\"\n    newobject\n    setvariable\n  end\nend\n"
        "frame\n  remove 1\n  action\n    push \"Click\" 1 \"s\"\n    getvariable\n    push \"attachSound\"\n"
        "    callmethod\n    pop\n    push 0 \"s\"\n    getvariable\n    push \"start\"\n    callmethod\n    pop\n"
        "    stop\n  end\nend\n");
  // One frame's time moves the player on to the second frame, where the removal and the calls take
  // place.
  P().Update(P().FrameMilliseconds());
  std::string log = P().TakeLog();
  // The whole log is added to the message, so a failure shows what was played instead.
  EXPECT_EQ(std::string::npos, log.find("start sound")) << log;
}

}  // namespace
