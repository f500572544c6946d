// Mark and sweep: cycles go at the next collection and not before, roots
// survive, a value whose count falls to 0 during the sweep dies once; the
// counted pointer stack; and the whole life of the value layer on a table
// that counts every call or fails its Nth allocation.
#include <gtest/gtest.h>

#include <vector>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_string_pool.h"
#include "vyx_test_support.h"

namespace {

using namespace TULM::Vyx;

// Counts its destructions and its DestroyGCPointers calls.
int gDestroyed = 0;
int gPointersDestroyed = 0;

// Makes collection visible to the tests: the destructor count tells how many objects died, and the
// second counter tells how often their outgoing references were cleared. A value handled twice by
// the sweep would push the second counter past the first.
class CountedObject : public VyxObject {
 public:
  CountedObject() : VyxObject(4) {}
  ~CountedObject() override { ++gDestroyed; }
  // Counts first and then forwards to the base, so the object's own references are still dropped
  // as for a plain VyxObject.
  void DestroyGCPointers() override {
    ++gPointersDestroyed;
    VyxObject::DestroyGCPointers();
  }
};

class GCTest : public vyx_test::PlayerTest {
 protected:
  // The counters are globals that outlive a test, and the tests compare them with absolute totals,
  // so they start from 0 each time.
  void SetUp() override {
    PlayerTest::SetUp();
    gDestroyed = 0;
    gPointersDestroyed = 0;
  }
  // The new object has no counted reference yet. A test must link it, push it or AddRef it before
  // the next ReleaseValues, or it dies there.
  static CountedObject* NewObject() { return VyxNewGC<CountedObject>(); }
  // The hash entry takes one counted reference to the target, which is why an object linked once
  // reports a count of 1.
  static void Link(VyxObject* from, const char* name, VyxValue* to) {
    const KZStringC key(name);
    from->GetHash().Set(&key, to);
  }
};

TEST_F(GCTest, ATwoObjectCycleGoesAtTheNextCollectionAndNotBefore) {
  CountedObject* a = NewObject();
  CountedObject* b = NewObject();
  Link(a, "other", b);
  Link(b, "other", a);
  EXPECT_EQ(a->getRefCount(), 1u);
  EXPECT_EQ(b->getRefCount(), 1u);
  // Draining the pending list frees only values at count 0. Each half of the cycle holds the other
  // at 1, so neither goes.
  ReleaseValues();
  EXPECT_EQ(gDestroyed, 0);
  VyxPartialGarbageCollection();  // only a request
  EXPECT_TRUE(gbGarbageCollectThisFrame);
  EXPECT_EQ(gDestroyed, 0);
  // The flag is global and this test collects by a direct call, so the request is cleared by hand.
  gbGarbageCollectThisFrame = false;
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 2);
}

TEST_F(GCTest, RootsAndWhatTheyReachSurviveEveryCollection) {
  CountedObject* root = NewObject();
  CountedObject* child = NewObject();
  CountedObject* orphan = NewObject();
  // The two calls do different work: the root mark keeps the object through a collection, while
  // the AddRef keeps ReleaseValues from freeing it at count 0.
  root->setGCRoot(1);
  root->AddRef();
  Link(root, "child", child);
  // The child now counts 2, one from the root and one from the orphan. Once the orphan is swept
  // its reference goes too, which leaves the 1 checked below.
  Link(orphan, "child", child);
  orphan->AddRef();  // counted, but nothing reachable holds it
  ReleaseValues();
  // Several rounds, because a mark left over from one collection would distort the next. The
  // getGCMark checks below confirm that marks are cleared again.
  for (int i = 0; i < 3; ++i) VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 1);  // the orphan
  EXPECT_EQ(child->getRefCount(), 1u);
  EXPECT_FALSE(root->getGCMark());
  EXPECT_FALSE(child->getGCMark());
  // The root's count still decides by counting: it and then its child go.
  root->Release();
  // The root reached 0 and is destroyed here. Its hash then lets go of the child, so 1 earlier
  // death plus 2 makes 3, without another collection.
  ReleaseValues();
  EXPECT_EQ(gDestroyed, 3);
}

