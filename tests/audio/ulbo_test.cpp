// The interface registry: resolving, healing handles, calls, classes,
// global variables, keys and the table validator.
#include "audio/ulbo_fixture.h"

#include <string>

#include "audio/ulbo_format.h"

namespace ulbo_test {
namespace {

// Declares every descriptor kind under one table name. The default "sample" is also the default
// table of Id(), so an id built without a table argument matches this table by checksum. rpm
// starts at a value other than zero so that a test can tell the initial value from an untouched
// Calls::last.
W::InterfaceTableDesc SampleTable(const std::string& name = "sample") {
  W::InterfaceTableDesc d;
  d.name = name;
  d.functions = {"honk", "shift"};
  d.classes = {"engine"};
  d.globals = {{"rpm", 800}, {"speed", 0}};
  return d;
}

// What a client saw. last keeps its old value when a call brings no parameter, so tests that pass
// null look only at the length of log.
struct Calls {
  std::vector<std::string> log;
  std::int32_t last = 0;
};

// data is the Calls whose address was given as the third field of the FunctionClient. p can be
// null, because several tests call with no parameter block.
void LogA(Ulbo::Parameter* p, void* data) {
  auto* c = static_cast<Calls*>(data);
  c->log.push_back("a");
  if (p != nullptr) c->last = Ulbo::ToInt(*p);
}
// Differs from LogA only in the letter it logs, which lets one shared Calls show the order in
// which two clients ran.
void LogB(Ulbo::Parameter* p, void* data) {
  auto* c = static_cast<Calls*>(data);
  c->log.push_back("b");
  if (p != nullptr) c->last = Ulbo::ToInt(*p);
}

using UlboTest = UlboFixture;

// All three tables declare the same functions, so the name alone cannot choose between them. The
// table checksum in the id decides, and an id naming a table that is not subscribed falls back to
// the last one subscribed, here "third".
TEST_F(UlboTest, ChecksumOfTheTableWinsThenTheMostRecentTable) {
  Table first(SampleTable("first")), second(SampleTable("second")), third(SampleTable("third"));
  ASSERT_EQ(Ulbo::System::Subscribe(first.data()), 0);
  ASSERT_EQ(Ulbo::System::Subscribe(second.data()), 0);
  ASSERT_EQ(Ulbo::System::Subscribe(third.data()), 0);
  struct Case {
    const char* systemOf;
    int winner;  // 0 first, 1 second, 2 third
  } cases[] = {{"first", 0}, {"second", 1}, {"third", 2}, {"nobody", 2}};
  for (const Case& c : cases) {
    // The winner is told apart by the handle's descriptor: resolve the same
    // id against each table alone for reference.
    Ulbo::FunctionHandle h;
    // systemOf changes only the table checksum; the function name and its checksum stay those of
    // "honk" in each case.
    const Ulbo::InterfaceId id = Id("honk", c.systemOf);
    ASSERT_EQ(h.SetFast(&id), 0) << c.systemOf;
    Calls calls;
    Ulbo::FunctionClient client{{}, LogA, &calls};
    Ulbo::FunctionHandle probe;
    // The probe names the expected winner directly. The client is subscribed through the probe and
    // the call goes through h, so the log gets its one entry only if both handles reached the same
    // descriptor. For "nobody" the probe asks for "third".
    const Ulbo::InterfaceId probeId = Id("honk", c.winner == 0 ? "first" : c.winner == 1 ? "second" : "third");
    ASSERT_EQ(probe.SetFast(&probeId), 0);
    ASSERT_EQ(Ulbo::Function::SubscribeFast(&probe, &client), 0);
    EXPECT_EQ(Ulbo::Function::CallFast(&h, nullptr), 0) << c.systemOf;
    EXPECT_EQ(calls.log.size(), 1u) << c.systemOf;
    // client and calls live for one pass of the loop, so the client must leave the registry before
    // they go out of scope.
    Ulbo::Function::UnsubscribeFast(&probe, &client);
  }
}

TEST_F(UlboTest, HandlesOfAWithdrawnTableHealThenResolveOnlyWhenATableDeclaresThemAgain) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::FunctionHandle h;
  const Ulbo::InterfaceId id = Id("shift");
  ASSERT_EQ(h.SetFast(&id), 0);
  Calls calls;
  Ulbo::FunctionClient client{{}, LogA, &calls};
  ASSERT_EQ(Ulbo::Function::SubscribeFast(&h, &client), 0);
  ASSERT_EQ(Ulbo::System::Unsubscribe(table.data()), 0);
  // Withdrawing the table leaves h untouched; the first use finds the mismatch, drops the
  // descriptor pointer and stores the error in the key. The later call then gives the same result
  // from a handle that holds no descriptor.
  EXPECT_EQ(Ulbo::Function::CallFast(&h, nullptr), Ulbo::RESULT_UNRESOLVED);
  EXPECT_EQ(h.mpPrivate, nullptr);
  EXPECT_EQ(h.mKey, Ulbo::RESULT_UNRESOLVED);
  EXPECT_EQ(Ulbo::Function::CallFast(&h, nullptr), Ulbo::RESULT_UNRESOLVED);
  // Resolving again reports a different error from calling: no subscribed table declares "shift"
  // at this point.
  EXPECT_EQ(h.SetFast(&id), Ulbo::RESULT_NOTFOUND);
  EXPECT_TRUE(calls.log.empty());

