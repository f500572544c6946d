// Script values: the packed word, counting and deferred release, the shared
// values, and the conversions under format versions 6 and 7.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_string_pool.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;

// Fixture for script values. Text copies the converted characters into a std::string, so the
// result stays valid after the local KZStringC is gone.
class ValueTest : public vyx_test::PlayerTest {
 protected:
  static std::string Text(const VyxValue* value) {
    KZStringC text;
    value->toString(text);
    return text.c_str();
  }
};

TEST_F(ValueTest, TheWordPacksEachFieldInItsBits) {
  // The word checked here holds the kind tag in bits 0 to 6, the saturation flag in bit 7, the
  // root count in bits 8 to 13 and the reference count in bits 14 to 25. Code that shifts or masks
  // the word directly depends on these places.
  VyxInteger* v = VyxInteger::Create(5);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetValueWord() & VyxValue::kTagMask, static_cast<unsigned>(VyxVFT_Integer));
  EXPECT_TRUE(v->getIsDefined());
  EXPECT_TRUE(v->getAllowsDelayedDeletion());
  EXPECT_TRUE(v->getIsInDeferredVector());
  v->setRefCount(3);
  EXPECT_EQ((v->GetValueWord() >> 14) & 0xFFF, 3u);
  // 0x45 is 69, and 69 & 63 is 5: a root count that is too large is cut to its low bits, not
  // clamped.
  v->setGCRoot(0x45);  // low 6 bits
  EXPECT_EQ(v->getGCRoot(), 5u);
  EXPECT_EQ((v->GetValueWord() >> 8) & 0x3F, 5u);
  // Stepping, unlike setting, stops at the ends: 63 stays 63 and 0 stays 0. A wrap would spill
  // into the reference count or make a rooted value look unrooted.
  v->setGCRoot(63);
  v->incGCRoot();
  EXPECT_EQ(v->getGCRoot(), 63u);
  v->setGCRoot(0);
  v->decGCRoot();
  EXPECT_EQ(v->getGCRoot(), 0u);
  // The count has 12 bits, so 5000 is clamped to 4095 and the saturation flag in bit 7 is raised.
  v->setRefCount(5000);
  EXPECT_EQ(v->getRefCount(), 4095u);
  EXPECT_TRUE(v->getMaxRefCountHit());
  EXPECT_NE(v->GetValueWord() & (1u << 7), 0u);
  EXPECT_EQ(v->getVtblIndex(), VyxVFT_Integer);
  // The tag reads back sign-extended from 7 bits.
  v->setVtblIndex(-1);
  EXPECT_EQ(v->getVtblIndex(), -1);
  EXPECT_EQ(v->GetValueWord() & VyxValue::kTagMask, 0x7Fu);
  // The tag, count and flag are put back before the release, so that the value is destroyed as an
  // ordinary unreferenced integer.
  v->setVtblIndex(VyxVFT_Integer);
  v->setRefCount(0);
  v->SetMaxRefCountHit(false);
  ReleaseValues();
}

// Creation queues a value with count 0. The release pass destroys those still at 0 and merely
// takes the others off the queue, so of the two arrays only the referenced one survives.
TEST_F(ValueTest, ANewValueDiesAtTheNextReleaseUnlessReferenced) {
  VyxArray* kept = VyxArray::Create();
  VyxArray* dropped = VyxArray::Create();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  kept->AddRef();
  // Taken after both arrays exist, so each later expectation is this number less the arrays
  // destroyed so far.
  const int liveBefore = gpGCPoolManager->GetItemsAllocated();
  ReleaseValues();
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), liveBefore - 1);
  EXPECT_FALSE(kept->getIsInDeferredVector());
  EXPECT_EQ(kept->getRefCount(), 1u);
  // Its count back at 0: queued again, gone at the next release.
  kept->Release();
  EXPECT_TRUE(kept->getIsInDeferredVector());
  // Dropping the last reference destroys nothing by itself; the array is still counted until the
  // next pass.
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), liveBefore - 1);
  ReleaseValues();
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), liveBefore - 2);
}