TEST_F(GCTest, AValueWhoseCountFallsToZeroDuringTheSweepDiesOnce) {
  CountedObject* a = NewObject();
  CountedObject* b = NewObject();
  Link(a, "b", b);  // b's only reference comes from a
  a->AddRef();      // a is counted but unreachable
  ReleaseValues();
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 2);
  // Clearing a drops b to 0 in the middle of the sweep, while b is itself unreachable and due to
  // be swept. A total of 2 means that neither path handled b a second time.
  EXPECT_EQ(gPointersDestroyed, 2);
}

TEST_F(GCTest, ValuesOnTheOperandStackSurviveACollection) {
  CountedObject* a = NewObject();
  // The push adds a reference and also makes the value reachable: a is never marked as a root, yet
  // the collection below leaves it alone.
  gVyxActionInterpreter.stackPush(a);
  ReleaseValues();
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 0);
  gVyxActionInterpreter.stackPop();
  ReleaseValues();
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(GCTest, LongChainsAreMarkedWithoutDeepRecursion) {
  CountedObject* head = NewObject();
  head->setGCRoot(1);
  head->AddRef();
  VyxObject* tail = head;
  // The chain is long enough that marking with one nested call per link would need about 20000
  // stack frames.
  for (int i = 0; i < 20000; ++i) {
    CountedObject* next = NewObject();
    Link(tail, "next", next);
    tail = next;
    // The pending list has a fixed size and every new object enters it. Draining is harmless at
    // this point only because next was linked first and so counts 1.
    if (gpValuesToRelease->IsVectorFull()) ReleaseValues();
  }
  ReleaseValues();
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 0);
  // The head keeps the count from its AddRef, so just the sweep can remove it now. Everything goes
  // with it: 20000 links plus the head gives 20001.
  head->setGCRoot(0);
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 20001);
}

TEST_F(GCTest, CollectionEmptiesTheScalarFreeLists) {
  VyxInteger::Create(1);
  VyxFloat::Create(1.0f);
  VyxBoolean::Create(true);
  VyxString::Create("s");
  ReleaseValues();
  // The sum is checked, not each list, since the test needs only some parked value to prove that
  // the collection below really emptied something.
  EXPECT_GT(VyxInteger::GetFreeCount() + VyxFloat::GetFreeCount() + VyxBoolean::GetFreeCount() +
                VyxString::GetFreeCount(),
            0);
  VyxGC::CleanUnreachable();
  EXPECT_EQ(VyxInteger::GetFreeCount(), 0);
  EXPECT_EQ(VyxFloat::GetFreeCount(), 0);
  EXPECT_EQ(VyxBoolean::GetFreeCount(), 0);
  EXPECT_EQ(VyxString::GetFreeCount(), 0);
}

// The constructor gets neither a root mark nor an AddRef, so the registration is all that keeps it
// alive through the collection.
TEST_F(GCTest, RegisteredClassesAreMarked) {
  CountedObject* constructor = NewObject();
  VyxValue* result = vyx_test::CallNative(VyxObjRegisterClass, gpGlobalGlobalObject,
                                          {VyxString::Create("Widget"), constructor});
  EXPECT_TRUE(result->toBool());
  ReleaseValues();
  VyxGC::CleanUnreachable();
  EXPECT_EQ(gDestroyed, 0);
  // Removing it with the undefined value lets it go.
  vyx_test::CallNative(VyxObjRegisterClass, gpGlobalGlobalObject, {VyxString::Create("Widget"), gpUndefinedValue});
  ReleaseValues();
  // No collection is needed for this: dropping the registration takes the count to 0 and
  // ReleaseValues does the rest.
  EXPECT_EQ(gDestroyed, 1);
}

