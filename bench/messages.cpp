// Message sends beside a std::vector<std::function> signal, the structure a
// user would pick instead: broadcast to 1, 8, 64 and 512 handlers, nested
// sends, link and unlink churn (from the pool and past it, from the heap).
// Items are handler calls (broadcasts) or link/unlink pairs (churn), so the
// per-item rates compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/event_handler.h"

namespace {

using PXD::CEventHandler;
using PXD::CEventId;
using PXD::CMsg;

// The SendMsg benchmarks call this before they register a message. Google Benchmark may enter a
// benchmark function several times per argument, so Open runs repeatedly in one process with the
// same two pool sizes, and no benchmark here closes the registry.
void OpenRegistry() {
  CEventHandler::Open(CEventHandler::kFrameworkLinkPoolSize, CEventHandler::kFrameworkMsgPoolSize);
}

// The same small piece of work on both sides: count the call and add the payload word.
struct Counter {
  std::uint64_t calls = 0;
  std::uint64_t sum = 0;
  // Both tallies are unsigned, so a long run wraps around instead of overflowing.
  void Hit(std::uintptr_t word) {
    ++calls;
    sum += word;
  }
};

// The counter is public so that LinkedMessage::Calls can add up the handlers after a run.
class CountingHandler : public CEventHandler {
 public:
  void HandleEvents(CMsg& msg) override { counter.Hit(msg.GetDataWord()); }
  Counter counter;
};

using Signal = std::vector<std::function<void(void*)>>;

// Slots run in vector order. A slot must not add to or remove from the signal it is called from,
// as that can invalidate the loop's iterators; calling Emit on another signal, as the nested
// benchmark does, is fine.
void Emit(const Signal& signal, void* data) {
  for (const auto& slot : signal) slot(data);
}

// A registered message with n handlers linked at the default priority.
class LinkedMessage {
 public:
  // The id is registered before the first link, because LinkMsg takes that id. Each handler has
  // its own heap allocation, so growth of the vector does not move a handler that is already
  // linked.
  LinkedMessage(const char* name, int n, std::uint16_t priority = CEventHandler::kDefaultPriority) {
    CEventHandler::RegisterMsg(m_id, name);
    for (int i = 0; i < n; ++i) {
      m_handlers.push_back(std::make_unique<CountingHandler>());
      m_handlers.back()->LinkMsg(m_id, priority);
    }
  }
  // Teardown undoes the constructor's steps in reverse: links go first, then the handlers, then
  // the registration, so no handler is destroyed while still linked and no id is unregistered
  // while these links exist.
  ~LinkedMessage() {
    for (auto& h : m_handlers) h->UnLinkMsg(m_id);
    m_handlers.clear();
    CEventHandler::UnRegisterMsg(m_id);
  }
  // This is a reference to the member, so whoever keeps its address, as ForwardingHandler does,
  // must not outlive this object.
  CEventId& id() { return m_id; }
  std::uint64_t Calls() const {
    std::uint64_t calls = 0;
    for (const auto& h : m_handlers) calls += h->counter.calls;
    return calls;
  }

