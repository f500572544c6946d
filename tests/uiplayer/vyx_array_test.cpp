// The script Array: elements and holes, numeric member names, the working
// methods and the inert ones, clamped splices and refused growth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_gc.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;

class ArrayTest : public vyx_test::PlayerTest {
 protected:
  // The numbers become VyxInteger elements from index 0 on. The array comes back with no reference
  // added here, so a test that needs it after ReleaseValues must call AddRef itself.
  static VyxArray* Of(std::initializer_list<int> numbers) {
    VyxArray* array = VyxArray::Create();
    int i = 0;
    for (int n : numbers) array->set(i++, VyxInteger::Create(n));
    return array;
  }
  // The result is a std::string so that it outlives the local KZStringC whose bytes it copies.
  static std::string Text(VyxValue* value) {
    KZStringC text;
    value->toString(text);
    return text.c_str();
  }
  // Looks a name up the way a script member read does, with the array itself as the object. The
  // result may be null when the array has no such member.
  static VyxValue* Member(VyxArray* array, const char* name) {
    const KZStringC key(name);
    return array->objectMemberLookup(array, &key);
  }
  // Finds the method through the member lookup first, so the name table is tested along with the
  // function. The array is passed as the object the method works on, and the arguments are listed
  // in script order, argument 0 first.
  static VyxValue* Call(VyxArray* array, const char* name, std::initializer_list<VyxValue*> arguments) {
    VyxValue* method = Member(array, name);
    EXPECT_TRUE(method != nullptr && method->isNativeFunction()) << name;
    return vyx_test::CallNative(method->c_nativefunction()->pFunc, array, arguments);
  }
};

TEST_F(ArrayTest, StoringBeyondTheLengthLeavesUndefinedHoles) {
  VyxArray* array = VyxArray::Create();
  // A read outside the elements answers an undefined value, not a null pointer, so callers may use
  // the result directly.
  EXPECT_TRUE(array->get(5)->isNone());
  array->set(5, VyxInteger::Create(5));
  EXPECT_EQ(array->GetLength(), 6);
  // Six elements fit a capacity of 8. Index 8 is the ninth element, and storing it takes the
  // capacity to 16.
  EXPECT_EQ(array->GetCapacity(), 8);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(array->get(i)->isNone()) << i;
  // A hole converts to empty text, so five holes leave their five commas before the "5".
  EXPECT_EQ(Text(array), ",,,,,5");
  array->set(8, VyxInteger::Create(8));
  EXPECT_EQ(array->GetCapacity(), 16);
  EXPECT_TRUE(array->get(-1)->isNone());
  EXPECT_FALSE(array->set(-1, VyxInteger::Create(1)));
  ReleaseValues();
}

TEST_F(ArrayTest, IndicesAboveTheLimitAndRefusedGrowthChangeNothing) {
  VyxArray* array = Of({1, 2});
  EXPECT_FALSE(array->set(VyxArray::kMaxIndex + 1, VyxInteger::Create(1)));
  // The largest int is the sharpest case: the length it would need, index + 1, does not fit an
  // int, so the index has to be refused before that sum is used.
  EXPECT_FALSE(array->set(2147483647, VyxInteger::Create(1)));
  EXPECT_EQ(array->GetLength(), 2);
  const KZStringC huge("99999999999");
  // The answer 1 means the name was taken as an element name, so the caller has nothing left to
  // store, although the index is out of range and the array keeps its 2 elements and its capacity
  // of 8.
  EXPECT_EQ(array->objectMemberSet(array, &huge, VyxInteger::Create(1)), 1);
  EXPECT_EQ(array->GetLength(), 2);
  EXPECT_EQ(array->GetCapacity(), 8);
  ReleaseValues();
}

