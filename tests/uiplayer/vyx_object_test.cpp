// Member tables without case, the prototype slots, the probe window and its
// growth, removed slots, objects, prototypes, the global object and the
// extension objects, class registration and name resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_string_pool.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;

// Fixture for the member table, object and name resolution tests. Each test builds its own values,
// checks identity and reference counts directly, and hands the values back with ReleaseValues at
// the end. Local tables are emptied with ClearData first, because a stored value is held by a
// counted reference.
class ObjectTest : public vyx_test::PlayerTest {
 protected:
  // Distinct names whose hashes share their low bits (the home slot in a
  // table of `size` slots), found by counting up.
  static std::vector<std::string> NamesWithHome(int home, int size, int count) {
    std::vector<std::string> names;
    for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
      const std::string name = "n" + std::to_string(i);
      // The mask equals a modulo only when size is a power of two: for size 8 it keeps the low
      // three bits, giving homes 0 to 7. A home outside 0 to size - 1 never matches, and the loop
      // has no other end.
      if ((KZStringC::CalculateHashValue(name.c_str()) & (size - 1)) == home) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ObjectTest, NamesCompareWithoutCase) {
  VyxNativeHash hash(8);
  const KZStringC foo("Foo");
  const KZStringC upper("FOO");
  VyxInteger* one = VyxInteger::Create(1);
  ASSERT_TRUE(hash.Set(&foo, one));
  EXPECT_EQ(hash.Lookup(&upper), one);
  // Create hands out a value with no reference, so the single count belongs to the table. Lookup
  // adds none.
  EXPECT_EQ(one->getRefCount(), 1u);
  // Storing under another case replaces the value in the same slot.
  VyxInteger* two = VyxInteger::Create(2);
  hash.Set(&upper, two);
  EXPECT_EQ(hash.Lookup(&foo), two);
  // Replacing a value drops the table's reference to the old one. The object can still be read at
  // count zero because it is not freed on the spot; ReleaseValues comes later.
  EXPECT_EQ(one->getRefCount(), 0u);
  int occupied = 0;
  // Walking the occupied slots shows that the second store did not add an entry that the lookups
  // above would hide.
  for (VyxHashItem* item = hash.GetFirstItem(); item != nullptr; item = hash.GetNextItem(item)) ++occupied;
  EXPECT_EQ(occupied, 1);
  hash.Unset(&upper);
  EXPECT_EQ(hash.Lookup(&foo), nullptr);
  hash.ClearData();
  ReleaseValues();
}

TEST_F(ObjectTest, PrototypeNamesNeverTakeATableSlot) {
  VyxNativeHash hash(8);
  VyxObject* p = VyxExtObject::CreateNewVyxObject(1);
  VyxObject* q = VyxExtObject::CreateNewVyxObject(1);
  for (const char* name : {"prototype", "PROTOTYPE", "Prototype"}) {
    const KZStringC key(name);
    hash.Set(&key, p);
    EXPECT_EQ(hash.GetPrototype(), p) << name;
    EXPECT_EQ(hash.Lookup(&key), p);
  }
  for (const char* name : {"__proto__", "__PROTO__"}) {
    const KZStringC key(name);
    hash.Set(&key, q);
    EXPECT_EQ(hash.Get__Proto__(), q) << name;
  }
  // After five stores there is still no slot array: the capacity given to the constructor is not
  // allocated until an ordinary name needs it, and both prototype names live outside it.
  EXPECT_FALSE(hash.HasTable());
  // Three stores of the same object leave one reference, so storing over the prototype slot must
  // balance the count even when old and new value are the same.
  EXPECT_EQ(p->getRefCount(), 1u);
  const KZStringC key("prototype");
  hash.Unset(&key);
  EXPECT_EQ(hash.GetPrototype(), nullptr);
  EXPECT_EQ(p->getRefCount(), 0u);
  // The two constants have to equal what the hash function yields for these names. A change to
  // CalculateHashValue therefore needs new constants as well.
  EXPECT_EQ(KZStringC::CalculateHashValue("prototype"), VyxNativeHash::kPrototypeHash);
  EXPECT_EQ(KZStringC::CalculateHashValue("__proto__"), VyxNativeHash::k__proto__Hash);
  hash.ClearData();
  ReleaseValues();
}

TEST_F(ObjectTest, TheProbeWindowDependsOnTheHomeSlot) {
  struct Case {
    int capacity;
    int home;
    int bottom;
    int top;
  };
  // Both ends are inclusive. Up to 16 slots the window is the whole table; above that it spans 17
  // slots, eight to each side of the home, and is shifted rather than cut at the edges. Home 20 of
  // 32 gives 12 to 28, while home 24 would reach 32 and so becomes 15 to 31.
  const Case cases[] = {{8, 3, 0, 7},    {16, 15, 0, 15},  {32, 2, 0, 16},   {32, 8, 0, 16},
                        {32, 20, 12, 28}, {32, 24, 15, 31}, {32, 31, 15, 31}, {64, 40, 32, 48}};
  for (const Case& c : cases) {
    // No case expects -1, so an output that Window leaves unwritten fails the check.
    int bottom = -1;
    int top = -1;
    VyxNativeHash::Window(c.capacity, c.home, &bottom, &top);
    EXPECT_EQ(bottom, c.bottom) << c.capacity << " " << c.home;
    EXPECT_EQ(top, c.top) << c.capacity << " " << c.home;
  }
}

TEST_F(ObjectTest, SeventeenNamesWithOneHomeGrowTheTableToThirtyTwo) {
  VyxNativeHash hash(16);
  const std::vector<std::string> names = NamesWithHome(5, 16, 17);
  std::vector<KZStringC> keys;
  // All keys exist before the first Set, so the vector no longer reallocates while addresses of
  // its elements are passed to the table.
  for (const std::string& name : names) keys.emplace_back(name.c_str());
  for (int i = 0; i < 16; ++i) hash.Set(&keys[i], VyxInteger::Create(i));
  EXPECT_EQ(hash.GetTotalSize(), 16);
  hash.Set(&keys[16], VyxInteger::Create(16));
  // Sixteen names fill the whole window of a 16-slot table, so the seventeenth forces growth. The
  // names agree only in their low four bits; with 32 slots they divide between homes 5 and 21. The
  // check accepts a larger table too.
  EXPECT_GE(hash.GetTotalSize(), 32);
  for (int i = 0; i < 17; ++i) {
    VyxValue* value = hash.Lookup(&keys[i]);
    ASSERT_NE(value, nullptr) << names[i];
    EXPECT_EQ(value->toInteger(), i);
    // Growing moves the entries without touching their counts: a rehash that took a second
    // reference would show 2 here.
    EXPECT_EQ(value->getRefCount(), 1u);
  }
  hash.ClearData();
  ReleaseValues();
}

TEST_F(ObjectTest, ARemovedSlotIsReusedOnlyWithoutANeverUsedSlotInTheWindow) {
  // 8 slots: the window is the whole table.
  VyxNativeHash hash(8);
  const std::vector<std::string> names = NamesWithHome(2, 8, 9);
  std::vector<KZStringC> keys;
  for (const std::string& name : names) keys.emplace_back(name.c_str());
  hash.Set(&keys[0], VyxInteger::Create(0));  // slot 2
  hash.Set(&keys[1], VyxInteger::Create(1));  // slot 3
  hash.Unset(&keys[0]);                       // slot 2 removed
  hash.Set(&keys[2], VyxInteger::Create(2));
  // A never-used slot (4) comes first in the forward part.
  EXPECT_EQ(hash.FindSlot(&keys[2]), 4);
  // Fill the rest: the forward part, then the backward part.
  for (int i = 3; i < 8; ++i) hash.Set(&keys[i], VyxInteger::Create(i));
  // Names 3 to 7 take slots 5, 6 and 7 and then the two slots before the home, 0 and 1. Seven live
  // names and one removed slot now fill the table, with no growth.
  EXPECT_EQ(hash.GetTotalSize(), 8);
  // No never-used slot is left: the removed home slot takes the next name.
  hash.Set(&keys[8], VyxInteger::Create(8));
  EXPECT_EQ(hash.FindSlot(&keys[8]), 2);
  EXPECT_EQ(hash.GetTotalSize(), 8);
  // The count starts at 1 because name 0 was unset. Reusing slot 2 must leave the other seven
  // names reachable.
  for (int i = 1; i < 9; ++i) EXPECT_NE(hash.Lookup(&keys[i]), nullptr) << i;
  hash.ClearData();
  ReleaseValues();
}

TEST_F(ObjectTest, KeysPlacedBackwardAreFoundAndAbsentNamesStopAtANeverUsedSlot) {
  VyxNativeHash hash(8);
  const std::vector<std::string> names = NamesWithHome(6, 8, 4);
  std::vector<KZStringC> keys;
  for (const std::string& name : names) keys.emplace_back(name.c_str());
  // Home 6, then 7 (forward), then the backward part: 5.
  hash.Set(&keys[0], VyxInteger::Create(0));
  hash.Set(&keys[1], VyxInteger::Create(1));
  hash.Set(&keys[2], VyxInteger::Create(2));
  EXPECT_EQ(hash.FindSlot(&keys[1]), 7);
  // The probe does not wrap round: after the last slot, 7, it goes back below the home to 5
  // instead of on to slot 0.
  EXPECT_EQ(hash.FindSlot(&keys[2]), 5);
  // A name of another home stored at 1 does not hide anything; a name
  // homed at 4 that is absent stops at the never-used slot 4 at once.
  const std::vector<std::string> other = NamesWithHome(4, 8, 1);
  const KZStringC absent(other[0].c_str());
  EXPECT_EQ(hash.Lookup(&absent), nullptr);
  // Stored keys are always found, wherever they went.
  for (int i = 0; i < 3; ++i) EXPECT_NE(hash.Lookup(&keys[i]), nullptr);
  hash.ClearData();
  ReleaseValues();
}

TEST_F(ObjectTest, ObjectsAnswerRegisterClassAndPrototypesTheirConstructor) {
  VyxObject* object = VyxExtObject::CreateNewVyxObject(4);
  const KZStringC registerClass("registerClass");
  // Nothing was stored under this name; the member lookup supplies the shared registration
  // function itself. The receiver is passed again as the first argument, as in the other
  // objectMember calls.
  EXPECT_EQ(object->objectMemberLookup(object, &registerClass), gpObjRegistrationFunc);
  VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
  EXPECT_FALSE(prototype->getAllowsDelayedDeletion());
  EXPECT_FALSE(prototype->getIsInDeferredVector());
  const KZStringC constructor("__constructor__");
  const KZStringC other("other");
  // The return value tells whether the prototype dealt with the store itself: 1 for
  // "__constructor__", 0 for any other name tried here.
  EXPECT_EQ(prototype->objectMemberSet(prototype, &constructor, object), 1);
  EXPECT_EQ(prototype->objectMemberLookup(prototype, &constructor), object);
  EXPECT_EQ(object->getRefCount(), 1u);
  EXPECT_EQ(prototype->objectMemberSet(prototype, &other, object), 0);
  // Deleting the prototype must give up its reference to the constructor, which is why the
  // object's count falls from 1 to 0.
  prototype->ForceDelete();
  EXPECT_EQ(object->getRefCount(), 0u);
  ReleaseValues();
}

TEST_F(ObjectTest, TheGlobalObjectNeverOverwritesAnExtension) {
  VyxObject* extension = VyxExtObject::CreateNewVyxObject(1);
  const KZStringC name("screen");
  gpGlobalExtensionObject->Set(&name, extension);
  // The result 1 means the store was handled, not that a value was written: the global object's
  // own table stays empty under this name, and the member lookup still reaches the extension.
  EXPECT_EQ(gpGlobalGlobalObject->objectMemberSet(gpGlobalGlobalObject, &name, VyxInteger::Create(3)), 1);
  EXPECT_EQ(gpGlobalGlobalObject->Lookup(&name), nullptr);
  EXPECT_EQ(gpGlobalGlobalObject->objectMemberLookup(gpGlobalGlobalObject, &name), extension);
  const KZStringC plain("plain");
  VyxInteger* three = VyxInteger::Create(3);
  gpGlobalGlobalObject->objectMemberSet(gpGlobalGlobalObject, &plain, three);
  EXPECT_EQ(gpGlobalGlobalObject->objectMemberLookup(gpGlobalGlobalObject, &plain), three);
  // The global objects are reached through shared pointers, so the test takes its names out of
  // them before the values are released.
  gpGlobalExtensionObject->GetHash().Unset(&name);
  gpGlobalGlobalObject->GetHash().Unset(&plain);
  ReleaseValues();
}

// A game object exposing one native function.
class TestExtension : public VyxExtObject {
 public:
  TestExtension() : VyxExtObject(4) {}
  const char* GetName() override { return "testext"; }
  // The test never calls Initialize directly. It runs on the way through Create and
  // VyxRegisterExtension, after which "act" can be looked up.
  void Initialize() override { SetFunction("act", CreateNewVyxFunction(Act)); }
  static VyxValue* Act(VyxValue*, int argumentCount) { return VyxInteger::Create(argumentCount); }
  // Ten extra integers make this class larger than its base, so the size checks can tell
  // sizeof(TestExtension) from the size of a plain VyxExtObject.
  int padding[10] = {};
};

TEST_F(ObjectTest, ExtensionsRegisterAndKeepTheirNativeFunctions) {
  TestExtension* extension = VyxExtObject::Create<TestExtension>();
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(extension->GetObjectSize(), sizeof(TestExtension));
  EXPECT_EQ(VyxGetSizeOfVyxValue(extension), sizeof(TestExtension));
  VyxRegisterExtension(extension);
  const KZStringC name("TESTEXT");
  EXPECT_EQ(gpGlobalExtensionObject->Lookup(&name), extension);
  const KZStringC act("act");
  VyxValue* function = extension->objectMemberLookup(extension, &act);
  ASSERT_NE(function, nullptr);
  ASSERT_TRUE(function->isNativeFunction());
  // A script store cannot replace it.
  EXPECT_EQ(extension->objectMemberSet(extension, &act, VyxInteger::Create(0)), 1);
  EXPECT_EQ(extension->objectMemberLookup(extension, &act), function);
  // GetParam reads the interpreter's stack; undefined entries are none.
  gVyxActionInterpreter.stackPush(VyxInteger::Create(7));
  gVyxActionInterpreter.stackPush(gpUndefinedValue);
  // Parameter 0 is the top of the stack, here the undefined value, which is reported as nullptr.
  // The 7 pushed before it is parameter 1, and index 2 lies beyond the two entries.
  EXPECT_EQ(VyxExtObject::GetParam(0), nullptr);
  EXPECT_EQ(VyxExtObject::GetParam(1)->toInteger(), 7);
  EXPECT_EQ(VyxExtObject::GetParam(2), nullptr);
  gVyxActionInterpreter.stack.Pop(2);
  // SetVariable stores a plain member.
  VyxObject* target = VyxExtObject::CreateNewVyxObject(2);
  const KZStringC onLoad("onLoad");
  VyxExtObject::SetVariable(target, &onLoad, function);
  EXPECT_EQ(target->GetHash().Lookup(&onLoad), function);
  // Storing through SetVariable also updates the handler mask: the name "onLoad" sets bit 0x1.
  EXPECT_EQ(target->GetHash().GetEventHandlers(), 0x1u);
  gpGlobalExtensionObject->GetHash().Unset(&name);
  ReleaseValues();
  VyxGC::CleanUnreachable();
}

TEST_F(ObjectTest, RegisterClassNeedsANameAndAConstructor) {
  VyxObject* constructor = VyxExtObject::CreateNewVyxObject(1);
  struct Case {
    std::vector<VyxValue*> arguments;
    bool result;
  };
  const Case refused[] = {
      {{VyxString::Create("Foo")}, false},
      {{VyxInteger::Create(3), constructor}, false},
      {{gpUndefinedValue, constructor}, false},
      {{VyxString::Create("Foo"), constructor, constructor}, false},
  };
  for (const Case& c : refused) {
    // Arguments are pushed last to first so that the first one ends on top, where parameter 0 is
    // read. The caller pops the same number after the call.
    for (auto it = c.arguments.rbegin(); it != c.arguments.rend(); ++it) gVyxActionInterpreter.stackPush(*it);
    VyxValue* result = VyxObjRegisterClass(gpGlobalGlobalObject, static_cast<int>(c.arguments.size()));
    gVyxActionInterpreter.stack.Pop(static_cast<int>(c.arguments.size()));
    EXPECT_TRUE(result->isBoolean());
    EXPECT_FALSE(result->toBool());
    // A refused call leaves no trace: the registration table does not exist until the first call
    // that succeeds.
    EXPECT_EQ(gpObjRegistrationHash, nullptr);
  }
  VyxValue* result = vyx_test::CallNative(VyxObjRegisterClass, gpGlobalGlobalObject,
                                          {VyxString::Create("Foo"), constructor});
  EXPECT_TRUE(result->toBool());
  ASSERT_NE(gpObjRegistrationHash, nullptr);
  const KZStringC foo("foo");
  EXPECT_EQ(gpObjRegistrationHash->Lookup(&foo), constructor);
  // An undefined constructor is accepted as the second argument and removes the registration,
  // whereas an undefined name is refused above.
  vyx_test::CallNative(VyxObjRegisterClass, gpGlobalGlobalObject, {VyxString::Create("Foo"), gpUndefinedValue});
  EXPECT_EQ(gpObjRegistrationHash->Lookup(&foo), nullptr);
  ReleaseValues();
}

TEST_F(ObjectTest, FindChildResolvesBuiltInNamesThenTheChainThenTheGlobals) {
  VyxObject* base = VyxExtObject::CreateNewVyxObject(2);
  VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
  object->GetHash().Set__Proto__(base);
  const KZStringC inherited("inherited");
  VyxInteger* value = VyxInteger::Create(4);
  base->GetHash().Set(&inherited, value);
  const KZStringC global("fromGlobal");
  VyxInteger* globalValue = VyxInteger::Create(5);
  gpGlobalGlobalObject->Set(&global, globalValue);
  struct Case {
    const char* name;
    VyxValue* expected;
  };
  // Built-in names are matched with case, unlike members: "Math" resolves but "math" finds
  // nothing. "Mouse" and "Stage" are known names that give the undefined value, which callers must
  // keep apart from the nullptr of an unknown name.
  const Case cases[] = {
      {"inherited", value},          {"fromGlobal", globalValue},   {"Math", gpGlobalMathObject},
      {"Key", gpGlobalKeyObject},    {"String", gpGlobalStringObject}, {"_global", gpGlobalGlobalObject},
      {"extern", gpExternValue},     {"Mouse", gpUndefinedValue},   {"Stage", gpUndefinedValue},
      {"_target", nullptr},          {"missing", nullptr},          {"math", nullptr},
      {"_level25", nullptr},
  };
  for (const Case& c : cases) {
    const KZStringC name(c.name);
    EXPECT_EQ(object->findChild(&name, nullptr), c.expected) << c.name;
  }
  // A level name gives that level's root, made empty when the level holds nothing.
  const KZStringC level7("_level7");
  VyxValue* seven = object->findChild(&level7, nullptr);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->getVtblIndex(), VyxVFT_CharacterLevelInst);
  EXPECT_EQ(static_cast<VyxCIH*>(seven)->GetDepth(), 7);
  // The second lookup returns the same root, so the one made on demand stays in its level.
  EXPECT_EQ(object->findChild(&level7, nullptr), seven);
  // _level25 is an ordinary name.
  const KZStringC level25("_level25");
  VyxInteger* member = VyxInteger::Create(25);
  object->GetHash().Set(&level25, member);
  EXPECT_EQ(object->findChild(&level25, nullptr), member);
  // A loop of prototypes ends the search instead of running for ever.
  base->GetHash().Set__Proto__(object);
  const KZStringC missing("missing");
  EXPECT_EQ(object->findChild(&missing, nullptr), nullptr);
  // The circle is opened again before "this" is tested, since that answer depends on which object
  // lies on whose chain.
  base->GetHash().Unset__Proto__();
  // "this" is the top of the this-stack unless the receiver is on its chain.
  const KZStringC self("this");
  gVyxActionInterpreter.thisStack.Push(base);
  // base is on top of the this-stack and is also the prototype of object, so object itself is the
  // answer. For the Math object the stack top, base, is returned.
  EXPECT_EQ(object->findChild(&self, nullptr), object);
  EXPECT_EQ(gpGlobalMathObject->findChild(&self, nullptr), base);
  gVyxActionInterpreter.thisStack.Pop();
  gpGlobalGlobalObject->GetHash().Unset(&global);
  ReleaseValues();
}

