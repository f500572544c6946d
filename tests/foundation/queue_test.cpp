#include "foundation/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/element_probe.h"

namespace {

template <typename T>
std::vector<T> Contents(const Queue<T>& q) {
  std::vector<T> out;
  for (int i = 0; i < q.m_size; ++i) out.push_back(q.Peek(i));
  return out;
}

TEST(QueueTest, WorksAsARing) {
  Queue<char> q(3);
  q.Enqueue('a');
  q.Enqueue('b');
  q.Enqueue('c');
  char out = 0;
  q.Dequeue(out);
  EXPECT_EQ(out, 'a');
  q.Enqueue('d');
  EXPECT_EQ(q.m_arr[0], 'd');  // wrapped into slot 0
  EXPECT_EQ(q.m_start, 1);
  EXPECT_EQ(q.Peek(0), 'b');
  EXPECT_EQ(q.Peek(2), 'd');
  EXPECT_EQ(q.PeekTail(), 'd');
  EXPECT_TRUE(q.IsQueued('d'));
  EXPECT_FALSE(q.IsQueued('a'));

  // Round and round: the head walks back to 0 after the last slot.
  for (char c = 'e'; c <= 'k'; ++c) {
    q.Dequeue(out);
    q.Enqueue(c);
  }
  EXPECT_EQ(Contents(q), (std::vector<char>{'i', 'j', 'k'}));
  EXPECT_TRUE(q.RemoveTail());
  EXPECT_EQ(Contents(q), (std::vector<char>{'i', 'j'}));
}

TEST(QueueTest, InsertAtFrontOnAnEmptyQueueUsesTheLastSlot) {
  Queue<int> q(4);
  q.InsertAtFront(9);
  EXPECT_EQ(q.m_start, 3);
  EXPECT_EQ(q.m_arr[3], 9);
  q.Enqueue(10);  // wraps to slot 0
  q.InsertAtFront(8);
  EXPECT_EQ(Contents(q), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(q.m_arr[0], 10);
}

TEST(QueueTest, RemoveTakesTheNewestEqualElementAndKeepsTheOrder) {
  struct Case {
    int headAt;  // slot of the head, so the elements may wrap
    std::vector<std::string> queued;
    std::string remove;
    bool removed;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {0, {"a", "b", "c", "b"}, "b", true, {"a", "b", "c"}},
      {0, {"a", "b", "c", "b"}, "z", false, {"a", "b", "c", "b"}},
      {0, {"a", "b", "c"}, "a", true, {"b", "c"}},  // the head itself
      {0, {"a", "b", "c"}, "c", true, {"a", "b"}},
      {3, {"a", "b", "a", "c"}, "a", true, {"a", "b", "c"}},  // across the wrap
      {4, {"p", "q"}, "p", true, {"q"}},
      {4, {"b", "a", "b"}, "b", true, {"b", "a"}},
  };
  for (const Case& c : cases) {
    Queue<std::string> q(5);
    std::string sink;
    for (int i = 0; i < c.headAt; ++i) {
      q.Enqueue("-");
      q.Dequeue(sink);
    }
    for (const std::string& e : c.queued) q.Enqueue(e);
    ASSERT_EQ(q.m_start, c.headAt);
    EXPECT_EQ(q.Remove(c.remove), c.removed) << c.remove;
    EXPECT_EQ(Contents(q), c.after) << c.remove;
    EXPECT_EQ(q.m_start, c.removed ? (c.headAt + 1) % 5 : c.headAt);  // the head advances by one
  }
}

TEST(QueueTest, EmptyQueueReportsEmpty) {
  Queue<int> q(2);
  EXPECT_FALSE(q.RemoveTail());
  EXPECT_FALSE(q.Remove(1));
  EXPECT_FALSE(q.IsQueued(0));
}

TEST(QueueTest, SlotsAreLiveForTheQueuesLifeAndRemovalLeavesThem) {
  qmtest::Probe::Reset();
  {
    Queue<qmtest::Probe> q(3);
    EXPECT_EQ(qmtest::Probe::stats.defaults, 3);
    q.Enqueue(qmtest::Probe(1));
    q.Enqueue(qmtest::Probe(2));
    qmtest::Probe out;
    q.Dequeue(out);
    EXPECT_EQ(out.value, 1);
    EXPECT_EQ(q.m_arr[0].value, 1);  // the slot keeps its value
    EXPECT_EQ(qmtest::Probe::stats.live, 3 + 1);
  }
  EXPECT_EQ(qmtest::Probe::stats.live, 0);
  EXPECT_EQ(qmtest::Probe::stats.broken, 0);
}

TEST(StackTest, PushAndPop) {
  Stack<int> s(3);
  int out = 42;
  EXPECT_FALSE(s.Pop(out));
  EXPECT_EQ(out, 42);
  s.Push(1);
  s.Push(2);
  EXPECT_TRUE(s.Pop(out));
  EXPECT_EQ(out, 2);
  s.Push(3);
  s.Push(4);
  EXPECT_EQ(s.m_nElems, 3);
  EXPECT_TRUE(s.Pop(out));
  EXPECT_EQ(out, 4);
  EXPECT_TRUE(s.Pop(out));
  EXPECT_EQ(out, 3);
  EXPECT_TRUE(s.Pop(out));
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(s.Pop(out));
}

// Overruns assert in debug builds; every build refuses the write.
#ifndef NDEBUG
TEST(QueueStackDeathTest, OverrunsAssertInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Queue<int> q(1);
        q.Enqueue(1);
        q.Enqueue(2);
      },
      "full queue");
  EXPECT_DEATH(
      {
        Queue<int> q(1);
        q.Enqueue(1);
        q.InsertAtFront(2);
      },
      "full queue");
  EXPECT_DEATH(
      {
        Queue<int> q(1);
        int out;
        q.Dequeue(out);
      },
      "empty queue");
  EXPECT_DEATH(
      {
        Stack<int> s(1);
        s.Push(1);
        s.Push(2);
      },
      "full stack");
}
#else
TEST(QueueStackTest, OverrunsAreRefused) {
  Queue<int> q(2);
  q.Enqueue(1);
  q.Enqueue(2);
  q.Enqueue(3);
  q.InsertAtFront(0);
  EXPECT_EQ(Contents(q), (std::vector<int>{1, 2}));
  EXPECT_EQ(q.m_start, 0);
  int out = 0;
  q.Dequeue(out);
  q.Dequeue(out);
  out = 42;
  q.Dequeue(out);
  EXPECT_EQ(out, 42);
  EXPECT_EQ(q.m_size, 0);

  Stack<int> s(1);
  s.Push(1);
  s.Push(2);
  EXPECT_EQ(s.m_nElems, 1);
  EXPECT_TRUE(s.Pop(out));
  EXPECT_EQ(out, 1);
}
#endif

}  // namespace