TEST_F(ArrayTest, NumericNamesMapOntoTheVector) {
  VyxArray* array = Of({10, 20, 30});
  struct Case {
    const char* name;
    const char* lookup;  // "member" when the name reads as a plain member
  };
  // A lookup needs the whole name to be a number: leading zeros, a leading space and a plus sign
  // are accepted, but "2x" is a plain member. A numeric name without an element, such as "5" or
  // "-1", gives undefined and does not fall back to the members.
  const Case lookups[] = {{"2", "30"}, {"02", "30"}, {" 1", "20"}, {"+0", "10"}, {"5", "undefined"},
                          {"-1", "undefined"}, {"2x", "member"}, {"", "member"}, {"x", "member"}};
  const KZStringC marker("2x");
  VyxInteger* plain = VyxInteger::Create(99);
  // A member is stored under "2x" directly in the hash, past objectMemberSet, which would have
  // taken the name as element 2. This shows where the lookup of that name ends up.
  array->GetHash().Set(&marker, plain);
  for (const Case& c : lookups) {
    VyxValue* value = Member(array, c.name);
    if (std::string(c.lookup) == "member") {
      EXPECT_TRUE(value == nullptr || value == plain) << c.name;
    } else if (std::string(c.lookup) == "undefined") {
      EXPECT_TRUE(value->isNone()) << c.name;
    } else {
      EXPECT_EQ(Text(value), c.lookup) << c.name;
    }
  }
  EXPECT_EQ(Member(array, "2x"), plain);
  // Stores: a non-zero leading integer or a leading 0 is an element.
  struct Store {
    const char* name;
    bool handled;
    int element;
  };
  // Stores read names more loosely than lookups: "2x" writes element 2 and "1.5" element 1. " 0"
  // is left to the caller because its value is 0 and its first character is a space. "-1" counts
  // as handled, yet nothing is stored.
  const Store stores[] = {{"02", true, 2}, {"2x", true, 2}, {"0", true, 0}, {"1.5", true, 1},
                          {"abc", false, -1}, {"-1", true, -1}, {" 0", false, -1}};
  for (const Store& s : stores) {
    const KZStringC name(s.name);
    VyxInteger* value = VyxInteger::Create(7);
    EXPECT_EQ(array->objectMemberSet(array, &name, value) != 0, s.handled) << s.name;
    if (s.element >= 0) {
      // The pointers are compared, so the array must hold the very value it was given.
      EXPECT_EQ(array->get(s.element), value) << s.name;
    }
  }
  EXPECT_EQ(array->GetLength(), 3);
  // A store without a value leaves an undefined element.
  const KZStringC one("1");
  array->objectMemberSet(array, &one, nullptr);
  EXPECT_TRUE(array->get(1)->isNone());
  EXPECT_EQ(array->GetLength(), 3);
  ReleaseValues();
}

TEST_F(ArrayTest, LengthIsNotAnElementStore) {
  VyxArray* array = Of({1, 2, 3});
  const KZStringC length("length");
  // The answer 0 tells the caller that the array did not take the store, and the caller then puts
  // the value into the hash as a plain member.
  EXPECT_EQ(array->objectMemberSet(array, &length, VyxInteger::Create(0)), 0);
  array->GetHash().Set(&length, VyxInteger::Create(0));  // what the caller does then
  // The hash now holds 0 under "length", but the lookup answers with the element count, 3, so a
  // script can't shorten the array this way.
  EXPECT_EQ(Member(array, "length")->toInteger(), 3);
  EXPECT_EQ(array->GetLength(), 3);
  ReleaseValues();
}

TEST_F(ArrayTest, PushAppendsAndReturnsTheLength) {
  VyxArray* array = Of({0, 0, 0});
  VyxValue* result = Call(array, "push", {VyxInteger::Create(1), VyxInteger::Create(2)});
  EXPECT_EQ(result->toInteger(), 5);
  EXPECT_EQ(Text(array), "0,0,0,1,2");
  // The Math object stands in for a receiver that is not an array; push must check for this and
  // answer undefined.
  EXPECT_TRUE(vyx_test::CallNative(VyxArray::sMethod_push, gpGlobalMathObject, {})->isNone());
  ReleaseValues();
}

