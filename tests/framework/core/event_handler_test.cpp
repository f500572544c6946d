// Messages: registration, prioritised links, synchronous and nested sends,
// unlinking during a send, deferred deletion, the named-message stream chunk
// and the link and record pools.
#include "framework/core/event_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/message_test_support.h"

namespace {

using msgtest::Call;
using msgtest::LinkCount;
using msgtest::Names;
using msgtest::RecordingHandler;
using msgtest::ScopedMsg;
using PXD::CEventHandler;
using PXD::CEventId;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { msgtest::OpenRegistry(); }
  std::vector<Call> log;
};

// ---------------------------------------------------------------------------
// Priority order

struct PriorityCase {
  const char* label;
  std::vector<std::uint16_t> priorities;  // linked in this order, handler i named "h<i>"
  std::vector<std::string> expected;      // call order of one broadcast
};

class PriorityOrderTest : public MessagesTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PriorityOrderTest, BroadcastWalksDescendingPriorityNewestFirst) {
  const PriorityCase& c = GetParam();
  ScopedMsg msg;
  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  for (std::size_t i = 0; i < c.priorities.size(); ++i) {
    handlers.push_back(std::make_unique<RecordingHandler>("h" + std::to_string(i), &log));
    ASSERT_TRUE(handlers.back()->Link(msg, c.priorities[i]));
  }
  EXPECT_TRUE(PXD::SendMsg(msg.id()));
  EXPECT_EQ(Names(log), c.expected);
  for (std::size_t i = 0; i < c.priorities.size(); ++i) {
    EXPECT_EQ(handlers[i]->GetLinkedPriority(msg), c.priorities[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PriorityOrderTest,
    ::testing::Values(PriorityCase{"mixed", {0x8000, 0xFFFF, 0x0001}, {"h1", "h0", "h2"}},
                      PriorityCase{"equal", {0x8000, 0x8000, 0x8000}, {"h2", "h1", "h0"}},
                      PriorityCase{"top_equal", {0xFFFF, 0xFFFF}, {"h1", "h0"}},
                      PriorityCase{
                          "bottom_first", {0x0001, 0x4000, 0x0001, 0xFFFE}, {"h3", "h1", "h2", "h0"}},
                      PriorityCase{"zero_priority", {0x0000, 0x8000, 0x0000}, {"h1", "h2", "h0"}}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Links and registrations

TEST_F(MessagesTest, LinkingTwiceCountsOneLinkAndNeedsTwoUnlinks) {
  ScopedMsg msg;
  RecordingHandler h("h", &log);
  ASSERT_TRUE(h.Link(msg, 0x9000));
  ASSERT_TRUE(h.Link(msg, 0x1000));  // counts up, keeps the first priority
  EXPECT_EQ(LinkCount(msg), 1);
  EXPECT_EQ(h.GetLinkedPriority(msg), 0x9000);
  PXD::SendMsg(msg.id());
  EXPECT_EQ(log.size(), 1u);
  h.UnLinkMsg(msg);
  EXPECT_TRUE(h.IsLinked(msg));
  h.UnLinkMsg(msg);
  EXPECT_FALSE(h.IsLinked(msg));
  EXPECT_EQ(LinkCount(msg), 0);

  // LinkMsgOnce does not raise the count: one unlink removes the link.
  ASSERT_TRUE(h.LinkMsgOnce(msg));
  ASSERT_TRUE(h.LinkMsgOnce(msg));
  h.UnLinkMsg(msg);
  EXPECT_FALSE(h.IsLinked(msg));
}

TEST_F(MessagesTest, LinkedPriorityAnswersMinusOneAndMinusTwo) {
  ScopedMsg msg;
  CEventId unregistered;
  RecordingHandler h("h", &log);
  EXPECT_EQ(h.GetLinkedPriority(unregistered), -1);
  EXPECT_EQ(h.GetLinkedPriority(msg), -2);
  EXPECT_FALSE(h.IsLinked(msg));
  // Linking, unlinking and sending through a null id do nothing.
  EXPECT_FALSE(h.LinkMsg(unregistered));
  h.UnLinkMsg(unregistered);
  EXPECT_FALSE(PXD::SendMsg(unregistered));
  h.Link(msg);
  EXPECT_EQ(h.GetLinkedPriority(msg), 0x8000);
}

TEST_F(MessagesTest, EmptyNameAndHashZeroGiveTheInvalidId) {
  CEventId id;
  CEventHandler::RegisterMsg(id, "");
  EXPECT_TRUE(id.IsNull());
  CEventHandler::RegisterMsg(id, static_cast<const char*>(nullptr));
  EXPECT_TRUE(id.IsNull());
  CEventHandler::RegisterMsg(id, std::uint32_t{0});
  EXPECT_TRUE(id.IsNull());
  // Unregistering more often than registered does nothing.
  ScopedMsg msg;
  CEventId extra(msg.id());
  CEventHandler::UnRegisterMsg(extra);
  CEventHandler::UnRegisterMsg(extra);
  EXPECT_TRUE(extra.IsNull());
  EXPECT_TRUE(msg.id().IsValid());
}

TEST_F(MessagesTest, IdObjectsOfOneNameShareTheRecord) {
  const std::string name = msgtest::UniqueName("shared");
  const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
  CEventId a;
  CEventId b;
  CEventHandler::RegisterMsg(a, name.c_str());
  CEventHandler::RegisterMsg(b, name.c_str());
  ASSERT_EQ(a.pEventId, b.pEventId);
  EXPECT_EQ(a.GetHash(), TULM::Common::HashString_SDBM(name.c_str()));
  EXPECT_EQ(a.pEventId->iCountRegistered, 2);
  EXPECT_EQ(PXD::GetRecordPoolStats().used, before.used + 1);

  // A handler linked through one id hears sends through the other.
  int destroyed = 0;
  auto* h = new RecordingHandler("h", &log, &destroyed);
  h->LinkMsg(a);
  EXPECT_TRUE(PXD::SendMsg(b));
  EXPECT_EQ(log.size(), 1u);

  // Unregistering one leaves the other working.
  CEventHandler::UnRegisterMsg(b);
  EXPECT_TRUE(b.IsNull());
  EXPECT_TRUE(PXD::SendMsg(a));
  EXPECT_EQ(log.size(), 2u);

  // A record with links survives its last registration.
  CEventId keep;
  keep = a.pEventId;  // a plain pointer, not a registration
  CEventHandler::UnRegisterMsg(a);
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(PXD::GetRecordPoolStats().used, before.used + 1);
  EXPECT_TRUE(PXD::SendMsg(keep));
  EXPECT_EQ(log.size(), 3u);

  // Once the handler is gone, registering the name finds the same record and
  // dropping that registration returns it to the pool.
  CEventHandler::DeleteEventHandlers(keep);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(LinkCount(keep), 0);
  CEventId again;
  CEventHandler::RegisterMsg(again, name.c_str());
  EXPECT_EQ(again.pEventId, keep.pEventId);
  CEventHandler::UnRegisterMsg(again);
  EXPECT_EQ(PXD::GetRecordPoolStats().used, before.used);
}

TEST_F(MessagesTest, IdCopiesCountRegistrationsOnlyForTheRecordTheyHold) {
  ScopedMsg x("x");
  ScopedMsg y("y");
  CEventId copy(x.id());
  EXPECT_EQ(copy.pEventId, x.id().pEventId);
  EXPECT_EQ(copy.m_registered_count, 1);
  EXPECT_EQ(x.id().pEventId->iCountRegistered, 2);
  CEventHandler::UnRegisterMsg(copy);
  EXPECT_TRUE(copy.IsNull());

  // An id registered under "y" and then assigned x's id holds one
  // registration of x: dropping it twice cannot free x's record from under x.
  CEventId moved;
  CEventHandler::RegisterMsg(moved, y.name().c_str());
  moved = x.id();
  EXPECT_EQ(moved.pEventId, x.id().pEventId);
  EXPECT_EQ(moved.m_registered_count, 1);
  CEventHandler::UnRegisterMsg(moved);
  CEventHandler::UnRegisterMsg(moved);
  EXPECT_TRUE(moved.IsNull());
  EXPECT_EQ(x.id().pEventId->iCountRegistered, 1);
  RecordingHandler h("h", &log);
  h.Link(x);
  EXPECT_TRUE(PXD::SendMsg(x.id()));
  EXPECT_EQ(log.size(), 1u);

  // Assigning the invalid id resets an id.
  CEventId reset(x.id());
  reset = CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
  EXPECT_TRUE(reset.IsNull());
  EXPECT_EQ(reset.m_registered_count, 0);
}

TEST_F(MessagesTest, ReplaceLinkedMsgMovesTheLink) {
  ScopedMsg a("a");
  ScopedMsg b("b");
  RecordingHandler h("h", &log);
  CEventId input;
  h.ReplaceLinkedMsg(input, a.name().c_str());
  EXPECT_TRUE(h.IsLinked(a));
  h.ReplaceLinkedMsg(input, b.name().c_str());
  EXPECT_FALSE(h.IsLinked(a));
  EXPECT_TRUE(h.IsLinked(b));
  PXD::SendMsg(a.id());
  PXD::SendMsg(b.id());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, b.id().pEventId);
  // An empty name leaves the id unset and the handler unlinked.
  h.ReplaceLinkedMsg(input, "");
  EXPECT_TRUE(input.IsNull());
  EXPECT_FALSE(h.IsLinked(b));

  CEventId output;
  CEventHandler::ReplaceRegisteredMsg(output, a.name().c_str());
  EXPECT_EQ(output.pEventId, a.id().pEventId);
  CEventHandler::ReplaceRegisteredMsg(output, b.name().c_str());
  EXPECT_EQ(output.pEventId, b.id().pEventId);
  EXPECT_EQ(a.id().pEventId->iCountRegistered, 1);
  CEventHandler::ReplaceRegisteredMsg(output, nullptr);
  EXPECT_TRUE(output.IsNull());
}

// ---------------------------------------------------------------------------
// Sending

TEST_F(MessagesTest, SendAnswersWhetherTheMessageHasLinks) {
  ScopedMsg msg;
  EXPECT_FALSE(PXD::SendMsg(msg.id()));
  RecordingHandler h("h", &log);
  h.Link(msg);
  int payload = 7;
  EXPECT_TRUE(PXD::SendMsg(msg.id(), &payload));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].data, &payload);
  EXPECT_EQ(log[0].msg, msg.id().pEventId);
  PXD::CMsg m(msg.id(), &payload);
  EXPECT_TRUE(PXD::SendMsg(m));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(MessagesTest, InactiveHandlersHearOnlySendsEvenIfInactive) {
  ScopedMsg msg;
  RecordingHandler active("active", &log);
  RecordingHandler idle("idle", &log);
  active.Link(msg, 0x9000);
  idle.Link(msg, 0x8000);
  idle.m_CEventHandlerFlags &= ~CEventHandler::kActive;
  EXPECT_TRUE(PXD::SendMsg(msg.id()));
  EXPECT_EQ(Names(log), (std::vector<std::string>{"active"}));
  log.clear();
  EXPECT_TRUE(PXD::SendMsg(msg.id(), true));
  EXPECT_EQ(Names(log), (std::vector<std::string>{"active", "idle"}));
  // With every handler inactive the send still reports that it had links.
  log.clear();
  active.m_CEventHandlerFlags &= ~CEventHandler::kActive;
  EXPECT_TRUE(PXD::SendMsg(msg.id()));
  EXPECT_TRUE(log.empty());
}

TEST_F(MessagesTest, HandlerUnlinkingItselfDuringBroadcast) {
  ScopedMsg msg;
  RecordingHandler a("a", &log);
  RecordingHandler b("b", &log);
  RecordingHandler c("c", &log);
  a.Link(msg, 0xFFFF);
  b.Link(msg, 0x8000);
  c.Link(msg, 0x0001);
  b.onMsg = [&msg](RecordingHandler& self, PXD::CMsg&) {
    self.UnLinkMsg(msg);
    // Emptied, not removed, while the broadcast runs.
    EXPECT_TRUE(msg.id().pEventId->IsPendingUnlink());
    EXPECT_EQ(LinkCount(msg), 3);
  };
  const std::uint32_t linksUsed = PXD::GetLinkPoolStats().used;
  EXPECT_TRUE(PXD::SendMsg(msg.id()));
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(msg.id().pEventId->IsPendingUnlink());
  EXPECT_FALSE(msg.id().pEventId->IsHandlingEvent());
  EXPECT_EQ(LinkCount(msg), 2);
  EXPECT_EQ(PXD::GetLinkPoolStats().used, linksUsed - 1);
  log.clear();
  PXD::SendMsg(msg.id());
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "c"}));
}