// A release too many must not wrap the count or free the value twice. It turns the count into 4095
// and raises the flag, and from then on counting cannot free the value.
TEST_F(ValueTest, ReleasingAtCountZeroPinsTheValue) {
  VyxArray* array = VyxArray::Create();
  array->AddRef();
  ReleaseValues();
  array->Release();  // 1 -> 0: queued
  array->Release();  // 0 -> pinned at 4095
  EXPECT_EQ(array->getRefCount(), 4095u);
  EXPECT_TRUE(array->getMaxRefCountHit());
  ReleaseValues();
  // A saturated value is not freed by counting.
  array->Release();
  EXPECT_EQ(array->getRefCount(), 4094u);
  // From 4094 the 5000 references stop at 4095. Taking 4094 away leaves 1, and the next release
  // would reach 0, but the raised flag sends it back to 4095 and keeps it out of the queue.
  for (int i = 0; i < 5000; ++i) array->AddRef();
  EXPECT_EQ(array->getRefCount(), 4095u);
  for (int i = 0; i < 4094; ++i) array->Release();
  EXPECT_EQ(array->getRefCount(), 1u);
  array->Release();
  EXPECT_EQ(array->getRefCount(), 4095u);  // its last release stores 4095 again
  EXPECT_FALSE(array->getIsInDeferredVector());
  // Only a sweep frees it (here the shutdown's).
}

// The queue has a fixed size. When it is full a value cannot wait for the next pass, so the
// release that brings its count to 0 destroys it on the spot.
TEST_F(ValueTest, AFullDeferredVectorDestroysAReleasedValueAtOnce) {
  VyxArray* array = VyxArray::Create();
  array->AddRef();
  ReleaseValues();
  // Fill the vector with new integers.
  while (!gpValuesToRelease->IsVectorFull()) ASSERT_NE(VyxInteger::Create(1), nullptr);
  // A further new value is not queued...
  VyxInteger* unqueued = VyxInteger::Create(2);
  EXPECT_FALSE(unqueued->getIsInDeferredVector());
  // This value is in no queue, so the reference is all that governs its life until the Release
  // below.
  unqueued->AddRef();
  const int live = gpGCPoolManager->GetItemsAllocated();
  // ...and a released value dies at once.
  array->Release();
  EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), live - 1);
  // Destroyed integers go to a free list instead of back to the pool, so their end shows as one
  // more parked integer.
  const int parked = VyxInteger::GetFreeCount();
  unqueued->Release();
  EXPECT_EQ(VyxInteger::GetFreeCount(), parked + 1);
  ReleaseValues();
}

// A destroyed value left in the queue would be touched again by the next pass, so destruction has
// to take it out.
TEST_F(ValueTest, AValueDestroyedWhileQueuedLeavesTheQueue) {
  VyxObject* object = VyxExtObject::CreateNewVyxObject(2);
  VyxInteger* number = VyxInteger::Create(4);
  VyxInteger* kept = VyxInteger::Create(5);
  const int queued = gpValuesToRelease->GetNumValues();
  object->ForceDelete();
  number->ForceDelete();
  EXPECT_EQ(gpValuesToRelease->GetNumValues(), queued - 2);
  // Before the deletions the queue held queued entries, with kept last at queued - 1. The two in
  // front of it are gone and the rest closed up, so kept is now at queued - 3.
  EXPECT_EQ(gpValuesToRelease->GetAt(queued - 3), kept);
  // The parked integer comes back once, queued once.
  VyxInteger* again = VyxInteger::Create(6);
  EXPECT_EQ(again, number);
  EXPECT_EQ(gpValuesToRelease->GetNumValues(), queued - 1);
  ReleaseValues();
  // The integers are number, used twice, and kept. Two parked values show that the reuse did not
  // enter number in the list twice.
  EXPECT_EQ(VyxInteger::GetFreeCount(), 2);
}

// A parked float comes back at the same address, so creation must reset everything its previous
// use left behind: the number, the count and the place in the queue.
TEST_F(ValueTest, ScalarsAreRecycledThroughTheirFreeLists) {
  VyxFloat* first = VyxFloat::Create(1.5f);
  ReleaseValues();
  EXPECT_EQ(VyxFloat::GetFreeCount(), 1);
  VyxFloat* second = VyxFloat::Create(2.5f);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->GetFloat(), 2.5f);
  EXPECT_EQ(second->getRefCount(), 0u);
  EXPECT_TRUE(second->getIsInDeferredVector());
  ReleaseValues();
  VyxFloat::ClearPool();
  EXPECT_EQ(VyxFloat::GetFreeCount(), 0);
}

