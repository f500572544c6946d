// Audio modules: one variable-timer pass over 16 instances of a module of 20
// components (counters, triggers, an envelope, a table, a delay line, an
// oscillator, a ramp and arithmetic, each feeding the next), run as the
// module's component program, beside the same routines called in the same
// order from a hand-written loop over the same states.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "sound/module_bank.h"
#include "sound/module_bank_format.h"
#include "writers/module_bank_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = snd_module;

constexpr int kInstances = 16;

// Builds a big-endian byte image. The append calls return the object, so a whole state can be
// written as one chain in field order.
struct Bytes {
  std::vector<std::uint8_t> b;
  // The current size is also the offset at which the next append will land.
  std::uint32_t At() const { return static_cast<std::uint32_t>(b.size()); }
  Bytes& I(std::int32_t v) {
    W::AppendBe32(b, static_cast<std::uint32_t>(v));
    return *this;
  }
  Bytes& F(float v) {
    W::AppendBeFloat(b, v);
    return *this;
  }
  // Writes one 16-bit value and two single bytes, four in all, which keeps later words on 4-byte
  // offsets: H(0x0300, 0, 0) gives 03 00 00 00.
  Bytes& H(std::uint16_t a, std::uint8_t c, std::uint8_t d) {
    b.push_back(static_cast<std::uint8_t>(a >> 8));
    b.push_back(static_cast<std::uint8_t>(a));
    b.push_back(c);
    b.push_back(d);
    return *this;
  }
};

struct Module {
  std::vector<std::uint8_t> bank;
  // `program` and `data` are byte offsets from the start of the bank, and `datasize` is the length
  // of the data in bytes.
  std::uint32_t program = 0, data = 0, datasize = 0;
  std::vector<W::ModuleOp> ops;
};

// The module: component states laid out one after another; each op's result
// feeds an input of a later state.
Module Build() {
  W::ModuleDesc m;
  m.className = "bench";
  Bytes c;
  c.I(0).I(0).I(0).I(0);  // DESTROYSTATE
  struct Op {
    std::uint32_t routine, state, input;  // input: offset of the next state's input (from its start)
  };
  std::vector<Op> ops;
  // Call this before appending the state's bytes, because c.At() is recorded as where the state
  // starts. `input` is the offset within this same state where the previous op's result lands. The
  // counter starts at 16 and takes six words, so the next state starts at 40.
  auto add = [&](std::uint32_t routine, std::uint32_t input) { ops.push_back({routine, c.At(), input}); };
  add(M::kCounter, 20); c.I(0).I(1000).I(0).I(7).I(1).I(-1);
  add(M::kRandom, 0); c.I(0).I(100).I(0).I(1);
  add(M::kRangeTrig, 20); c.I(0).I(50).I(60).I(100).H(0, 0, 0).I(0);
  add(M::kDelayTrig, 8); c.F(-1.0f).I(0).I(0).I(40);
  add(M::kMerge, 4); c.H(0x0200, 0, 0).I(0).I(1);
  const std::uint32_t env = c.At();
  add(M::kEnvelope, 0); c.H(48, 0, 0).F(0).F(0).F(0).H(0x0300, 0, 0).F(0).F(40).F(1000).F(200).F(500).F(60).F(0).I(1);
  (void)env;
  add(M::kTable, 12); c.I(0).I(INT32_MIN).I(0).I(0);
  add(M::kDelayLine, 28); c.H(28, 0, 4).I(0).I(40).I(0).I(0).I(0).I(0).I(0).I(40);
  add(M::kMux, 12); c.H(0x0300, 0, 0).I(2).I(1).I(2).I(3);
  add(M::kMin, 4); c.H(0x0300, 0, 0).I(500).I(700).I(300);
  add(M::kMax, 4); c.H(0x0300, 0, 0).I(500).I(700).I(300);
  add(M::kScale, 8); c.H(0x0200, 0, 0).F(0.5f).I(3).I(5);
  add(M::kAdd, 4); c.H(0x0300, 0, 0).I(1).I(2).I(3);
  add(M::kSubtract, 0); c.I(10).I(3);
  add(M::kMultiply, 0); c.I(3).I(4);
  add(M::kOscillator, 12); c.H(0, 0, 0).F(0).I(200).I(1000);
  add(M::kRamp, 24); c.F(0).F(0).I(0).I(0).I(100).I(4096).I(500);
  add(M::kAddMax, 8); c.H(0x0200, 0, 0).I(2000).I(1).I(2);
  add(M::kMin2, 0); c.I(1).I(2);
  add(M::kScale2, 4); c.F(1.5f).I(2).I(3);
  m.components = c.b;
  const W::ModuleLayout l = W::LayoutModule(m);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Op i writes into the input of op i + 1, and the last op wraps round to the first: the
    // counter's state at 16 plus its input 20 makes component offset 36. One pass therefore leaves
    // a value for the next to read.
    const std::uint32_t next = i + 1 < ops.size() ? ops[i + 1].state + ops[i + 1].input : ops[0].state + ops[0].input;
    m.program.push_back({ops[i].routine, l.components + ops[i].state, l.components + next});
  }
  // The table's TABLE: 11 byte entries over 0..1000 at resolution 0.01.
  Bytes t;
  // The 11 here must match the number of bytes the loop below appends, which are 0, 10, 20 and so
  // on up to 100.
  t.H(0x0100, 0, 11).I(0).I(1000).F(0.01f);
  for (int i = 0; i <= 10; ++i) t.b.push_back(static_cast<std::uint8_t>(i * 10));
  W::ModuleBankDesc bank;
  bank.blobs = {t.b};
  // Index 6 is the kTable entry, counting the add calls from zero. Adding or removing a component
  // before it means changing this index.
  const std::uint32_t tableState = ops[6].state;
  m.addresses = {{tableState, 0}};
  // The description is copied into the bank here, so its components, program and addresses must be
  // complete by now.
  bank.modules = {m};
  Module out;
  out.bank = W::WriteModuleBank(bank);
  const std::uint8_t* d = out.bank.data() + M::kHeadBytes;
  // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not
  // shift into an int's sign bit.
  auto be32 = [](const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  out.program = be32(d + M::kModuleCode);
  out.data = be32(d + M::kModuleData);
  out.datasize = be32(d + M::kModuleDataSize);
  out.ops = m.program;
  return out;
}