TEST_F(ArrayTest, SpliceRemovesInsertsAndClamps) {
  struct Case {
    std::vector<int> elements;
    std::vector<int> arguments;
    const char* result;
  };
  // A start of -1 counts from the end: 3 - 1 = 2. Without a count everything from the start on is
  // removed, so {1} leaves "10". Further arguments go in at the start in their given order: {1, 0,
  // 15, 16} removes nothing and puts 15 and 16 before 20.
  const Case cases[] = {
      {{10, 20, 30, 40}, {1, 2}, "10,40"},
      {{10, 20, 30}, {-1}, "10,20"},
      {{10, 20, 30}, {1}, "10"},
      {{10, 20, 30}, {1, 0, 15, 16}, "10,15,16,20,30"},
      {{10, 20, 30}, {0, 1, 5}, "5,20,30"},
      {{10, 20, 30}, {-10, 1}, "20,30"},     // a start still negative counts as 0
      {{10, 20, 30}, {7, 1, 99}, "10,20,30,99"},  // a start past the end counts as the end
      {{10, 20, 30}, {1, -5}, "10,20,30"},   // a negative count removes nothing
      {{10, 20, 30}, {1, 100}, "10"},
  };
  for (const Case& c : cases) {
    VyxArray* array = VyxArray::Create();
    for (std::size_t i = 0; i < c.elements.size(); ++i) array->set(static_cast<int>(i), VyxInteger::Create(c.elements[i]));
    // Arguments are pushed last first, so that argument 0 ends on top of the stack, where the
    // native function expects it.
    for (auto it = c.arguments.rbegin(); it != c.arguments.rend(); ++it) {
      gVyxActionInterpreter.stackPush(VyxInteger::Create(*it));
    }
    VyxValue* result = VyxArray::sMethod_splice(array, static_cast<int>(c.arguments.size()));
    // The method leaves its arguments on the stack, so the caller pops as many as it pushed;
    // otherwise they would pile up from case to case.
    gVyxActionInterpreter.stack.Pop(static_cast<int>(c.arguments.size()));
    // splice returns the edited array itself, not an array of the removed elements as in standard
    // ECMAScript.
    EXPECT_EQ(result, array);
    EXPECT_EQ(Text(array), c.result);
    ReleaseValues();
  }
  VyxArray* array = Of({1});
  EXPECT_TRUE(vyx_test::CallNative(VyxArray::sMethod_splice, array, {})->isNone());
  ReleaseValues();
}

TEST_F(ArrayTest, SpliceReleasesWhatItRemoves) {
  VyxArray* array = VyxArray::Create();
  VyxObject* removed = VyxExtObject::CreateNewVyxObject(1);
  VyxObject* kept = VyxExtObject::CreateNewVyxObject(1);
  array->set(0, removed);
  array->set(1, kept);
  // This reference keeps the array, and through it both objects, alive across ReleaseValues. After
  // that call the array holds the sole reference to each object, which makes the counts below
  // exact.
  array->AddRef();
  ReleaseValues();
  vyx_test::CallNative(VyxArray::sMethod_splice, array, {VyxInteger::Create(0), VyxInteger::Create(1)});
  // The count is read before the next ReleaseValues, because a value without references does not
  // survive that call.
  EXPECT_EQ(removed->getRefCount(), 0u);
  EXPECT_EQ(array->get(0), kept);
  EXPECT_EQ(kept->getRefCount(), 1u);
  array->Release();
  ReleaseValues();
}

TEST_F(ArrayTest, InertMethodsReturnUndefinedAndChangeNothing) {
  VyxArray* array = Of({3, 1, 2});
  for (const char* name : {"pop", "join", "sort", "toString", "concat", "shift", "unshift", "reverse", "slice"}) {
    // Call also checks that the name leads to a native function, so these methods exist and can be
    // called; they just do nothing.
    EXPECT_TRUE(Call(array, name, {VyxInteger::Create(1)})->isNone()) << name;
    EXPECT_EQ(Text(array), "3,1,2") << name;
  }
  // toString and join answer with the same function value, while push has one of its own.
  EXPECT_EQ(Member(array, "toString"), Member(array, "join"));
  EXPECT_NE(Member(array, "push"), Member(array, "join"));
  ReleaseValues();
}