TEST_F(MessagesTest, HandlerUnlinkingALaterOneDuringBroadcastSkipsIt) {
  ScopedMsg msg;
  RecordingHandler a("a", &log);
  RecordingHandler b("b", &log);
  RecordingHandler c("c", &log);
  a.Link(msg, 0xC000);
  b.Link(msg, 0x8000);
  c.Link(msg, 0x4000);
  a.onMsg = [&](RecordingHandler&, PXD::CMsg&) { b.UnLinkMsg(msg); };
  PXD::SendMsg(msg.id());
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(b.IsLinked(msg));
}

TEST_F(MessagesTest, LinksAddedDuringBroadcast) {
  ScopedMsg msg;
  RecordingHandler a("a", &log);
  RecordingHandler b("b", &log);
  RecordingHandler z("z", &log);
  RecordingHandler behind("behind", &log);  // goes directly behind a
  RecordingHandler later("later", &log);    // goes behind b
  a.Link(msg, 0xC000);
  b.Link(msg, 0x8000);
  a.onMsg = [&](RecordingHandler&, PXD::CMsg&) {
    if (behind.IsLinked(msg)) return;
    behind.Link(msg, 0xA000);
    later.Link(msg, 0x4000);
  };
  z.Link(msg, 0x0001);
  PXD::SendMsg(msg.id());
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "b", "later", "z"}));
  log.clear();
  PXD::SendMsg(msg.id());
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "behind", "b", "later", "z"}));
}