TEST_F(ValueTest, ParkedStringsKeepOnlySmallBuffers) {
  VyxString* small = VyxString::Create("short text");
  VyxString* large = VyxString::Create("a text that is longer than thirty-three characters");
  // The address of the buffer is noted before the release, to tell later whether the same block is
  // still in use.
  const StringDataC* smallBlock = small->GetString().GetData();
  ReleaseValues();
  // Reading the strings after their release works because parked values keep their memory. The 10
  // character text keeps its block, while the longer one gives its buffer up and reads empty.
  EXPECT_EQ(small->GetString().GetData(), smallBlock);
  EXPECT_TRUE(large->GetString().IsEmpty());
  // The recycled value starts empty and reuses its buffer for the new text.
  VyxString* reused = VyxString::Create("tiny");
  VyxString* again = VyxString::Create("other");
  // The order in which the free list hands values out is left open, so either new string may be
  // the one with the kept block.
  EXPECT_TRUE(reused == small || again == small);
  VyxString* fromSmall = reused == small ? reused : again;
  EXPECT_EQ(fromSmall->GetString().GetData(), smallBlock);
  ReleaseValues();
}

TEST_F(ValueTest, SharedValuesExistWithTheirCounts) {
  ASSERT_NE(gpUndefinedValue, nullptr);
  EXPECT_TRUE(gpUndefinedValue->isNone());
  EXPECT_TRUE(gpUndefinedValue->isUndefined());
  // The shared undefined value starts saturated, so balanced references from script code cannot
  // bring it to 0.
  EXPECT_EQ(gpUndefinedValue->getRefCount(), 4095u);
  gpUndefinedValue->Release();
  gpUndefinedValue->AddRef();
  EXPECT_EQ(gpUndefinedValue->getRefCount(), 4095u);
  EXPECT_EQ(gpExternValue->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalGlobalObject->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalMathObject->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalKeyObject->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalExtensionObject->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalStringObject->getGCRoot(), 1u);
  EXPECT_EQ(gpGlobalGlobalObject->GetHash().GetTotalSize(), 16);
  // The built-in constructors, found without case, with their prototypes.
  for (const char* name : {"Object", "array", "SOUND", "Color", "Date", "TextFormat", "MovieClip", "XML", "Error",
                           "String"}) {
    const KZStringC key(name);
    VyxValue* constructor = gpGlobalGlobalObject->Lookup(&key);
    ASSERT_NE(constructor, nullptr) << name;
    EXPECT_TRUE(constructor->isNativeFunction());
    VyxNativeHash* hash = constructor->GetNativeHashVirtual();
    ASSERT_NE(hash->GetPrototype(), nullptr);
    EXPECT_TRUE(hash->GetPrototype()->isPrototype());
    // Each of these prototypes ends its own chain, with no parent of its own.
    EXPECT_EQ(hash->GetPrototype()->GetNativeHashVirtual()->Get__Proto__(), nullptr);
    EXPECT_EQ(constructor->getGCRoot(), 1u);
    // Object is the top of the chain, so its constructor has no parent, while the other
    // constructors inherit from the Object prototype.
    if (std::strcmp(name, "Object") == 0) {
      EXPECT_EQ(hash->GetPrototype(), gpObjectPrototype);
      EXPECT_EQ(hash->Get__Proto__(), nullptr);
    } else {
      EXPECT_EQ(hash->Get__Proto__(), gpObjectPrototype);
    }
  }
  EXPECT_EQ(gpGlobalMovieclipPrototype,
            gpGlobalGlobalObject->Lookup(&StringPool::GetString(SC_MovieClip))->GetNativeHashVirtual()->GetPrototype());
  // Each global function is compared with its callback, so two globals set up in swapped order
  // would be caught even though both exist.
  const std::pair<VyxNativeFunction*, VyxNativeCallback> kGlobals[] = {
      {gpCBsetInterval, VyxCB_setInterval}, {gpCBclearInterval, VyxCB_clearInterval},
      {gpCBisNaN, VyxCB_isNaN},             {gpCBunescape, VyxCB_unescape},
      {gpCBescape, VyxCB_escape},           {gpCBboolean, VyxCB_boolean},
      {gpASSetPropFlags, VyxAS_SetPropFlags}, {gpObjRegistrationFunc, VyxObjRegisterClass}};
  for (const auto& [global, callback] : kGlobals) {
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->getGCRoot(), 1u);
    EXPECT_EQ(global->getRefCount(), 1u);
    EXPECT_EQ(global->pFunc, callback);
  }
  ReleaseValues();
}