struct Instances {
  Module module = Build();
  std::vector<std::vector<std::uint8_t>> records;
  // The contexts hold raw pointers into `records` and into the module's bank, so neither may be
  // resized while they are in use, and a copied Instances would still point at the original's
  // bytes.
  std::vector<OvrsContext> contexts;
  Instances() {
    char message[200] = {};
    if (!SNDOVRS_validatemodulebank(module.bank.data(), static_cast<std::uint32_t>(module.bank.size()), message,
                                    sizeof message))
      std::abort();
    // Each instance gets its own copy of the module's data, so the sixteen advance separately
    // while sharing one bank.
    for (int i = 0; i < kInstances; ++i)
      records.emplace_back(module.bank.begin() + module.data, module.bank.begin() + module.data + module.datasize);
    for (auto& r : records)
      contexts.push_back(OvrsContext{nullptr, nullptr, r.data(), module.datasize, module.bank.data(),
                                     static_cast<std::uint32_t>(module.bank.size()), false});
  }
};

// Writes in the same big-endian order as the states were built in; -1 becomes FF FF FF FF.
void Store(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u >> 24);
  p[1] = static_cast<std::uint8_t>(u >> 16);
  p[2] = static_cast<std::uint8_t>(u >> 8);
  p[3] = static_cast<std::uint8_t>(u);
}

void BM_ComponentProgram(benchmark::State& state) {
  Instances in;
  const std::uint8_t* program = in.module.bank.data() + in.module.program;
  for (auto _ : state) {
    // The records are not reset between iterations, so each pass continues from the state the last
    // one left.
    for (OvrsContext& c : in.contexts) SNDOVRSI_runprogram(c, program);
    benchmark::ClobberMemory();
  }
  // An item is one instance's whole pass, not one component, so an iteration counts 16.
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_HandWritten(benchmark::State& state) {
  Instances in;
  const std::vector<W::ModuleOp> ops = in.module.ops;
  for (auto _ : state) {
    for (OvrsContext& c : in.contexts) {
      // The order of ops matters: each result is stored before the next routine runs, since that
      // routine's state holds it as an input. Both op.result and op.state are offsets into the
      // record.
      for (const W::ModuleOp& op : ops) Store(c.record + op.result, sndovrsfuncs[op.routine](c, op.state));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

}  // namespace

BENCHMARK(BM_ComponentProgram);
BENCHMARK(BM_HandWritten);

BENCHMARK_MAIN();