TEST_F(MessagesTest, NestedSendWithPendingUnlinks) {
  ScopedMsg msg;
  RecordingHandler a("a", &log);
  RecordingHandler b("b", &log);
  RecordingHandler c("c", &log);
  a.Link(msg, 0xF000);
  b.Link(msg, 0x8000);
  c.Link(msg, 0x1000);
  int depth = 0;
  a.onMsg = [&](RecordingHandler&, PXD::CMsg&) {
    if (depth > 0) return;
    ++depth;
    EXPECT_TRUE(PXD::SendMsg(msg.id()));  // a complete nested broadcast
    --depth;
    // b unlinked itself inside it; the outer broadcast still runs, so the
    // emptied link stays until it ends.
    EXPECT_TRUE(msg.id().pEventId->IsPendingUnlink());
    EXPECT_TRUE(msg.id().pEventId->IsHandlingEvent());
    EXPECT_EQ(LinkCount(msg), 3);
  };
  b.onMsg = [&](RecordingHandler& self, PXD::CMsg&) {
    if (depth > 0) self.UnLinkMsg(msg);
  };
  EXPECT_TRUE(PXD::SendMsg(msg.id()));
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "a", "b", "c", "c"}));
  EXPECT_FALSE(msg.id().pEventId->IsPendingUnlink());
  EXPECT_FALSE(msg.id().pEventId->IsHandlingEvent());
  EXPECT_EQ(LinkCount(msg), 2);
}