// The first five checks read the parameters, the rest the containers built from them. A changed
// default has to show in both, for example 384 in iStackSize and in the capacity of the
// interpreter's stack.
TEST_F(ValueTest, DefaultParametersAreInForce) {
  EXPECT_EQ(gVyxInitParms.iStackSize, 384);
  EXPECT_EQ(gVyxInitParms.iCallStackDepth, 32);
  EXPECT_EQ(gVyxInitParms.iDeferedVectorSize, 256);
  EXPECT_EQ(gVyxInitParms.iStringPoolSize, 1024);
  EXPECT_EQ(gVyxInitParms.iZombieVectorSize, 8);
  EXPECT_EQ(gpValuesToRelease->GetCapacity(), 256);
  EXPECT_EQ(gpZombieVector->GetCapacity(), 8);
  EXPECT_EQ(gVyxActionInterpreter.stack.GetCapacity(), 384);
  EXPECT_EQ(gVyxActionInterpreter.thisStack.GetCapacity(), 32);
  EXPECT_EQ(StringPool::GetPoolSize(), 1024);
  EXPECT_TRUE(bInitialized);
}

// ---------------------------------------------------------------------------
// Conversions.

TEST_F(ValueTest, FloatConversionsTruncateAndSaturate) {
  // Integers are cut toward zero, so -2.7 gives -2, and clamped at the ends of the int range.
  // Whole numbers print through that integer, which is why 1e10 prints as 2147483647; others print
  // with six decimals. NaN becomes the smallest int.
  struct Case {
    float value;
    int integer;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {nan, -2147483648, "nan"},           {1e10f, 2147483647, "2147483647"},
      {-1e10f, -2147483648, "-2147483648"}, {-2.7f, -2, "-2.700000"},
      {2.0f, 2, "2"},                      {-0.5f, 0, "-0.500000"},
      {0.5f, 0, "0.500000"},               {2147483648.0f, 2147483647, "2147483647"},
  };
  for (const Case& c : cases) {
    VyxFloat* v = VyxFloat::Create(c.value);
    EXPECT_EQ(v->toInteger(), c.integer) << c.value;
    EXPECT_EQ(Text(v), c.text) << c.value;
    EXPECT_TRUE(v->toBool()) << c.value;  // NaN is true
    // NaN does not compare equal to itself, so it needs a check of its own.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v->toFloat()));
    } else {
      EXPECT_EQ(v->toFloat(), c.value) << c.value;
    }
  }
  // Zero is the one float in this test that converts to false.
  EXPECT_FALSE(VyxFloat::Create(0.0f)->toBool());
  ReleaseValues();
}

TEST_F(ValueTest, TextToNumberFollowsTheHexAndDecimalRules) {
  // The integer reading knows the 0x prefix and stops at the first character that does not fit, so
  // 1e3 gives 1. The float reading takes exponents but not hex, so 1e3 gives 1000 and 0x10 gives
  // 0. Values too large for an int are clamped to 2147483647.
  struct Case {
    const char* text;
    int integer;
    float number;
  };
  const Case cases[] = {
      {"0x10", 16, 0.0f},  {"0x", 0, 0.0f},       {"  42", 42, 42.0f}, {"-7z", -7, -7.0f},
      {"0x1A", 26, 0.0f},  {"0xZZ", 0, 0.0f},     {"12abc", 12, 12.0f}, {"abc", 0, 0.0f},
      {"3.9", 3, 3.9f},    {"", 0, 0.0f},         {"1e3", 1, 1000.0f},
      {"99999999999", 2147483647, 99999999999.0f}, {"0xFFFFFFFFFF", 2147483647, 0.0f},
  };
  for (const Case& c : cases) {
    VyxString* v = VyxString::Create(c.text);
    EXPECT_EQ(v->toInteger(), c.integer) << c.text;
    EXPECT_EQ(v->toFloat(), c.number) << c.text;
  }
  ReleaseValues();
}