  // Subscribed again: the descriptors get new keys, so a handle resolved
  // before the withdrawal fails once and heals.
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::FunctionHandle fresh;
  ASSERT_EQ(fresh.SetFast(&id), 0);
  const int oldKey = fresh.mKey;
  // A copy carries both the descriptor pointer and the key. The next withdrawal and subscription
  // therefore make it out of date without any call having touched it.
  Ulbo::FunctionHandle stale = fresh;
  ASSERT_EQ(Ulbo::System::Unsubscribe(table.data()), 0);
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  // Subscribing checks the key just as calling does. It must fail without linking the client,
  // otherwise the single log entry expected at the end would not hold.
  EXPECT_EQ(Ulbo::Function::SubscribeFast(&stale, &client), Ulbo::RESULT_UNRESOLVED);
  ASSERT_EQ(stale.SetFast(&id), 0);
  EXPECT_NE(stale.mKey, oldKey);
  EXPECT_EQ(Ulbo::Function::SubscribeFast(&stale, &client), 0);
  EXPECT_EQ(Ulbo::Function::CallFast(&stale, nullptr), 0);
  // The client was also subscribed before the first withdrawal. One entry shows that this old
  // subscription did not come back with the table.
  EXPECT_EQ(calls.log.size(), 1u);
}

// Each refused id names something that the table does declare, but as another kind, so a lookup
// that searched all descriptors together would wrongly succeed.
TEST_F(UlboTest, HandlesResolveOnlyAmongDescriptorsOfTheirKind) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  const Ulbo::InterfaceId engine = Id("engine"), rpm = Id("rpm"), honk = Id("honk");
  Ulbo::FunctionHandle f;
  Ulbo::ClassHandle c;
  Ulbo::GlobalVariableHandle g;
  EXPECT_EQ(f.SetFast(&engine), Ulbo::RESULT_NOTFOUND);
  EXPECT_EQ(f.SetFast(&rpm), Ulbo::RESULT_NOTFOUND);
  EXPECT_EQ(c.SetFast(&honk), Ulbo::RESULT_NOTFOUND);
  EXPECT_EQ(g.SetFast(&engine), Ulbo::RESULT_NOTFOUND);
  // Set and SetFast are both used in this test and must resolve by the same rule.
  EXPECT_EQ(c.Set(&engine), 0);
  EXPECT_EQ(g.SetFast(&rpm), 0);
  // A matching name with another interface checksum is not the interface.
  Ulbo::InterfaceId wrong = Id("honk");
  // Flipping the lowest bit guarantees a different checksum while the name and the table checksum
  // still match. The cast is needed because the exclusive or is computed as int.
  wrong.interfaceCrc = static_cast<std::int16_t>(wrong.interfaceCrc ^ 1);
  EXPECT_EQ(f.SetFast(&wrong), Ulbo::RESULT_NOTFOUND);
  // A handle with a key but no descriptor.
  Ulbo::FunctionHandle empty;
  // The default handle has no descriptor. With an ordinary key the result is RESULT_NODESCRIPTOR,
  // while a handle that was healed holds RESULT_UNRESOLVED as its key and reports that instead.
  empty.mKey = 5;
  EXPECT_EQ(Ulbo::Function::CallFast(&empty, nullptr), Ulbo::RESULT_NODESCRIPTOR);
}