TEST_F(MessagesTest, DirectDeliveryAndDispatchBrackets) {
  ScopedMsg msg;
  RecordingHandler target("target", &log);
  RecordingHandler linked("linked", &log);
  linked.Link(msg);
  int payload = 3;
  // One handler only, linked or not.
  EXPECT_TRUE(PXD::SendMsgToEventHandler(msg.id(), &target, &payload));
  EXPECT_TRUE(CEventHandler::SendMsgToEventHandler(msg.id(), &target, true));
  EXPECT_EQ(Names(log), (std::vector<std::string>{"target", "target"}));
  EXPECT_EQ(log[0].data, &payload);
  target.m_CEventHandlerFlags &= ~CEventHandler::kActive;
  EXPECT_FALSE(PXD::SendMsgToEventHandler(msg.id(), &target));
  EXPECT_TRUE(PXD::SendMsgToEventHandler(msg.id(), &target, true));
  CEventId none;
  EXPECT_FALSE(PXD::SendMsgToEventHandler(none, &target, true));
  EXPECT_FALSE(PXD::SendMsgToEventHandler(msg.id(), nullptr, true));

  // Unlinks inside a bracket of direct deliveries wait for its outermost end.
  const bool outer = CEventHandler::BeginDispatch(msg.id());
  EXPECT_FALSE(outer);
  const bool inner = CEventHandler::BeginDispatch(msg.id());
  EXPECT_TRUE(inner);
  linked.UnLinkMsg(msg);
  EXPECT_EQ(LinkCount(msg), 1);
  CEventHandler::EndDispatch(msg.id(), inner);
  EXPECT_EQ(LinkCount(msg), 1);
  CEventHandler::EndDispatch(msg.id(), outer);
  EXPECT_EQ(LinkCount(msg), 0);
  EXPECT_FALSE(msg.id().pEventId->IsHandlingEvent());
}