TEST_F(ValueTest, TextToBoolDependsOnTheFormatVersion) {
  struct Case {
    const char* text;
    bool v6;
    bool v7;
  };
  // In version 7 any text that is not empty is true. In version 6 the text must stand for a number
  // other than 0, read either way: 0x1 is true though its float is 0, and 0.5 is true though its
  // integer is 0.
  const Case cases[] = {{"0", false, true},  {"0x0", false, true}, {"0x1", true, true},  {"abc", false, true},
                        {"", false, false},  {"0.5", true, true},  {"1", true, true},    {"0x", false, true}};
  for (int version : {6, 7}) {
    VyxSetSwfVersion(version);
    for (const Case& c : cases) {
      VyxString* v = VyxString::Create(c.text);
      EXPECT_EQ(v->toBool(), version == 7 ? c.v7 : c.v6) << c.text << " version " << version;
    }
  }
  // The version is global and would outlast this test, so it is set back to 0.
  VyxSetSwfVersion(0);
  ReleaseValues();
}

TEST_F(ValueTest, UndefinedObjectsAndRemovedValuesConvert) {
  EXPECT_EQ(Text(gpUndefinedValue), "");
  EXPECT_EQ(gpUndefinedValue->toInteger(), 0);
  EXPECT_EQ(gpUndefinedValue->toFloat(), 0.0f);
  EXPECT_FALSE(gpUndefinedValue->toBool());

  VyxObject* object = VyxExtObject::CreateNewVyxObject(4);
  EXPECT_EQ(object->toInteger(), 1);
  EXPECT_EQ(object->toFloat(), 1.0f);
  EXPECT_TRUE(object->toBool());
  EXPECT_EQ(Text(object), "[object Object]");
  // A value whose defined flag is clear (as a removed instance's is).
  object->setIsDefined(false);
  EXPECT_EQ(Text(object), "");
  EXPECT_EQ(object->toInteger(), 0);
  EXPECT_EQ(object->toFloat(), 0.0f);
  // Clearing the flag empties the text and zeroes the numbers, but the truth value stays true.
  EXPECT_TRUE(object->toBool());
  EXPECT_FALSE(object->isObject());
  // Set again before the release, so the object is destroyed in its normal state.
  object->setIsDefined(true);
  ReleaseValues();
}