// ---------------------------------------------------------------------------

TEST_F(GCTest, PointerStackCountsItsElements) {
  VyxBasePtrStack stack;
  ASSERT_TRUE(stack.Allocate(8));
  CountedObject* v = NewObject();
  VyxInteger* items[5];
  for (VyxInteger*& item : items) {
    item = VyxInteger::Create(1);
    EXPECT_TRUE(stack.Push(item));
    EXPECT_EQ(item->getRefCount(), 1u);
  }
  // Removes the top two items and pushes v: 5 - 2 + 1 = 4. Index 0 is the top, so items[4] and
  // items[3] are the ones that lost their reference.
  stack.PopAndPush(2, v);
  EXPECT_EQ(stack.GetCount(), 4);
  EXPECT_EQ(stack.At(0), v);
  EXPECT_EQ(v->getRefCount(), 1u);
  EXPECT_EQ(items[4]->getRefCount(), 0u);
  EXPECT_EQ(items[3]->getRefCount(), 0u);
  stack.Pop(5);  // fewer than 5: nothing
  EXPECT_EQ(stack.GetCount(), 4);
  stack.SafePop(0);
  stack.SafePop(-1);
  EXPECT_EQ(stack.GetCount(), 4);
  // Takes off v and items[2]. Both fall to 0 but stay usable until ReleaseValues, so v can be
  // pushed again below.
  stack.Pop(2);
  EXPECT_EQ(stack.GetCount(), 2);
  // Full: a push is refused and takes no reference.
  while (!stack.IsFull()) stack.Push(v);
  const unsigned count = v->getRefCount();
  EXPECT_FALSE(stack.Push(v));
  EXPECT_EQ(v->getRefCount(), count);
  stack.Free();
  EXPECT_EQ(v->getRefCount(), 0u);
  ReleaseValues();
}

// ---------------------------------------------------------------------------
// The whole life on a counting table, and the same with the Nth allocation
// failing, for every N of it.

void Workload() {
  VyxArray* array = VyxArray::Create();
  VyxObject* object = VyxExtObject::CreateNewVyxObject(4);
  // One of these factories returns null when the failing-allocation test hits it, and the rest of
  // the workload must still run.
  if (array != nullptr && object != nullptr) {
    const KZStringC self("self");
    object->GetHash().Set(&self, object);  // a cycle
    for (int i = 0; i < 40; ++i) {
      VyxString* text = VyxString::Create("a string value longer than a parked buffer keeps");
      array->set(i, text);
      KZStringC name;
      name.Format("member%d", i);
      object->GetHash().Set(&name, VyxInteger::Create(i));
    }
    array->set(40, object);
    vyx_test::CallNative(VyxArray::sMethod_push, array, {VyxFloat::Create(1.5f), VyxBoolean::Create(true)});
    vyx_test::CallNative(VyxArray::sMethod_splice, array, {VyxInteger::Create(2), VyxInteger::Create(3),
                                                          VyxString::Create("in")});
    KZStringC joined;
    array->toString(joined);
    // Source and destination are the same string, so growing it must not lose the text before it
    // has been copied.
    joined += joined;
  }
  VyxString* interned = StringPool::GetFromPool("interned name");
  StringPool::GetFromPool("interned name");
  StringPool::RemoveFromPool(interned);
  KZStringC big(300u, 'x');  // an outside block of the plain pool
  big += "y";
  // The list itself may not exist if the refused allocation came during start-up.
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
  // Runs after the drain: the array is gone by then, and the object, held only by its own "self"
  // member, can be freed by nothing else.
  VyxGC::CleanUnreachable();
}