// ---------------------------------------------------------------------------
// Deferred deletion

class DyingHandler : public RecordingHandler {
 public:
  using RecordingHandler::RecordingHandler;
};

TEST_F(MessagesTest, DoubleDeleteDestroysOnceAfterTheDeferredDeletion) {
  ScopedMsg msg;
  int destroyed = 0;
  // Listeners of the death notice get the dying handler as payload.
  std::vector<Call> notices;
  RecordingHandler listener("listener", &notices);
  listener.Link(PXD::iMsgOnDeleteEntity);

  const std::int32_t handlersBefore = CEventHandler::refCountEventHandlersCreated;
  auto* h = new DyingHandler("dying", &log, &destroyed);
  const void* dying = static_cast<CEventHandler*>(h);
  h->Link(msg);
  EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, handlersBefore + 1);

  CEventHandler::Delete(h);
  CEventHandler::Delete(h);
  EXPECT_FALSE(h->IsActive());
  EXPECT_EQ(LinkCount(PXD::iMsgDeleteEntity), 1);
  PXD::SendMsg(msg.id());
  EXPECT_TRUE(log.empty());  // no ordinary broadcasts any more
  EXPECT_EQ(destroyed, 0);   // nothing happens until the deferred deletion

  CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(LinkCount(PXD::iMsgDeleteEntity), 0);
  EXPECT_EQ(LinkCount(msg), 0);
  EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, handlersBefore);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].data, dying);
  CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(MessagesTest, DeletionQueueReachesHandlersQueuedByDyingOnes) {
  int destroyed = 0;
  auto* second = new DyingHandler("second", &log, &destroyed);
  auto* first = new DyingHandler("first", &log, &destroyed);
  // The first one's death queues the second.
  struct Chain : CEventHandler {
    CEventHandler* next;
    int* destroyed;
    Chain(CEventHandler* n, int* d) : next(n), destroyed(d) {}
    ~Chain() override {
      CEventHandler::Delete(next);
      ++*destroyed;
    }
    void HandleEvents(PXD::CMsg&) override {}
  };
  auto* chain = new Chain(second, &destroyed);
  CEventHandler::Delete(first);
  CEventHandler::Delete(chain);
  CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(LinkCount(PXD::iMsgDeleteEntity), 0);
}