TEST_F(ObjectTest, InterfacesAreTheChainAndTheImplementedList) {
  VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
  VyxObject* parent = VyxExtObject::CreateNewVyxObject(2);
  VyxObject* interfaceA = VyxExtObject::CreateNewVyxObject(1);
  VyxObject* interfaceB = VyxExtObject::CreateNewVyxObject(1);
  object->GetHash().Set__Proto__(parent);
  VyxArray* list = VyxArray::Create();
  list->set(0, interfaceA);
  list->set(1, interfaceB);
  int count = -1;
  // Without a list the result is nullptr and the count is still written: it goes from -1 to 0.
  EXPECT_EQ(object->GetImplementedObjects(&count), nullptr);
  EXPECT_EQ(count, 0);
  object->SetImplementedObjects(list, 1);
  EXPECT_EQ(object->GetImplementedObjects(&count), list);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(object->DoesImplementObject(parent));
  EXPECT_TRUE(object->DoesImplementObject(interfaceA));
  EXPECT_FALSE(object->DoesImplementObject(interfaceB));  // beyond the count
  // A script that stored something else under the list's name.
  const KZStringC name("__INTERFACES__");
  object->GetHash().Set(&name, VyxInteger::Create(2));
  // The stored integer displaces the list, and the getter yields nullptr for a value that is not
  // an array. The prototype chain is searched separately, so parent still counts as implemented.
  EXPECT_EQ(object->GetImplementedObjects(&count), nullptr);
  EXPECT_FALSE(object->DoesImplementObject(interfaceA));
  EXPECT_TRUE(object->DoesImplementObject(parent));
  ReleaseValues();
}

TEST_F(ObjectTest, EventHandlerNamesKeepTheirBits) {
  VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
  struct Case {
    const char* name;
    std::uint32_t bit;
  };
  const Case cases[] = {{"onLoad", 0x1},        {"onEnterFrame", 0x2}, {"onRelease", 0x800},
                        {"onMouseWheel", 0x80000}, {"onKillFocus", 0},   {"other", 0}};
  for (const Case& c : cases) {
    const KZStringC name(c.name);
    // The last argument chooses the direction: 0 sets the handler's bit and 1 clears it.
    object->GetHash().UpdateObjectMethods(object, &name, 0);
    EXPECT_EQ(object->GetHash().GetEventHandlers() & c.bit, c.bit) << c.name;
    object->GetHash().UpdateObjectMethods(object, &name, 1);
    // The whole mask is compared, not just one bit, so a name that set a wrong bit is noticed and
    // each case starts from an empty mask.
    EXPECT_EQ(object->GetHash().GetEventHandlers(), 0u) << c.name;
  }
  ReleaseValues();
}

}  // namespace