TEST_F(GCTest, FactoriesReturnNullWhenThePlatformRefusesAPool) {
  // failAt is the ordinal of a request, refused ones included, so requests so far plus 1 picks the
  // next one. With 7 granted and 1 refused, the ninth fails.
  vyx_test::Ledger().failAt = vyx_test::Ledger().allocations + vyx_test::Ledger().failedAllocations + 1;
  std::vector<VyxValue*> made;
  VyxArray* array = nullptr;
  while ((array = VyxArray::Create()) != nullptr) {
    // Holding a reference keeps every array in its pool slot, so the pools fill up until the
    // platform has to be asked.
    array->AddRef();
    made.push_back(array);
  }
  EXPECT_EQ(vyx_test::Ledger().failedAllocations, 1);
  EXPECT_GT(made.size(), 10u);
  // The next request gets a new pool.
  VyxArray* next = VyxArray::Create();
  EXPECT_NE(next, nullptr);
  // Plain values the same way.
  vyx_test::Ledger().failAt = vyx_test::Ledger().allocations + vyx_test::Ledger().failedAllocations + 1;
  VyxString* text = nullptr;
  int strings = 0;
  while ((text = VyxString::Create("a text long enough to need its own block")) != nullptr) {
    text->AddRef();
    made.push_back(text);
    ++strings;
  }
  EXPECT_EQ(vyx_test::Ledger().failedAllocations, 2);
  EXPECT_GT(strings, 10);
  for (VyxValue* value : made) value->Release();
  ReleaseValues();
}

// Uses no fixture, because start-up and shutdown must both fall inside the span in which calls are
// counted.
TEST(ValueLayerLifeTest, AllocationsAndFreesBalanceOverAWholeLife) {
  vyx_test::InstallCountingTable();
  vyx_test::PlayerUp();
  Workload();
  vyx_test::PlayerDown();
  EXPECT_GT(vyx_test::Ledger().allocations, 2);
  EXPECT_EQ(vyx_test::Ledger().allocations, vyx_test::Ledger().frees);
  EXPECT_EQ(vyx_test::Ledger().sizeMismatches, 0);
  EXPECT_TRUE(vyx_test::Ledger().live.empty());
  gVyxFuncs = {};
}

TEST(ValueLayerLifeTest, AnEmptySizedFreeSlotGoesThroughThePlainFree) {
  vyx_test::InstallCountingTable(false);
  vyx_test::PlayerUp();
  // The table was installed without a sized free, yet the slot is filled after start-up. The
  // sizedFrees check below shows that the filler ends in the plain free.
  EXPECT_NE(gVyxFuncs.pfnMemFreeSize, nullptr);
  Workload();
  vyx_test::PlayerDown();
  EXPECT_EQ(vyx_test::Ledger().sizedFrees, 0);
  EXPECT_EQ(vyx_test::Ledger().allocations, vyx_test::Ledger().frees);
  gVyxFuncs = {};
}

TEST(ValueLayerLifeTest, FailingTheNthAllocationNeverCrashesAndLeaksNothing) {
  // Small pools, so the workload needs several platform blocks.
  auto life = [] {
    VyxAllocatorInitialize(2048, 1024, 2048, 1024);
    VyxInitialize(nullptr);
    Workload();
    vyx_test::PlayerDown();
  };
  vyx_test::InstallCountingTable();
  life();
  // The first life runs without failures and only measures how many requests there are.
  const long total = vyx_test::Ledger().allocations;
  ASSERT_GT(total, 10);
  RecordProperty("platform_allocations", static_cast<int>(total));
  // A fresh ledger for each n restarts the numbering. Up to request n the life is the same as the
  // measured one, so every n from 1 to total is reached and fails exactly once.
  for (long n = 1; n <= total; ++n) {
    vyx_test::InstallCountingTable();
    vyx_test::Ledger().failAt = n;
    life();
    EXPECT_EQ(vyx_test::Ledger().failedAllocations, 1) << n;
    EXPECT_EQ(vyx_test::Ledger().allocations, vyx_test::Ledger().frees) << n;
  }
  gVyxFuncs = {};
}

}  // namespace