TEST_F(MessagesTest, DeletionNeverDestroysAHandlerTwice) {
  // Linked twice to the queue (once more than Delete links), and a message
  // whose handlers do not leave it in their destructors: each is destroyed once.
  int destroyed = 0;
  auto* twice = new DyingHandler("twice", &log, &destroyed);
  twice->LinkMsg(PXD::iMsgDeleteEntity);
  CEventHandler::Delete(twice);
  CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(LinkCount(PXD::iMsgDeleteEntity), 0);

  ScopedMsg group("group");
  struct Member : CEventHandler {
    int* destroyed;
    explicit Member(int* d) : destroyed(d) {}
    ~Member() override { ++*destroyed; }
    void HandleEvents(PXD::CMsg&) override {}
  };
  for (int i = 0; i < 3; ++i) (new Member(&destroyed))->LinkMsg(group);
  CEventHandler::DeleteEventHandlers(group.id());
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(LinkCount(group), 0);
}

TEST_F(MessagesTest, DyingListenerOfTheDeathNoticeIsNotCalledWithItsOwn) {
  // A listener that never unlinks: its own death is not delivered to it (its
  // derived part is gone) and it does not stay linked to the notice.
  int destroyed = 0;
  auto* careless = new DyingHandler("careless", &log, &destroyed);
  careless->LinkMsg(PXD::iMsgOnDeleteEntity);  // not through Link: never undone
  const int before = LinkCount(PXD::iMsgOnDeleteEntity);
  delete careless;
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(LinkCount(PXD::iMsgOnDeleteEntity), before - 1);
  // Later deaths are announced safely.
  delete new DyingHandler("other", &log, &destroyed);
  EXPECT_EQ(destroyed, 2);
}

// ---------------------------------------------------------------------------
// The named-message stream chunk

TEST_F(MessagesTest, TestEventChunkBroadcastsItsNameOnce) {
  ScopedMsg msg("chunk");
  RecordingHandler h("h", &log);
  h.Link(msg);
  std::vector<char> payload(msg.name().begin(), msg.name().end());
  payload.push_back('\0');
  const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
  EXPECT_TRUE(
      CEventHandler::HandleTestEventChunk(payload.data(), static_cast<std::uint32_t>(payload.size())));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, msg.id().pEventId);
  EXPECT_EQ(log[0].data, nullptr);
  EXPECT_EQ(msg.id().pEventId->iCountRegistered, 1);
  EXPECT_EQ(PXD::GetRecordPoolStats().used, before.used);

  // A name nobody links is registered and dropped again.
  const std::string unheard = msgtest::UniqueName("unheard");
  EXPECT_FALSE(
      CEventHandler::HandleTestEventChunk(unheard.c_str(), static_cast<std::uint32_t>(unheard.size() + 1)));
  EXPECT_EQ(PXD::GetRecordPoolStats().used, before.used);
}

TEST_F(MessagesTest, TestEventChunkNameEndsAtTheChunkEnd) {
  ScopedMsg msg("cut");
  RecordingHandler h("h", &log);
  h.Link(msg);
  // No terminator inside the chunk: the name is the chunk's bytes, nothing past them.
  std::string bytes = msg.name() + "GARBAGE";
  EXPECT_TRUE(
      CEventHandler::HandleTestEventChunk(bytes.data(), static_cast<std::uint32_t>(msg.name().size())));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(CEventHandler::HandleTestEventChunk("", 1));
  EXPECT_FALSE(CEventHandler::HandleTestEventChunk(bytes.data(), 0));
  EXPECT_FALSE(CEventHandler::HandleTestEventChunk(nullptr, 8));
  EXPECT_EQ(log.size(), 1u);
}