TEST_F(UlboTest, FunctionsCallEveryClientNewestFirstAndReportNoClient) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::FunctionHandle h;
  const Ulbo::InterfaceId id = Id("honk");
  ASSERT_EQ(h.SetFast(&id), 0);
  // A function that resolves but has nobody listening is an error of its own, distinct from an
  // unresolved handle.
  EXPECT_EQ(Ulbo::Function::CallFast(&h, nullptr), Ulbo::RESULT_NOCLIENT);
  Calls calls;
  Ulbo::FunctionClient a{{}, LogA, &calls}, b{{}, LogB, &calls};
  Ulbo::Function::SubscribeFast(&h, &a);
  Ulbo::Function::SubscribeFast(&h, &b);
  Ulbo::Parameter p = Ulbo::FromInt(-7);
  EXPECT_EQ(Ulbo::Function::CallFast(&h, &p), 0);
  // a was subscribed first and b second, so newest first gives "b" and then "a". Both clients
  // receive the same block, and the last value written is -7.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(calls.last, -7);
  Ulbo::Function::UnsubscribeFast(&h, &b);
  Ulbo::Function::UnsubscribeFast(&h, &a);
  EXPECT_EQ(Ulbo::Function::CallFast(&h, &p), Ulbo::RESULT_NOCLIENT);
}

TEST_F(UlboTest, GlobalVariablesNotifyOnChangeOnlyAndNewSubscribersAtOnce) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::GlobalVariableHandle h;
  const Ulbo::InterfaceId id = Id("rpm");
  ASSERT_EQ(h.SetFast(&id), 0);
  Calls calls;
  Ulbo::FunctionClient a{{}, LogA, &calls};
  // Subscribing to a variable calls the client at once with the current value, which is why the
  // log already has one entry before anything is set.
  ASSERT_EQ(Ulbo::GlobalVariable::SubscribeFast(&h, &a), 0);
  ASSERT_EQ(calls.log.size(), 1u);
  EXPECT_EQ(calls.last, 800);  // the table's initial value
  Ulbo::Parameter same = Ulbo::FromInt(800), other = Ulbo::FromInt(2500);
  // Setting the value already held succeeds but calls nobody, so the log stays at one entry.
  // Changing 800 to 2500 brings it to two.
  EXPECT_EQ(Ulbo::GlobalVariable::SetFast(&h, &same), 0);
  EXPECT_EQ(calls.log.size(), 1u);
  EXPECT_EQ(Ulbo::GlobalVariable::SetFast(&h, &other), 0);
  EXPECT_EQ(calls.log.size(), 2u);
  EXPECT_EQ(calls.last, 2500);
  Calls late;
  // A separate Calls keeps the value that b receives on joining apart from what a has logged.
  Ulbo::FunctionClient b{{}, LogB, &late};
  ASSERT_EQ(Ulbo::GlobalVariable::SubscribeFast(&h, &b), 0);
  EXPECT_EQ(late.last, 2500);
  // Equality is bit for bit: -0.0 differs from 0.0.
  Ulbo::Parameter zero = Ulbo::FromFloat(0.0f), minusZero = Ulbo::FromFloat(-0.0f);
  Ulbo::GlobalVariable::SetFast(&h, &zero);
  // The count is taken after the store of 0.0, because going from the integer 2500 to 0.0 is
  // itself a change and notifies. The two zeros compare equal as floats, but their sign bits
  // differ, so the second store must add exactly one entry.
  const std::size_t before = calls.log.size();
  Ulbo::GlobalVariable::SetFast(&h, &minusZero);
  EXPECT_EQ(calls.log.size(), before + 1);
  Ulbo::GlobalVariable::UnsubscribeFast(&h, &a);
  Ulbo::GlobalVariable::UnsubscribeFast(&h, &b);
}