 private:
  CEventId m_id;
  std::vector<std::unique_ptr<CountingHandler>> m_handlers;
};

// ---------------------------------------------------------------------------
// Broadcast

void BM_Broadcast_SendMsg(benchmark::State& state) {
  OpenRegistry();
  const int n = static_cast<int>(state.range(0));
  LinkedMessage msg("iMsgBenchBroadcast", n);
  // The payload is the number 3 cast to a pointer. It is never dereferenced, only added to each
  // counter's sum. Building the message here keeps its construction out of the timed loop.
  CMsg m(msg.id(), reinterpret_cast<void*>(std::uintptr_t{3}));
  for (auto _ : state) {
    PXD::SendMsg(m);
    // The compiler must assume memory is read here, so it cannot drop or merge the counter updates
    // of successive iterations.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  // The handlers are new on each entry to this function, so their counts start at zero and must
  // match exactly: 8 handlers over 1000 iterations give 8000 calls. A mismatch marks the run as
  // failed instead of reporting a rate for work not done.
  if (msg.Calls() != static_cast<std::uint64_t>(state.iterations()) * n)
    state.SkipWithError("missed handlers");
}
BENCHMARK(BM_Broadcast_SendMsg)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

void BM_Broadcast_StdFunction(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Counter>> counters;
  Signal signal;
  for (int i = 0; i < n; ++i) {
    counters.push_back(std::make_unique<Counter>());
    // The lambda keeps a raw pointer, which stays valid while the vector grows because each
    // Counter is allocated separately.
    Counter* c = counters.back().get();
    signal.emplace_back([c](void* data) { c->Hit(reinterpret_cast<std::uintptr_t>(data)); });
  }
  void* data = reinterpret_cast<void*>(std::uintptr_t{3});
  for (auto _ : state) {
    Emit(signal, data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Broadcast_StdFunction)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

// ---------------------------------------------------------------------------
// Nested sends: every handler of the outer message sends the inner one, whose
// handlers count. Items are handler calls, outer and inner.

class ForwardingHandler : public CEventHandler {
 public:
  explicit ForwardingHandler(CEventId* inner) : m_inner(inner) {}
  // This send starts while the outer one is still being delivered, and it hands the outer payload
  // on unchanged, so the inner handlers add the same word.
  void HandleEvents(CMsg& msg) override { PXD::SendMsg(*m_inner, msg.pData); }

 private:
  // Not owned: it points at the id inside a LinkedMessage, which has to live longer than this
  // handler.
  CEventId* m_inner;
};

void BM_NestedSend_SendMsg(benchmark::State& state) {
  OpenRegistry();
  const int n = static_cast<int>(state.range(0));
  LinkedMessage inner("iMsgBenchNestedInner", n);
  CEventId outer;
  CEventHandler::RegisterMsg(outer, "iMsgBenchNestedOuter");
  std::vector<std::unique_ptr<ForwardingHandler>> forwarders;
  for (int i = 0; i < n; ++i) {
    forwarders.push_back(std::make_unique<ForwardingHandler>(&inner.id()));
    forwarders.back()->LinkMsg(outer);
  }
  CMsg m(outer, reinterpret_cast<void*>(std::uintptr_t{5}));
  for (auto _ : state) {
    PXD::SendMsg(m);
    benchmark::ClobberMemory();
  }
  // Each iteration makes n outer calls, and each of those makes n inner ones: n = 8 gives 8 + 64 =
  // 72 items.
  state.SetItemsProcessed(state.iterations() * (n + n * n));
  // No LinkedMessage owns the outer message, so its teardown is written out in the same order:
  // unlink, destroy, unregister. The inner message is still alive here and goes at the end of the
  // scope.
  for (auto& f : forwarders) f->UnLinkMsg(outer);
  forwarders.clear();
  CEventHandler::UnRegisterMsg(outer);
}
BENCHMARK(BM_NestedSend_SendMsg)->Arg(1)->Arg(8)->Arg(64);

void BM_NestedSend_StdFunction(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Counter>> counters;
  Signal inner;
  for (int i = 0; i < n; ++i) {
    counters.push_back(std::make_unique<Counter>());
    Counter* c = counters.back().get();
    inner.emplace_back([c](void* data) { c->Hit(reinterpret_cast<std::uintptr_t>(data)); });
  }
  Signal outer;
  // Each outer slot refers to the inner signal by reference, so inner is declared first and
  // destroyed last.
  for (int i = 0; i < n; ++i) outer.emplace_back([&inner](void* data) { Emit(inner, data); });
  void* data = reinterpret_cast<void*>(std::uintptr_t{5});
  for (auto _ : state) {
    Emit(outer, data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (n + n * n));
}
BENCHMARK(BM_NestedSend_StdFunction)->Arg(1)->Arg(8)->Arg(64);

// ---------------------------------------------------------------------------
// Link and unlink churn: 16 handlers link to a message that already has
// `range` links and unlink again, newest first. Items are link/unlink pairs.

constexpr int kChurn = 16;

void BM_LinkChurn_SendMsg(benchmark::State& state) {
  OpenRegistry();
  const int existing = static_cast<int>(state.range(0));
  LinkedMessage msg("iMsgBenchChurn", existing);
  std::vector<std::unique_ptr<CountingHandler>> churn;
  // The handlers are made before timing starts, so the loop measures linking and not their
  // allocation.
  for (int i = 0; i < kChurn; ++i) churn.push_back(std::make_unique<CountingHandler>());
  for (auto _ : state) {
    // The sixteen links use sixteen different priorities, so no two of them tie.
    for (int i = 0; i < kChurn; ++i)
      churn[i]->LinkMsg(msg.id(), static_cast<std::uint16_t>(0x1000 * (i + 1)));
    // Each iteration removes exactly the links it added, so every iteration starts from the same
    // number of standing links.
    for (int i = kChurn - 1; i >= 0; --i) churn[i]->UnLinkMsg(msg.id());
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}
BENCHMARK(BM_LinkChurn_SendMsg)->Arg(0)->Arg(8)->Arg(64)->Arg(512);

// The same churn with the link pool used up: links come from the heap.
void BM_LinkChurn_SendMsg_Overflow(benchmark::State& state) {
  OpenRegistry();
  const int existing = static_cast<int>(state.range(0));
  LinkedMessage msg("iMsgBenchChurnOverflow", existing);
  const PXD::MsgPoolStats stats = PXD::GetLinkPoolStats();
  // The pool is read after msg has linked its own handlers, and the test keeps the difference from
  // going below zero when no room is left.
  const int fill = static_cast<int>(stats.capacity > stats.used ? stats.capacity - stats.used : 0);
  // Spread over many messages so the filling itself stays quick.
  std::vector<std::unique_ptr<LinkedMessage>> filler;
  // A remainder of 600 links becomes messages of 250, 250 and 100 handlers. Each pass adds at
  // least one, so the loop ends; with nothing to fill it does not run.
  for (int done = 0, i = 0; done < fill; ++i) {
    const int n = fill - done < 250 ? fill - done : 250;
    filler.push_back(std::make_unique<LinkedMessage>(("iMsgBenchFill" + std::to_string(i)).c_str(), n));
    done += n;
  }
  std::vector<std::unique_ptr<CountingHandler>> churn;
  for (int i = 0; i < kChurn; ++i) churn.push_back(std::make_unique<CountingHandler>());
  // Taken after the filling, so that only overflow caused by the churn can change the count.
  const std::uint32_t overflowBefore = PXD::GetLinkPoolStats().overflowAllocs;
  for (auto _ : state) {
    for (int i = 0; i < kChurn; ++i)
      churn[i]->LinkMsg(msg.id(), static_cast<std::uint16_t>(0x1000 * (i + 1)));
    for (int i = kChurn - 1; i >= 0; --i) churn[i]->UnLinkMsg(msg.id());
  }
  // An unchanged count means no link went past the pool, and the row would repeat the ordinary
  // churn under another name.
  if (PXD::GetLinkPoolStats().overflowAllocs == overflowBefore) state.SkipWithError("pool did not overflow");
  state.SetItemsProcessed(state.iterations() * kChurn);
}
BENCHMARK(BM_LinkChurn_SendMsg_Overflow)->Arg(0)->Arg(64);

// A signal with connection ids: connect appends, disconnect finds the id and erases.
void BM_LinkChurn_StdFunction(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Counter>> counters;
  std::vector<std::pair<std::uint32_t, std::function<void(void*)>>> signal;
  // Ids only count upwards and are not handed out again after a disconnect, so a search matches
  // one entry at most until the 32-bit counter wraps.
  std::uint32_t nextId = 1;
  // The first `existing` counters belong to the standing slots and the last 16 to the churn, hence
  // the index existing + i below.
  for (int i = 0; i < existing + kChurn; ++i) counters.push_back(std::make_unique<Counter>());
  for (int i = 0; i < existing; ++i) {
    Counter* c = counters[i].get();
    signal.emplace_back(nextId++, [c](void* data) { c->Hit(reinterpret_cast<std::uintptr_t>(data)); });
  }
  std::uint32_t ids[kChurn];
  for (auto _ : state) {
    for (int i = 0; i < kChurn; ++i) {
      Counter* c = counters[existing + i].get();
      ids[i] = nextId++;
      signal.emplace_back(ids[i], [c](void* data) { c->Hit(reinterpret_cast<std::uintptr_t>(data)); });
    }
    // Removing the newest first means the match is the last element, so erase shifts nothing and
    // the search is the main cost: with 64 standing slots, finding ids[15] compares 80 ids.
    for (int i = kChurn - 1; i >= 0; --i) {
      for (auto it = signal.begin(); it != signal.end(); ++it) {
        if (it->first == ids[i]) {
          signal.erase(it);
          // The erase has invalidated the iterator, so the loop must stop here.
          break;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}
BENCHMARK(BM_LinkChurn_StdFunction)->Arg(0)->Arg(8)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