// ---------------------------------------------------------------------------
// Pools

TEST_F(MessagesTest, FrameworkRoomHolds16000LinksAnd6000MessagesThenOverflowsToTheHeap) {
  const PXD::MsgPoolStats links = PXD::GetLinkPoolStats();
  const PXD::MsgPoolStats records = PXD::GetRecordPoolStats();
  EXPECT_GE(links.capacity, 16000u);
  EXPECT_GE(records.capacity, 6000u);

  // Fill the record pool to its last entry, then one more.
  std::vector<std::unique_ptr<CEventId>> ids;
  const std::string prefix = msgtest::UniqueName("pool");
  auto addId = [&] {
    ids.push_back(std::make_unique<CEventId>());
    CEventHandler::RegisterMsg(*ids.back(), (prefix + "_" + std::to_string(ids.size())).c_str());
    ASSERT_TRUE(ids.back()->IsValid());
  };
  while (PXD::GetRecordPoolStats().used < records.capacity) addId();
  EXPECT_EQ(PXD::GetRecordPoolStats().overflowAllocs, records.overflowAllocs);
  addId();
  EXPECT_EQ(PXD::GetRecordPoolStats().overflowAllocs, records.overflowAllocs + 1);
  EXPECT_EQ(PXD::GetRecordPoolStats().overflowLive, records.overflowLive + 1);

  // Fill the link pool over 64 of those messages, then one more link.
  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  std::size_t next = 0;
  auto addLink = [&] {
    handlers.push_back(std::make_unique<RecordingHandler>("h", nullptr));
    ASSERT_TRUE(handlers.back()->Link(*ids[next++ % 64]));
  };
  while (PXD::GetLinkPoolStats().used < links.capacity) addLink();
  EXPECT_EQ(PXD::GetLinkPoolStats().overflowAllocs, links.overflowAllocs);
  addLink();
  EXPECT_EQ(PXD::GetLinkPoolStats().overflowAllocs, links.overflowAllocs + 1);
  EXPECT_GE(PXD::GetLinkPoolStats().overflowHighWater, 1u);

  // Heap links behave like pool links.
  int calls = 0;
  handlers.back()->onMsg = [&calls](RecordingHandler&, PXD::CMsg&) { ++calls; };
  PXD::SendMsg(*ids[(next - 1) % 64]);
  EXPECT_EQ(calls, 1);

  handlers.clear();
  EXPECT_EQ(PXD::GetLinkPoolStats().used, links.used);
  EXPECT_EQ(PXD::GetLinkPoolStats().overflowLive, links.overflowLive);
  for (auto& id : ids) CEventHandler::UnRegisterMsg(*id);
  EXPECT_EQ(PXD::GetRecordPoolStats().used, records.used);
  EXPECT_EQ(PXD::GetRecordPoolStats().overflowLive, records.overflowLive);
}

TEST_F(MessagesTest, PredefinedIdsAreRegisteredUnderTheirNames) {
  EXPECT_EQ(PXD::iMsgDeleteEventHandler.GetHash(), TULM::Common::HashString_SDBM("iMsgDeleteEventHandler"));
  EXPECT_EQ(PXD::iMsgDeleteEntity.GetHash(), TULM::Common::HashString_SDBM("iMsgDeleteEntity"));
  EXPECT_EQ(PXD::iMsgOnDeleteEntity.GetHash(), TULM::Common::HashString_SDBM("iMsgOnDeleteEntity"));
  // A later Open neither registers them again nor shrinks the pools.
  const std::int16_t count = PXD::iMsgDeleteEntity.pEventId->iCountRegistered;
  CEventHandler::Open(0, 0);
  EXPECT_EQ(PXD::iMsgDeleteEntity.pEventId->iCountRegistered, count);
  EXPECT_GE(PXD::GetLinkPoolStats().capacity, 16000u);
}

}  // namespace
