// The string pool (constants and interning) and the script String class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_string_pool.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;
using namespace TULM::Vyx::VyxStringMethods;

// Fixture whose helpers reduce script values to plain text, so a table row can state its expected
// result as a C string. It inherits ReleaseValues: values made here hold no reference of their
// own, so a test reads its results before calling it.
class StringClassTest : public vyx_test::PlayerTest {
 protected:
  // Goes through the value's own toString, so the integer 1 and the string "1" look the same; a
  // test that cares about the type has to check it separately.
  static std::string Text(VyxValue* value) {
    KZStringC text;
    value->toString(text);
    return text.c_str();
  }
  // "undefined" for the undefined value, else the value's text.
  static std::string Shown(VyxValue* value) { return value->isNone() ? "undefined" : Text(value); }
  // A value that is not an array gives an empty list, just as an empty array does, so callers
  // check isArray first when the difference matters.
  static std::vector<std::string> Elements(VyxValue* value) {
    std::vector<std::string> elements;
    if (!value->isArray()) return elements;
    for (int i = 0; i < value->c_array()->GetLength(); ++i) elements.push_back(Text(value->c_array()->get(i)));
    return elements;
  }
  static VyxValue* S(const char* text) { return VyxString::Create(text); }
  static VyxValue* I(int n) { return VyxInteger::Create(n); }
};

// The text cannot be derived from the enumerator: SC_MovieClip is all lower case while SC_yMin
// keeps its capital. The hash of "prototype" is pinned as well, so a change to the hash function
// shows up here.
TEST_F(StringClassTest, ConstantNamesAreReadyMade) {
  EXPECT_STREQ(StringPool::GetString(SC___proto__).c_str(), "__proto__");
  EXPECT_STREQ(StringPool::GetString(SC_prototype).c_str(), "prototype");
  EXPECT_STREQ(StringPool::GetString(SC_true).c_str(), "true");
  EXPECT_STREQ(StringPool::GetString(SC_MovieClip).c_str(), "movieclip");
  EXPECT_STREQ(StringPool::GetString(SC_yMin).c_str(), "yMin");
  EXPECT_EQ(StringPool::GetString(SC_prototype).GetHashValue(), 1689);
  EXPECT_STREQ(StringPool::GetString(static_cast<StringCode>(SC_LAST)).c_str(), "");
}

TEST_F(StringClassTest, InterningCountsRootsAndReleasesAtTheLast) {
  VyxString* first = StringPool::GetFromPool("label");
  VyxString* second = StringPool::GetFromPool("label");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Each interning call adds one root to the shared string, while the reference count stays at 1
  // however many callers hold it.
  EXPECT_EQ(first->getGCRoot(), 2u);
  EXPECT_EQ(first->getRefCount(), 1u);
  // Interning is case-sensitive.
  VyxString* other = StringPool::GetFromPool("LABEL");
  EXPECT_NE(other, first);
  // Both strings are still rooted, so this release must leave them alive for the calls below.
  ReleaseValues();
  StringPool::RemoveFromPool(first);
  EXPECT_EQ(first->getGCRoot(), 1u);
  StringPool::RemoveFromPool(first);
  // Dropping the last root does not free the string at once, so the count can still be read; after
  // the release that follows, the pointer must not be used.
  EXPECT_EQ(first->getGCRoot(), 0u);
  ReleaseValues();
  EXPECT_NE(StringPool::GetFromPool("label"), nullptr);  // a fresh entry
  // A saturated string stays for good.
  VyxString* pinned = StringPool::GetFromPool("pinned");
  // One call plus these 70 makes 71, past the ceiling of 63. The true number of holders is then
  // lost, so a removal leaves the count at 63 instead of counting down while holders may remain.
  for (int i = 0; i < 70; ++i) StringPool::GetFromPool("pinned");
  EXPECT_EQ(pinned->getGCRoot(), 63u);
  StringPool::RemoveFromPool(pinned);
  EXPECT_EQ(pinned->getGCRoot(), 63u);
  StringPool::RemoveFromPool(other);
  ReleaseValues();
}