// The module's side of one class instance. The two clients are members that get subscribed by
// address, so an Instance has to outlive its subscriptions.
struct Instance {
  Ulbo::Class* created = nullptr;
  Ulbo::ClassDestructorClient destroy{};
  Ulbo::FunctionClient update{};
  std::vector<std::int32_t> data;
  int destroyCalls = 0;
  bool unsubscribeOnDestroy = true;
};

// Reads the first parameter without a null check, so an instance with this client must be created
// with a real block. The test that passes null with OnConstruct subscribed fails before any
// constructor client runs.
void OnUpdate(Ulbo::Parameter* p, void* d) { static_cast<Instance*>(d)->data.push_back(Ulbo::ToInt(p[0])); }

// Runs when the creator releases the instance. c is not used after the second unsubscribe, since
// giving up these references can free it.
void OnDestroy(Ulbo::Class* c, void* d) {
  auto* in = static_cast<Instance*>(d);
  ++in->destroyCalls;
  // Leaving early keeps both client references, so the instance outlives its creator's release
  // until the test unsubscribes them by hand.
  if (!in->unsubscribeOnDestroy) return;
  // The module side's answer: both clients go, each dropping a reference.
  c->UnsubscribeDestructorFast(&in->destroy);
  c->UnsubscribeMemberDataFast(&in->update);
}

// Runs inside CreateInstance. The creation parameters are ignored here because the same block
// reaches OnUpdate through the member data client subscribed below.
void OnConstruct(Ulbo::Class* c, Ulbo::Parameter*, void* d) {
  auto* in = static_cast<Instance*>(d);
  in->created = c;
  // The assignment overwrites the whole client, its first member included, so it must come before
  // subscribing. Each of the two subscriptions then adds a reference to c.
  in->destroy = {{}, OnDestroy, in};
  in->update = {{}, OnUpdate, in};
  c->SubscribeDestructorFast(&in->destroy);
  c->SubscribeMemberDataFast(&in->update);
}

TEST_F(UlboTest, InstancesCountReferencesAndAreFreedWhenTheLastGoes) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::ClassHandle h;
  const Ulbo::InterfaceId id = Id("engine");
  ASSERT_EQ(h.Set(&id), 0);
  Instance in;
  Ulbo::ClassConstructorClient constructor{{}, OnConstruct, &in};
  ASSERT_EQ(Ulbo::Class::SubscribeConstructorFast(&h, &constructor), 0);
  Ulbo::Parameter params[1] = {Ulbo::FromInt(42)};
  Ulbo::Class* instance = nullptr;
  // Counted after the constructor client is in place, so the difference measured later belongs to
  // the instance alone.
  const int liveBefore = allocator_.live;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&h, params, &instance), 0);
  ASSERT_EQ(instance, in.created);
  EXPECT_EQ(in.data, (std::vector<std::int32_t>{42}));  // the creation block went to the update client
  int refs = 0;
  instance->GetRefCount(&refs);
  // One reference for the creator and one for each of the two clients that OnConstruct subscribed:
  // 1 + 1 + 1 = 3.
  EXPECT_EQ(refs, 3);
  params[0] = Ulbo::FromInt(43);
  instance->SetMemberData(params);
  EXPECT_EQ(in.data.back(), 43);
  EXPECT_EQ(allocator_.live, liveBefore + 1);
  // The creator's reference goes and OnDestroy gives up the other two, so the single block is
  // freed within this call and instance must not be used again.
  instance->Release();
  EXPECT_EQ(in.destroyCalls, 1);
  EXPECT_EQ(allocator_.live, liveBefore);
  Ulbo::Class::UnsubscribeConstructorFast(&h, &constructor);
}