TEST_F(ValueTest, EachKindHasItsText) {
  VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
  VyxArray* array = VyxArray::Create();
  array->set(0, VyxInteger::Create(1));
  // Index 1 is left unset, which gives the empty place between the commas in 1,,x.
  array->set(2, VyxString::Create("x"));
  VyxError* error = VyxNewGC<VyxError>("broken");
  VyxError* plain = VyxNewGC<VyxError>();
  VyxStringObject* wrapped = VyxNewGC<VyxStringObject>(VyxString::Create("inside"));
  // Two separate function objects share one callback; their texts must match because the number
  // stands for the callback, not the object.
  VyxNativeFunction* f1 = VyxNativeFunction::Create(VyxArray::sMethod_push);
  VyxNativeFunction* f2 = VyxNativeFunction::Create(VyxArray::sMethod_push);
  VyxRegister* reg = VyxNewNoGC<VyxRegister>(1);
  VyxLookup* lookup = VyxNewNoGC<VyxLookup>(2);
  struct Case {
    VyxValue* value;
    const char* text;
  };
  const Case cases[] = {
      {VyxBoolean::Create(true), "true"}, {VyxBoolean::Create(false), "false"}, {VyxInteger::Create(-12), "-12"},
      {prototype, "[object (prototype)]"}, {array, "1,,x"},                     {error, "broken"},
      {plain, "Error"},                   {wrapped, "inside"},                  {gpExternValue, "[Extern]"},
      {reg, "[Register]"},                {lookup, "[Lookup]"},                 {gpGlobalMathObject, "[object Object]"},
      {gpGlobalExtensionObject, "[GlobalExtension]"},
      {VyxNewGC<VyxXml>(), "[object]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.text);
  // Callbacks print as a stable number, the same for the same callback.
  EXPECT_EQ(Text(f1).rfind("[native function 0x", 0), 0u);
  EXPECT_EQ(Text(f1), Text(f2));
  EXPECT_NE(Text(f1), Text(gpObjRegistrationFunc));
  // The String object converts as its text; the predicates see it as a string.
  EXPECT_TRUE(wrapped->isString());
  EXPECT_EQ(wrapped->toInteger(), 0);
  // The size includes the terminator: four bytes hold the first three characters of 1,,x, and one
  // byte holds only the terminator.
  char buffer[4];
  array->toString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1,,");
  error->toString(buffer, 1);
  EXPECT_STREQ(buffer, "");
  ReleaseValues();
}

TEST_F(ValueTest, UrlEncodeJoinsMembersInHashOrder) {
  VyxObject* object = VyxExtObject::CreateNewVyxObject(8);
  KZStringC text;
  object->urlEncode(text);
  EXPECT_STREQ(text.c_str(), "");
  const KZStringC a("a");
  const KZStringC b("b");
  // This member is set but must not appear in the encoded text.
  const KZStringC proto("prototype");
  object->GetHash().Set(&a, VyxInteger::Create(1));
  object->GetHash().Set(&b, VyxString::Create("x"));
  object->GetHash().Set(&proto, VyxExtObject::CreateNewVyxObject(1));
  object->urlEncode(text);
  // Hash order: the order of the names' slots.
  const bool aFirst = object->GetHash().FindSlot(&a) < object->GetHash().FindSlot(&b);
  EXPECT_STREQ(text.c_str(), aFirst ? "a=1&b=x" : "b=x&a=1");
  // The text still holds the object's members here, so the empty result shows that the output is
  // replaced, not appended to. Values without members encode as nothing.
  gpUndefinedValue->urlEncode(text);
  EXPECT_STREQ(text.c_str(), "");
  VyxInteger::Create(3)->urlEncode(text);
  EXPECT_STREQ(text.c_str(), "");
  // The custom-render form keeps underscore names but not _type and functions.
  const KZStringC x("_x");
  const KZStringC type("_type");
  const KZStringC fn("_fn");
  object->GetHash().Set(&x, VyxInteger::Create(5));
  object->GetHash().Set(&type, VyxInteger::Create(6));
  object->GetHash().Set(&fn, VyxNativeFunction::Create(VyxArray::sMethod_push));
  object->urlEncodeCustomRender(text);
  // The plain names a and b are gone as well: this form takes only names that start with an
  // underscore.
  EXPECT_STREQ(text.c_str(), "_x=5");
  ReleaseValues();
}

TEST_F(ValueTest, TheExternObjectPassesStoresAsText) {
  // The lambda below must convert to a plain function pointer, so it cannot capture anything; a
  // static can be used without capture.
  static std::string sent;
  gVyxFuncs.pfnSetExternVariable = [](const char* name, const char* value) {
    sent = std::string(name) + "=" + value;
  };
  const KZStringC name("score");
  EXPECT_EQ(gpExternValue->objectMemberSet(nullptr, &name, VyxFloat::Create(2.5f)), 1);
  EXPECT_EQ(sent, "score=2.500000");
  // With no callback installed the store is dropped but still reported as handled. Clearing the
  // pointer also keeps the lambda from serving later tests.
  gVyxFuncs.pfnSetExternVariable = nullptr;
  EXPECT_EQ(gpExternValue->objectMemberSet(nullptr, &name, VyxInteger::Create(1)), 1);
  ReleaseValues();
}

// Most kind checks fail once the defined flag is clear. isUndefined then turns true for a value of
// any kind tested here, while isNone keeps looking at the kind, so an array without the flag is
// undefined but not none.
TEST_F(ValueTest, PredicatesNeedTheDefinedFlagExceptWhereSaid) {
  VyxArray* array = VyxArray::Create();
  EXPECT_TRUE(array->isArray());
  EXPECT_TRUE(array->CanCreateScriptObject());
  EXPECT_FALSE(gpGlobalKeyObject->CanCreateScriptObject());
  EXPECT_TRUE(gpGlobalKeyObject->isKey());
  array->setIsDefined(false);
  EXPECT_FALSE(array->isArray());
  EXPECT_TRUE(array->isUndefined());
  EXPECT_FALSE(array->isNone());
  array->setIsDefined(true);
  EXPECT_TRUE(gpUndefinedValue->isNone());
  EXPECT_FALSE(gpUndefinedValue->isString());
  ReleaseValues();
}

}  // namespace