TEST_F(StringClassTest, MembersAnswerOnlyWithAContextAndExactNames) {
  VyxString* abc = VyxString::Create("abc");
  const KZStringC length("length");
  const KZStringC upper("LENGTH");
  const KZStringC charAt("charAt");
  EXPECT_EQ(abc->objectMemberLookup(nullptr, &length), nullptr);
  EXPECT_EQ(abc->objectMemberLookup(abc, &upper), nullptr);
  EXPECT_EQ(abc->objectMemberLookup(abc, &length)->toInteger(), 3);
  VyxValue* method = abc->objectMemberLookup(abc, &charAt);
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(method->isNativeFunction());
  // The root keeps the method object alive between lookups, which lets the next lookup return the
  // same pointer.
  EXPECT_EQ(method->getGCRoot(), 1u);
  EXPECT_EQ(abc->objectMemberLookup(abc, &charAt), method);  // made once
  // Five bytes of UTF-8 but three characters: length counts characters.
  VyxString* accented = VyxString::Create("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(accented->objectMemberLookup(accented, &length)->toInteger(), 3);
  ReleaseValues();
}

TEST_F(StringClassTest, MethodsAtTheirEdges) {
  struct Case {
    VyxNativeCallback method;
    const char* receiver;
    // In script order, first argument first; the loop below reverses them for the stack.
    std::vector<VyxValue*> arguments;
    const char* shown;
  };
  // An index equal to the length is still accepted: charAt(3) on "abc" gives empty text and
  // charCodeAt(3) gives 0, while 4 or 9 gives undefined. Negative positions differ by method:
  // slice(-2) counts from the end, 3 - 2 = 1, giving "bc", but substring(-3, 2) starts at 0.
  // Reversed bounds differ too: substring(2, 0) swaps them to give "ab", slice(2, 1) is empty.
  // Case conversion leaves the accented letter alone.
  const Case cases[] = {
      {sMethod_charAt, "abc", {I(1)}, "b"},
      {sMethod_charAt, "abc", {I(3)}, ""},
      {sMethod_charAt, "abc", {I(4)}, "undefined"},
      {sMethod_charAt, "abc", {I(-1)}, "undefined"},
      {sMethod_charAt, "abc", {}, "a"},  // a missing index reads as undefined: 0
      {sMethod_charCodeAt, "abc", {I(0)}, "97"},
      {sMethod_charCodeAt, "abc", {I(3)}, "0"},
      {sMethod_charCodeAt, "abc", {I(9)}, "undefined"},
      {sMethod_charCodeAt, "\xE2\x82\xAC", {I(0)}, "8364"},
      {sMethod_concat, "ab", {S("c"), I(1)}, "abc1"},
      {sMethod_concat, "ab", {}, "ab"},
      {sMethod_fromCharCode, "ignored", {I(104), I(105), I(0x20AC)}, "hi\xE2\x82\xAC"},
      {sMethod_indexOf, "abcabc", {S("c")}, "2"},
      {sMethod_indexOf, "abcabc", {S("c"), I(3)}, "5"},
      {sMethod_indexOf, "abcabc", {S("c"), I(-4)}, "2"},
      {sMethod_indexOf, "abcabc", {S("c"), I(6)}, "-1"},
      {sMethod_indexOf, "abc", {S("")}, "0"},
      {sMethod_indexOf, "abc", {S("z")}, "-1"},
      {sMethod_indexOf, "abc", {}, "undefined"},
      {sMethod_lastIndexOf, "abc", {S("a")}, "undefined"},
      {sMethod_slice, "abc", {I(-2)}, "bc"},
      {sMethod_slice, "abcdef", {I(1), I(-1)}, "bcde"},
      {sMethod_slice, "abc", {I(2), I(1)}, ""},
      {sMethod_slice, "abc", {}, "undefined"},
      {sMethod_substr, "abc", {I(-1), I(5)}, "c"},
      {sMethod_substr, "abc", {I(-10), I(2)}, "abc"},
      {sMethod_substr, "abcdef", {I(2), I(2)}, "cd"},
      {sMethod_substr, "abcdef", {I(4)}, "ef"},
      {sMethod_substr, "abc", {}, "undefined"},
      {sMethod_substring, "abc", {I(2), I(0)}, "ab"},
      {sMethod_substring, "abcdef", {I(-3), I(2)}, "ab"},
      {sMethod_substring, "abcdef", {I(3)}, "def"},
      {sMethod_substring, "abc", {}, "undefined"},
      {sMethod_toLowerCase, "MiXeD", {}, "mixed"},
      {sMethod_toUpperCase, "MiXeD \xC3\xA9", {}, "MIXED \xC3\xA9"},
  };
  for (const Case& c : cases) {
    VyxString* receiver = VyxString::Create(c.receiver);
    // Pushed last to first so that the first argument ends on top: for "c", 3 the 3 goes in first.
    for (auto it = c.arguments.rbegin(); it != c.arguments.rend(); ++it) gVyxActionInterpreter.stackPush(*it);
    VyxValue* result = c.method(receiver, static_cast<int>(c.arguments.size()));
    // The method leaves its arguments on the stack, so the caller pops the same count; otherwise
    // the next row would run above leftovers.
    gVyxActionInterpreter.stack.Pop(static_cast<int>(c.arguments.size()));
    EXPECT_EQ(Shown(result), c.shown) << c.receiver << " with " << c.arguments.size() << " arguments";
  }
  // The table's values stay queued until here.
  ReleaseValues();
}

// The table above compares text only, where "97" and 97 are equal; this pins the types.
TEST_F(StringClassTest, CharCodeGivesTextAndIndexOfANumber) {
  VyxString* abc = VyxString::Create("abc");
  EXPECT_TRUE(vyx_test::CallNative(sMethod_charCodeAt, abc, {I(0)})->isString());
  EXPECT_TRUE(vyx_test::CallNative(sMethod_indexOf, abc, {S("b")})->isInteger());
  ReleaseValues();
}

TEST_F(StringClassTest, SplitCutsAtEachSeparatorUpToTheLimit) {
  struct Case {
    const char* text;
    std::vector<VyxValue*> arguments;
    std::vector<std::string> elements;
  };
  // A limit drops the rest instead of leaving it in the last element: "a,b" with limit 1 gives
  // just "a", and limit 0 gives no elements. A separator at the end adds an empty last element,
  // and empty text still yields one element.
  const Case cases[] = {
      {"abc", {S("")}, {"a", "b", "c"}},
      {"abc", {S(""), I(2)}, {"a", "b"}},
      {"a,b", {S(",")}, {"a", "b"}},
      {"a,b,", {S(",")}, {"a", "b", ""}},
      {"a,b", {S(","), I(1)}, {"a"}},
      {"a,b", {S(","), I(0)}, {}},
      {"a,,b", {S(",")}, {"a", "", "b"}},
      {"a--b--c", {S("--")}, {"a", "b", "c"}},
      {"abc", {S("x")}, {"abc"}},
      {"", {S(",")}, {""}},
  };
  for (const Case& c : cases) {
    VyxString* receiver = VyxString::Create(c.text);
    for (auto it = c.arguments.rbegin(); it != c.arguments.rend(); ++it) gVyxActionInterpreter.stackPush(*it);
    VyxValue* result = sMethod_split(receiver, static_cast<int>(c.arguments.size()));
    gVyxActionInterpreter.stack.Pop(static_cast<int>(c.arguments.size()));
    // Without this check, a result that is no array would pass the limit 0 row, because Elements
    // returns an empty list for it.
    ASSERT_TRUE(result->isArray()) << c.text;
    EXPECT_EQ(Elements(result), c.elements) << c.text;
  }
  // Without arguments the one element is the receiver itself.
  VyxString* receiver = VyxString::Create("whole");
  VyxValue* result = vyx_test::CallNative(sMethod_split, receiver, {});
  EXPECT_EQ(result->c_array()->get(0), receiver);
  ReleaseValues();
}

TEST_F(StringClassTest, MethodsWorkOnStringObjectsToo) {
  // The receiver is now an object around the string, so the methods must get at its text without
  // assuming a VyxString. For slice, 7 - 3 = 4 is the start, leaving "ped".
  VyxStringObject* object = VyxNewGC<VyxStringObject>(VyxString::Create("Wrapped"));
  EXPECT_EQ(Shown(vyx_test::CallNative(sMethod_toUpperCase, object, {})), "WRAPPED");
  EXPECT_EQ(Shown(vyx_test::CallNative(sMethod_slice, object, {I(-3)})), "ped");
  ReleaseValues();
}

}  // namespace