TEST_F(UlboTest, AnInstanceWhoseClientsStayLivesOnUntilTheyGo) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::ClassHandle h;
  const Ulbo::InterfaceId id = Id("engine");
  ASSERT_EQ(h.SetFast(&id), 0);
  Instance in;
  in.unsubscribeOnDestroy = false;
  Ulbo::ClassConstructorClient constructor{{}, OnConstruct, &in};
  Ulbo::Class::SubscribeConstructorFast(&h, &constructor);
  Ulbo::Class* instance = nullptr;
  const int liveBefore = allocator_.live;
  // A real block is required, as OnUpdate reads its first element during creation.
  Ulbo::Parameter p = Ulbo::FromInt(1);
  ASSERT_EQ(Ulbo::Class::CreateInstanceFast(&h, &p, &instance), 0);
  instance->ReleaseFast();
  int refs = 0;
  instance->GetRefCount(&refs);
  // Three references less the creator's leaves two. The first unsubscribe below leaves one and the
  // block stays; the second leaves none and frees it.
  EXPECT_EQ(refs, 2);
  instance->UnsubscribeMemberDataFast(&in.update);
  EXPECT_EQ(allocator_.live, liveBefore + 1);
  instance->UnsubscribeDestructorFast(&in.destroy);
  EXPECT_EQ(allocator_.live, liveBefore);
}

TEST_F(UlboTest, CreatingWithoutMemoryOrThroughAStaleHandleCreatesNothing) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::ClassHandle h;
  const Ulbo::InterfaceId id = Id("engine");
  ASSERT_EQ(h.SetFast(&id), 0);
  Instance in;
  Ulbo::ClassConstructorClient constructor{{}, OnConstruct, &in};
  Ulbo::Class::SubscribeConstructorFast(&h, &constructor);
  // A pointer that is not null and is never dereferenced. Only a failed creation that clears the
  // output can turn it into null.
  Ulbo::Class* instance = reinterpret_cast<Ulbo::Class*>(&in);
  // The allocator refuses one request and then resets the flag. in.created staying null shows that
  // the constructor client was not called for an instance that got no memory.
  allocator_.failNext = true;
  EXPECT_EQ(Ulbo::Class::CreateInstance(&h, nullptr, &instance), Ulbo::RESULT_NOMEMORY);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(in.created, nullptr);
  Ulbo::System::Unsubscribe(table.data());
  EXPECT_EQ(Ulbo::Class::CreateInstance(&h, nullptr, &instance), Ulbo::RESULT_UNRESOLVED);
  EXPECT_EQ(instance, nullptr);
}

TEST_F(UlboTest, AllocatorCannotChangeAfterInit) {
  CountingAllocator other;
  // SetUp has already chosen an allocator and called Init, so a later change must be refused.
  EXPECT_EQ(Ulbo::System::SetAllocator(&other), Ulbo::RESULT_ALLOCATORSET);
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::ClassHandle h;
  const Ulbo::InterfaceId id = Id("engine");
  h.SetFast(&id);
  Ulbo::Class* instance = nullptr;
  // Without a constructor client nobody reads the parameters, so null is accepted here. The
  // creator holds the only reference and ReleaseFast frees the block, which TearDown's live count
  // depends on.
  ASSERT_EQ(Ulbo::Class::CreateInstanceFast(&h, nullptr, &instance), 0);
  EXPECT_EQ(other.live, 0);
  instance->ReleaseFast();
}

TEST_F(UlboTest, KeysWrapFrom32767ToOneAndStayPositive) {
  // Starts the counter two steps before the wrap. The three functions take keys in declaration
  // order: 32767, then 1, then 2, with zero skipped.
  Ulbo::SetUniqueKeyId(32766);
  W::InterfaceTableDesc d;
  d.functions = {"a", "b", "c"};
  Table table(d);
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  std::vector<int> keys;
  for (const char* name : {"a", "b", "c"}) {
    Ulbo::FunctionHandle h;
    const Ulbo::InterfaceId id = Id(name);
    ASSERT_EQ(h.SetFast(&id), 0);
    EXPECT_GE(h.mKey, 0);
    // The counter sits in the low 16 bits of mKey, so the mask removes whatever the upper bits
    // hold before comparing.
    keys.push_back(h.mKey & 0xFFFF);
  }
  EXPECT_EQ(keys, (std::vector<int>{32767, 1, 2}));
}