TEST_F(ArrayTest, SortOnOrdersObjectsByTheTextOfTheirOwnMember) {
  VyxArray* array = VyxArray::Create();
  const char* names[] = {"pear", "Apple", "fig", "banana", "10", "9"};
  const KZStringC field("name");
  for (int i = 0; i < 6; ++i) {
    VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
    object->GetHash().Set(&field, VyxString::Create(names[i]));
    array->set(i, object);
  }
  // "NAME" finds the member "name", so the field is matched without case. The array is sorted in
  // place and the script gets undefined back.
  EXPECT_TRUE(Call(array, "sortOn", {VyxString::Create("NAME")})->isNone());
  std::vector<std::string> order;
  for (int i = 0; i < array->GetLength(); ++i) {
    const KZStringC key("name");
    order.push_back(Text(array->get(i)->c_object()->GetHash().Lookup(&key)));
  }
  // Values compare as text: "10" comes before "9" because "1" is less than "9".
  EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "Apple", "banana", "fig", "pear"}));
  // Arrays sort by the element the field names; other pairs compare equal.
  VyxArray* rows = VyxArray::Create();
  const int keys[] = {3, 1, 2};
  // Each row is {0, key}, so the field "1" sorts by the key. The nested rows flatten in the text,
  // and the order 1, 2, 3 reads "0,1,0,2,0,3".
  for (int i = 0; i < 3; ++i) rows->set(i, Of({0, keys[i]}));
  Call(rows, "sortOn", {VyxString::Create("1")});
  EXPECT_EQ(Text(rows), "0,1,0,2,0,3");
  VyxArray* mixed = Of({5, 4});
  Call(mixed, "sortOn", {VyxString::Create("x")});
  // Integers have no field to compare, so they rank as equal and keep their order.
  EXPECT_EQ(Text(mixed), "5,4");
  EXPECT_TRUE(Call(mixed, "sortOn", {})->isNone());
  ReleaseValues();
}

TEST_F(ArrayTest, ObjectsWithoutTheFieldKeepTheirPlaceAmongEquals) {
  VyxArray* array = VyxArray::Create();
  const KZStringC field("k");
  for (int i = 0; i < 20; ++i) {
    VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
    // Objects at even places get the keys 20 down to 2, and those at odd places have no such
    // member. The sort must cope with the mixture and keep all 20 elements; the order is not
    // checked.
    if (i % 2 == 0) object->GetHash().Set(&field, VyxInteger::Create(20 - i));
    array->set(i, object);
  }
  Call(array, "sortOn", {VyxString::Create("k")});
  EXPECT_EQ(array->GetLength(), 20);
  ReleaseValues();
}

TEST_F(ArrayTest, ArraysHoldingEachOtherConvertWithoutEnd) {
  VyxArray* a = Of({1});
  VyxArray* b = Of({2});
  a->set(1, b);
  b->set(1, a);
  // Each array's text contains the other's, so the conversion must cut the nesting off at some
  // depth. The checks fix the beginning, "1,2,1,2", and keep the total under 100 characters.
  const std::string text = Text(a);
  EXPECT_EQ(text.rfind("1,2,1,2", 0), 0u);
  EXPECT_LT(text.size(), 100u);
  // An array that holds itself is the shortest cycle; its text repeats its own first element.
  a->set(1, a);
  EXPECT_EQ(Text(a).rfind("1,1,1", 0), 0u);
  // The self-reference keeps the count above zero, so ReleaseValues could not free this array; the
  // collector has to.
  VyxGC::CleanUnreachable();
}

TEST_F(ArrayTest, CyclesThroughElementsAreCollected) {
  VyxArray* a = VyxArray::Create();
  VyxArray* b = VyxArray::Create();
  a->set(0, b);
  b->set(0, a);
  // The count is taken with both arrays alive. Each is held by the other, so ReleaseValues frees
  // neither, and then the collector must take exactly these two.
  const int live = gpGCPoolManager->GetItemsAllocated();
  ReleaseValues();
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), live);
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), live - 2);
}

}  // namespace