TEST_F(UlboTest, ATableSubscribedTwiceIsRefused) {
  Table table(SampleTable());
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  // The refusal must not disturb the first subscription: the count stays at one, and a single
  // Unsubscribe then returns all the descriptors.
  EXPECT_EQ(Ulbo::System::Subscribe(table.data()), Ulbo::RESULT_ALREADYSUBSCRIBED);
  EXPECT_EQ(Ulbo::SubscribedTables(), 1u);
  EXPECT_EQ(Ulbo::System::Unsubscribe(table.data()), 0);
  EXPECT_EQ(Ulbo::SubscribedTables(), 0u);
  EXPECT_EQ(Ulbo::DescriptorsInUse(), 0u);
}

TEST(UlboValidate, TablesThatLeaveTheirAssetAreRefused) {
  namespace F = ulbo_table;
  const std::vector<std::uint8_t> good = W::WriteInterfaceTable(SampleTable());
  char message[160];
  // The undamaged table has to pass first, otherwise the refusals below would prove nothing about
  // the damage.
  ASSERT_TRUE(Ulbo::System::Validate(good.data(), static_cast<std::uint32_t>(good.size()), message, sizeof message))
      << message;
  // Stores a 16-bit value with the high byte first, the order used in the table. 400 is 0x0190 and
  // becomes 0x01, 0x90.
  auto be16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  };
  struct Case {
    const char* what;
    // size is passed apart from the bytes so that a case can claim a shorter asset without
    // resizing the vector.
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t& size);
  };
  // The cases are stored as plain function pointers, so their lambdas cannot capture be16. A
  // static local can be used without a capture.
  static auto be16s = be16;
  const Case cases[] = {
      {"cut inside the header", [](std::vector<std::uint8_t>&, std::uint32_t& size) { size = 20; }},
      {"more functions than fit",
       [](std::vector<std::uint8_t>& b, std::uint32_t&) { be16s(b, F::kNumFunctionsOffset, 400); }},
      {"globals past the end", [](std::vector<std::uint8_t>& b, std::uint32_t&) { be16s(b, F::kNumGlobalsOffset, 90); }},
      {"a name offset past the end",
       [](std::vector<std::uint8_t>& b, std::uint32_t& size) {
         // The first function's record follows the header directly. Its name offset is four bytes,
         // high byte first, and size + 8 points eight bytes past the end; the upper two bytes are
         // zero as the table is small.
         const std::uint32_t at = F::kHeaderBytes + F::kFunctionNameOffset;
         b[at] = b[at + 1] = 0;
         b[at + 2] = static_cast<std::uint8_t>((size + 8) >> 8);
         b[at + 3] = static_cast<std::uint8_t>(size + 8);
       }},
      {"a name offset into the descriptors",
       [](std::vector<std::uint8_t>& b, std::uint32_t&) {
         const std::uint32_t at = F::kHeaderBytes + F::kFunctionNameOffset;
         b[at] = b[at + 1] = b[at + 2] = 0;
         b[at + 3] = 44;
       }},
      {"a last name without its terminator",
       [](std::vector<std::uint8_t>& b, std::uint32_t& size) {
         while (size > 0 && b[size - 1] == 0) --size;
       }},
      {"a checksum with its top bit set",
       [](std::vector<std::uint8_t>& b, std::uint32_t&) { b[F::kHeaderBytes + F::kFunctionCrcOffset] |= 0x80; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy, so the damage never adds up.
    std::vector<std::uint8_t> bytes = good;
    auto size = static_cast<std::uint32_t>(bytes.size());
    c.damage(bytes, size);
    // Cleared so that the text left by the previous case cannot satisfy the check that a refusal
    // explains itself.
    message[0] = 0;
    EXPECT_FALSE(Ulbo::System::Validate(bytes.data(), size, message, sizeof message)) << c.what;
    EXPECT_NE(message[0], 0) << c.what;
  }
}

}  // namespace
}  // namespace ulbo_test
