// The software mixer: voice chains pulled once per audio frame and mixed into
// the output channels and the effect buses with ramped gains, the buses'
// graphs from effect files, and the output stage.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/os.h"
#include "sound/fx_format.h"
#include "sound/kzxa.h"
#include "sound/mixer.h"
#include "sound/snd_internal.h"

// Pulls the filter chain of a playing voice block by block, adds the result to the output channels
// and to the effect buses' input buffers, then runs the bus graphs over those inputs and converts
// the sums for output. MIX_create must come first. MIX_playinit builds a voice's chain (status 1),
// MIX_play lets it sound (status 2), and MIX_stop frees the chain and leaves its last level for
// the next slice to fade out. MIX_initreverb checks an effect file before it links an instance
// into gBusLists; the bus's input buffer and active flag follow that list.
struct BUSNODE_INSTANCE {
  BUSNODE_INSTANCE* ln;  // next instance on the bus (newest first)
  std::uint8_t headerInfo[snd_fx::kHeaderBytes];
  SFILTERNODE** pfilterlist;
  std::int32_t numfilters;
  SFILTERNODE** phead;  // 7 slots: output channel k (1-6) and 0 for dropped channels
  std::int32_t lastoutputchannels;
  std::int32_t validstructoutputs;
  // Index in pfilterlist of the unit that is pointed at the bus input before a pull; -1 until one
  // is found.
  std::int32_t indexToSrcModule;
  // Level reached by the last mix; it differs from outputLevelnew only while a change waits for
  // its ramp.
  float outputLevelcur[kMixMaxOutputs];
  float outputLevelnew[kMixMaxOutputs];
  // One flag for all outputs: an output whose level did not change then ramps from a value to the
  // same value, which is a constant gain.
  std::int32_t outputLevelChanged;
};

SNDMIXSTATE sndmix;
SNDMIXFXSTATE sndfx;

// These pointers stay null until SNDSYS_linkmaincpumixer fills them.
std::int32_t (*MIXinitfn)(const MIXCONFIG*) = nullptr;
void (*MIXrestorefn)() = nullptr;
void (*MIXaudioslicefn)(void* poutput[], std::int32_t) = nullptr;
std::int32_t (*MIXplayinitfn)(std::int32_t, std::int32_t, std::int32_t, const void*, const void*, const void*,
                              std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t, std::int32_t) = nullptr;
void (*MIXplayfn)(std::int32_t) = nullptr;
void (*MIXstopfn)(std::int32_t) = nullptr;
void (*MIXsetpitchfn)(std::int32_t, std::int32_t) = nullptr;

namespace {

namespace F = snd_fx;

// Priorities of a voice's own units.
constexpr std::uint16_t kPriLowPass = 40;
// MIX_filteradd takes a caller's priority on this same scale: 100, for example, lies between the
// high-pass and the resampler.
constexpr std::uint16_t kPriHighPass = 80;
constexpr std::uint16_t kPriResampler = 160;
constexpr std::uint16_t kPriStretch = 200;
constexpr std::uint16_t kPriUnpacker = 240;

// Host bounds on an effect structure (the recursion of a pull follows its depth).
constexpr std::int32_t kMaxFxUnits = 256;
constexpr std::int32_t kMaxFxConnections = 512;

// Bus globals: per bus the input buffer, the active flag, the wet declick
// level and the instance list.
BUSNODE_INSTANCE** gBusLists = nullptr;
// While this is false the public calls that touch voices or buses return early, since the arrays
// behind them do not exist.
bool gCreated = false;

// MIX_create sizes the bus arrays from this value and the loops read it afresh, so it must not
// grow while the mixer exists.
std::int32_t Buses() { return Snd::gMaxFxBuses; }
// Also false before MIX_create and after MIX_destroy, so a caller that passes this test may index
// smv directly.
bool ValidVoice(std::int32_t v) { return gCreated && sndmix.smv && v >= 0 && v < sndmix.mc.inputchannels; }
std::int32_t Outputs() { return sndmix.mc.outputchannels; }

// Adds to dst, so the destination must have been cleared earlier in the block.
void mixc(const float* src, float* dst, float gain, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] += gain * src[i];
}

// Big-endian input. The cast to 16 bits restores the sign: bytes FF FE give -2.0. Values keep
// their integer scale and are not brought to -1..1.
void decode16x87(const std::uint8_t* src, float* dst, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(static_cast<std::int16_t>((src[2 * i] << 8) | src[2 * i + 1]));
}

// Takes 16 of 17 equal steps, so the sample after the ramp, mixed at g1, completes the last one.
// From 0 to 1 the gains run 1/17, 2/17 up to 16/17, with no repeated value at either end.
void MIXI_interpolatemix(const float* src, float* dst, float g0, float g1) {
  for (int i = 0; i < kMixRampFrames; ++i)
    dst[i] += src[i] * (g0 + static_cast<float>(i + 1) * (g1 - g0) / 17.0f);
}

// Fades a held level out from 16/17 to 1/17 of its value. The level is cleared afterwards, or the
// next block would play the same fade again. It writes 16 samples whatever the block length, so
// dst needs that much room.
void MIXI_interpolateto0(float* acc, float* dst) {
  for (int i = 0; i < kMixRampFrames; ++i) dst[i] += *acc * static_cast<float>(16 - i) / 17.0f;
  *acc = 0.0f;
}

// The library heap does not clear what it hands out; the mixer's state is
// allocated zeroed.
void* AllocZ(std::size_t bytes) {
  void* p = SNDMEMI_allocz(static_cast<std::int32_t>(bytes));
  if (p) std::memset(p, 0, bytes);
  return p;
}

// Skips `skip` bytes, then steps to the next 64-byte boundary: 0x1008 with skip 8 starts at 0x1010
// and ends at 0x1040. The start must be a multiple of `step` or the loop misses the boundary, and
// the block needs spare bytes for the shift. The result cannot be passed to the heap's free call,
// so callers keep the raw pointer too.
float* AlignUp(void* p, std::uintptr_t skip, std::uintptr_t step) {
  auto a = reinterpret_cast<std::uintptr_t>(p) + skip;
  while (a % 64 != 0) a += step;
  return reinterpret_cast<float*>(a);
}

// The node comes back zeroed, so its restorefn is null until an init function sets one, and
// FreeUnit can take it at any stage.
SFILTERNODE* NewUnit(std::int32_t bytes, std::uint16_t priority) {
  auto* n = static_cast<SFILTERNODE*>(AllocZ(static_cast<std::size_t>(bytes)));
  if (n) n->priority = priority;
  return n;
}

// restorefn runs before the free because it reads the node, for instance to drop a decoder shared
// with another voice.
void FreeUnit(SFILTERNODE* n) {
  if (!n) return;
  if (n->restorefn) n->restorefn(n);
  SNDMEMI_free(n);
}

// Unlinks before freeing so the chain never holds a dead node. The voice's pointer is taken by
// reference and cleared, because the setters read null as "not in the chain".
void RemoveUnit(SNDMIXVOICE& v, SFILTERNODE*& unit) {
  if (!unit) return;
  SFILTER_remove(&v.filterhead, unit);
  FreeUnit(unit);
  unit = nullptr;
}

// Gain ramp of a voice whose gains changed: the first 16 frames.
std::int32_t SNDMIXI_volramp(SNDMIXVOICE& v) {
  float* out = sndmix.ptempbuf[1];
  const std::int32_t r = v.filterhead->filterfn(v.filterhead, kMixRampFrames, sndmix.ptempbuf[0], out, 0);
  // Nothing came, so there is nothing to ramp: the new gains count as reached. The caller then
  // pulls again for the whole block, and an end of the sample is acted on there.
  if (r <= 0) {
    for (int c = 0; c < kMixMaxOutputs; ++c) v.drybusgainprev[c] = v.drybusgain[c];
    for (int b = 0; b < Buses(); ++b) v.wetbusgainprev[b] = v.wetbusgain[b];
    return 0;
  }
  v.lastmixed = out[kMixRampFrames - 1];
  for (int b = 0; b < Buses(); ++b) {
    // A skipped bus keeps its old previous gain, so a later gain change ramps from that value once
    // the bus is active.
    if (!sndmix.wetbusactive[b] || !sndfx.inbuf[b]) continue;
    if (v.wetbusgainprev[b] != v.wetbusgain[b]) {
      MIXI_interpolatemix(out, sndfx.inbuf[b], v.wetbusgainprev[b], v.wetbusgain[b]);
      v.wetbusgainprev[b] = v.wetbusgain[b];
    } else if (v.wetbusgain[b] != 0.0f) {
      sndmix.mix(out, sndfx.inbuf[b], v.wetbusgain[b], kMixRampFrames);
    }
  }
  for (int c = 0; c < Outputs(); ++c) {
    // The flag covers the whole voice, so gains that did not move land here too and take the plain
    // mix, or none at zero.
    if (v.drybusgainprev[c] != v.drybusgain[c]) {
      MIXI_interpolatemix(out, sndmix.pmixbuf[c], v.drybusgainprev[c], v.drybusgain[c]);
      v.drybusgainprev[c] = v.drybusgain[c];
    } else if (v.drybusgain[c] != 0.0f) {
      sndmix.mix(out, sndmix.pmixbuf[c], v.drybusgain[c], kMixRampFrames);
    }
  }
  return kMixRampFrames;
}

// ---------------------------------------------------------------------------
// Effect files.
std::int32_t BE32s(const std::uint8_t* p) {
  // The top byte is widened to unsigned before the shift, because shifting it into the sign bit of
  // an int could overflow.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
}
std::int32_t BE16s(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// Output channel (1-based, 0 dropped) of structure channel `channel`.
std::int32_t remap(std::int32_t valid, std::int32_t outputs, std::int32_t channel) {
  // Indexed by structure channels, then outputs, then channel. A two-channel structure on four
  // outputs puts channel 2 on output 3; a three-channel one drops channel 2 there. Omitted entries
  // are 0. The empty rows are for structures wider than the output, which FindStructure does not
  // select.
  static constexpr std::uint8_t mapchannel[6][6][6] = {
      {{1}, {1}, {1}, {1}, {1}, {1}},
      {{}, {1, 2}, {1, 3}, {1, 3}, {1, 4}, {1, 4}},
      {{}, {}, {1, 2, 3}, {1, 0, 3}, {2, 1, 4}, {2, 1, 4}},
      {{}, {}, {}, {1, 2, 3, 4}, {1, 3, 4, 5}, {1, 3, 4, 5}},
      {{}, {}, {}, {}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {{}, {}, {}, {}, {}, {1, 2, 3, 4, 5, 6}},
  };
  if (valid < 1 || valid > 6 || outputs < 1 || outputs > 6 || channel < 1 || channel > 6) return 0;
  return mapchannel[valid - 1][outputs - 1][channel - 1];
}

// Further outputs (0-based) that receive output i's signal.
std::int32_t tablecopyto(std::int32_t valid, std::int32_t outputs, std::int32_t i, std::int32_t* out) {
  // Fills the outputs that remap leaves without a unit. For two channels on five outputs remap
  // gives outputs 1 and 4; here index 0 is copied to 1 and 2, and index 3 to 4, so all five sound.
  // `out` needs room for kMixMaxOutputs entries. With six outputs, the last one gets a copy only
  // from a one-channel structure.
  std::int32_t n = 0;
  // Appends the targets only when `from` is the output asked about, so the calls below read as
  // table rows.
  auto add = [&](std::int32_t from, std::initializer_list<std::int32_t> to) {
    if (i != from) return;
    for (std::int32_t o : to) out[n++] = o;
  };
  if (valid == 1) {
    if (i == 0)
      for (std::int32_t o = 1; o < outputs; ++o) out[n++] = o;
  } else if (valid == 2) {
    if (outputs == 3) add(0, {1});
    if (outputs == 4) {
      add(0, {1});
      add(2, {3});
    }
    if (outputs == 5 || outputs == 6) {
      add(0, {1, 2});
      add(3, {4});
    }
  } else if (valid == 3) {
    if (outputs == 4) {
      add(0, {1});
      add(2, {3});
    }
    if (outputs == 5 || outputs == 6) {
      add(1, {2});
      add(3, {4});
    }
  } else if (valid == 4 && (outputs == 5 || outputs == 6)) {
    add(0, {1});
  }
  return n;
}

// Must cover the same types as MakeUnit, whose create call writes into a block of this size.
std::int32_t UnitStateSize(std::uint8_t type) {
  switch (type) {
    case F::kSource: return sizeof(SRCSTATE);
    case F::kLowPassRC: return sizeof(LPFRCSTATE);
    case F::kLowPassFIR: return sizeof(LPFSTATE);
    case F::kHighPassFIR: return sizeof(HPFSTATE);
    case F::kBandPassFIR: return sizeof(BPFSTATE);
    case F::kResonator: return sizeof(RESONSTATE);
    case F::kAmplifier: return sizeof(AMPLFSTATE);
    case F::kEcho: return sizeof(ECHOSTATE);
    case F::kMixer: return sizeof(MIXERSTATE);
    case F::kSplitter: return sizeof(SPLITSTATE);
    default: return 0;
  }
}

// Creates and tunes the unit of one record.
void MakeUnit(SFILTERNODE* n, const std::uint8_t* rec, std::int32_t rate) {
  // The rate and the frequencies below carry the same 8 fraction bits, so their ratio is
  // unchanged: 48000 becomes 12288000.
  const std::int32_t r8 = rate << 8;
  switch (rec[0]) {
    case F::kSource: SFILTER_createSOURCE(n); break;
    case F::kLowPassRC: {
      SFILTER_createLPFRC(n);
      // The cutoff is shifted to match the rate, while the gain is passed as stored. Each record
      // type has its own parameter order, so these arrays must match the modify call that follows
      // them.
      const std::int32_t p[3] = {BE16s(rec + F::kLowPassRCCutoff) << 8, r8, BE16s(rec + F::kLowPassRCGain)};
      SFILTER_modifyLPFRC(n, p);
      break;
    }
    case F::kLowPassFIR: {
      SFILTER_createLPFFIR8(n);
      const std::int32_t p[2] = {BE16s(rec + F::kFirCutoff) << 8, r8};
      SFILTER_modifyLPFFIR8(n, p);
      break;
    }
    case F::kHighPassFIR: {
      SFILTER_createHPFFIR8(n);
      const std::int32_t p[2] = {BE16s(rec + F::kFirCutoff) << 8, r8};
      SFILTER_modifyHPFFIR8(n, p);
      break;
    }
    case F::kBandPassFIR: {
      SFILTER_createBPFFIR8(n);
      const std::int32_t p[3] = {BE16s(rec + F::kBandLow) << 8, BE16s(rec + F::kBandHigh) << 8, r8};
      SFILTER_modifyBPFFIR8(n, p);
      break;
    }
    case F::kResonator: {
      SFILTER_createRESON(n);
      const std::int32_t p[4] = {BE16s(rec + F::kResonCentre) << 8, r8, BE16s(rec + F::kResonBandwidth) << 8,
                                 BE16s(rec + F::kResonGain)};
      SFILTER_modifyRESON(n, p);
      break;
    }
    case F::kAmplifier: {
      SFILTER_createAMPLF(n);
      const std::int32_t p[1] = {BE16s(rec + F::kAmpGain)};
      SFILTER_modifyAMPLF(n, p);
      break;
    }
    case F::kEcho: {
      SFILTER_createECHO(n);
      const std::int32_t p[3] = {BE16s(rec + F::kEchoFeedback), r8, BE16s(rec + F::kEchoDelay) << 8};
      SFILTER_modifyECHO(n, p);
      break;
    }
    case F::kMixer: SFILTER_createMIX(n); break;
    case F::kSplitter: SFILTER_createSPLIT(n); break;
    default: break;
  }
}

// Points into the caller's file and owns nothing, so it is usable only while that memory stays in
// place.
struct Structure {
  std::int32_t k = -1;  // structure index (k + 1 channels)
  const std::uint8_t* units = nullptr;
  std::int32_t numunits = 0;
  const std::uint8_t* connections = nullptr;
  std::int32_t numconnections = 0;
};

// fail() returns false so that a check can report and leave in one statement. Without a message
// buffer it only returns false, and a text that is too long is cut and still terminated.
struct Checker {
  char* message;
  std::int32_t size;
  bool fail(const char* format, ...) {
    if (message && size > 0) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(message, static_cast<std::size_t>(size), format, args);
      va_end(args);
    }
    return false;
  }
};

// Finds the structure for `outputs` channels (the largest non-empty one at or
// below it) and checks every record before it and in it against `size`.
bool FindStructure(const std::uint8_t* b, std::int64_t size, std::int32_t outputs, Structure* s, Checker& ck) {
  if (size < F::kHeaderBytes) return ck.fail("an effect file of %lld bytes has no header", static_cast<long long>(size));
  std::int32_t nf[F::kStructures], nc[F::kStructures];
  for (int k = 0; k < F::kStructures; ++k) {
    nf[k] = BE32s(b + F::kNumFiltersOffset + 4 * k);
    nc[k] = BE32s(b + F::kNumConnectsOffset + 4 * k);
    // Refused before use: a negative count would move the read position backwards in the walk
    // below.
    if (nf[k] < 0 || nc[k] < 0) return ck.fail("structure %d has a negative count", k);
  }
  // With four outputs and units only in the two- and six-channel structures, k goes from 3 down to
  // 1 and the two-channel one is used. Zero outputs give k = -1 and fail.
  std::int32_t k = std::min(outputs, F::kStructures) - 1;
  while (k >= 0 && nf[k] == 0) --k;
  if (k < 0) return ck.fail("no structure for %d output channels or fewer", outputs);
  // Structures lie back to back and their unit records differ in length, so the wanted one can
  // only be found by walking those before it.
  std::int64_t at = F::kHeaderBytes;
  for (int j = 0; j <= k; ++j) {
    if (j == k) {
      s->units = b + at;
      s->numunits = nf[j];
    }
    for (std::int32_t u = 0; u < nf[j]; ++u) {
      // The type and head bytes must both lie inside the file before they are read. The type is
      // checked next because it indexes the table of record lengths.
      if (at + 2 > size) return ck.fail("structure %d: unit %d runs past the file", j, u);
      const std::uint8_t type = b[at];
      if (type >= F::kUnitTypes) return ck.fail("structure %d: unit %d has type %u", j, u, static_cast<unsigned>(type));
      at += F::kRecordBytes[type];
      if (at > size) return ck.fail("structure %d: unit %d runs past the file", j, u);
    }
    if (j == k) {
      s->connections = b + at;
      s->numconnections = nc[j];
    }
    // Multiplied in 64 bits and compared with what is left, so a huge count cannot wrap round and
    // pass.
    if (static_cast<std::int64_t>(nc[j]) * F::kConnectionBytes > size - at)
      return ck.fail("structure %d: its %d connections run past the file", j, nc[j]);
    at += static_cast<std::int64_t>(nc[j]) * F::kConnectionBytes;
  }
  s->k = k;
  return true;
}

// Call only after FindStructure has succeeded: the records are stepped through here without
// another test of type or length.
bool CheckStructure(const Structure& s, Checker& ck) {
  const std::int32_t valid = s.k + 1;
  // Comes before the local arrays are filled, since they hold kMaxFxUnits entries.
  if (s.numunits > kMaxFxUnits) return ck.fail("structure %d has %d units (at most %d)", s.k, s.numunits, kMaxFxUnits);
  if (s.numconnections > kMaxFxConnections)
    return ck.fail("structure %d has %d connections (at most %d)", s.k, s.numconnections, kMaxFxConnections);
  std::uint8_t types[kMaxFxUnits];
  // Counts how many times a block each unit's output 1 and output 2 would be pulled, by output
  // channels and by other units together.
  std::int32_t reads[kMaxFxUnits][2] = {};
  std::int32_t in1[kMaxFxUnits], in2[kMaxFxUnits];
  std::int32_t sources = 0;
  const std::uint8_t* p = s.units;
  for (std::int32_t u = 0; u < s.numunits; ++u) {
    types[u] = p[0];
    const std::uint8_t head = p[1];
    // -1 marks an input with no upstream; the checks for double and missing connections rely on
    // it.
    in1[u] = in2[u] = -1;
    if (types[u] == F::kSource) ++sources;
    if (types[u] == F::kSplitter) {
      // A splitter's head byte holds two channels: 0x21 sends output 1 to channel 1 and output 2
      // to channel 2. A zero half heads nothing.
      const int lo = head & 15, hi = head >> 4;
      if (lo > valid || hi > valid) return ck.fail("unit %d heads channel %d of %d", u, std::max(lo, hi), valid);
      if (lo) ++reads[u][0];
      if (hi) ++reads[u][1];
    } else {
      if (head > valid) return ck.fail("unit %d heads channel %d of %d", u, head, valid);
      if (head) ++reads[u][0];
    }
    p += F::kRecordBytes[types[u]];
  }
  if (sources == 0) return ck.fail("structure %d has no source unit", s.k);
  if (sources > 1) return ck.fail("structure %d has %d source units", s.k, sources);
  for (std::int32_t c = 0; c < s.numconnections; ++c) {
    const std::uint8_t* r = s.connections + c * F::kConnectionBytes;
    // Read as unsigned, so a negative index turns into a very large one and a single upper bound
    // test catches both cases.
    const std::int64_t from = static_cast<std::uint32_t>(BE32s(r));
    const std::int64_t to = static_cast<std::uint32_t>(BE32s(r + 4));
    const int output = r[8], input = r[9];
    if (from >= s.numunits || to >= s.numunits) return ck.fail("connection %d names unit %lld of %d", c, static_cast<long long>(std::max(from, to)), s.numunits);
    if (output < 1 || output > 2 || input < 1 || input > 2) return ck.fail("connection %d joins output %d to input %d", c, output, input);
    if (output == 2 && types[from] != F::kSplitter) return ck.fail("connection %d reads output 2 of a unit that is no splitter", c);
    if (input == 2 && types[to] != F::kMixer) return ck.fail("connection %d feeds input 2 of a unit that is no mixer", c);
    if (types[to] == F::kSource) return ck.fail("connection %d feeds the source unit", c);
    // An input has room for one upstream unit; joining signals takes a mixer.
    std::int32_t& slot = input == 1 ? in1[to] : in2[to];
    if (slot >= 0) return ck.fail("connection %d feeds input %d of unit %lld twice", c, input, static_cast<long long>(to));
    slot = static_cast<std::int32_t>(from);
    ++reads[from][output - 1];
  }
  for (std::int32_t u = 0; u < s.numunits; ++u) {
    // A pull runs upstream until it reaches the source, so every other unit needs something on
    // input 1.
    if (types[u] != F::kSource && in1[u] < 0) return ck.fail("unit %d has no upstream", u);
    if (types[u] == F::kMixer && in2[u] < 0) return ck.fail("mixer unit %d has one input", u);
    const std::int32_t total = reads[u][0] + reads[u][1];
    // A unit's state moves on with a pull, so a second reader in the same block would get later
    // samples. Only a splitter may serve two readers.
    if (types[u] == F::kSplitter ? total > 2 : total > 1) return ck.fail("unit %d is read %d times a block", u, total);
  }
  // No unit may pull itself: walk upstream from each unit.
  for (std::int32_t u = 0; u < s.numunits; ++u) {
    // Depth-first walk with an explicit stack. Meeting u again proves a loop through u; the step
    // limit ends a walk caught in a loop that does not contain u. Steps count paths, so a unit
    // reached by two routes counts twice.
    std::int32_t stack[2 * kMaxFxUnits + 2];
    std::int32_t depth = 0, steps = 0;
    stack[depth++] = u;
    while (depth > 0) {
      const std::int32_t at = stack[--depth];
      for (std::int32_t up : {in1[at], in2[at]}) {
        if (up < 0) continue;
        if (up == u) return ck.fail("unit %d pulls itself", u);
        if (++steps > kMaxFxUnits * 2) return ck.fail("unit %d pulls through a cycle", u);
        if (depth < 2 * kMaxFxUnits) stack[depth++] = up;
      }
    }
  }
  return true;
}

// Works on a half-built graph too: slots not yet filled are null and FreeUnit passes over them.
// phead only repeats pointers owned by pfilterlist, so just its array is freed.
void FreeInstanceGraph(BUSNODE_INSTANCE* in) {
  if (in->pfilterlist) {
    for (std::int32_t i = 0; i < in->numfilters; ++i) FreeUnit(in->pfilterlist[i]);
    SNDMEMI_free(in->pfilterlist);
    in->pfilterlist = nullptr;
  }
  in->numfilters = 0;
  SNDMEMI_free(in->phead);
  in->phead = nullptr;
}

// Needs a checked structure and an allocated bus buffer. On false the units made so far stay in
// the instance, and the caller must release them with FreeInstanceGraph.
bool SNDMIXI_initfx(BUSNODE_INSTANCE* in, const Structure& s, std::int32_t rate, std::int32_t bus) {
  in->phead = static_cast<SFILTERNODE**>(AllocZ(sizeof(SFILTERNODE*) * 7));
  in->pfilterlist = static_cast<SFILTERNODE**>(AllocZ(sizeof(SFILTERNODE*) * static_cast<std::size_t>(std::max(s.numunits, 1))));
  if (!in->phead || !in->pfilterlist) return false;
  // Set before the units are made, so a failure in the loop still lets FreeInstanceGraph reach
  // those already created.
  in->numfilters = s.numunits;
  const std::int32_t valid = in->validstructoutputs;
  const std::uint8_t* p = s.units;
  in->indexToSrcModule = -1;
  for (std::int32_t u = 0; u < s.numunits; ++u) {
    SFILTERNODE* n = NewUnit(UnitStateSize(p[0]), 0);
    if (!n) return false;
    in->pfilterlist[u] = n;
    MakeUnit(n, p, rate);
    const std::uint8_t head = p[1];
    if (p[0] == F::kSplitter) {
      // Both slots point to the same unit; the output number passed with the pull tells it which
      // side is wanted. A channel that remap drops lands in slot 0, which the mix does not pull.
      if (head & 15) in->phead[remap(valid, Outputs(), head & 15)] = n;
      if (head >> 4) in->phead[remap(valid, Outputs(), head >> 4)] = n;
    } else if (head) {
      in->phead[remap(valid, Outputs(), head)] = n;
    }
    if (p[0] == F::kSource && in->indexToSrcModule < 0) in->indexToSrcModule = u;
    p += F::kRecordBytes[p[0]];
  }
  // Runs after all units exist, because a connection may name a unit later in the list.
  for (std::int32_t c = 0; c < s.numconnections; ++c) {
    const std::uint8_t* r = s.connections + c * F::kConnectionBytes;
    SFILTER_connect(in->pfilterlist[BE32s(r)], in->pfilterlist[BE32s(r + 4)], r[8], r[9]);
  }
  // The new graph starts from silence instead of whatever was last sent to the bus.
  std::memset(sndfx.inbuf[bus], 0, sizeof(float) * kMixBlockFrames);
  for (int i = 0; i < kMixMaxOutputs; ++i) in->outputLevelcur[i] = in->outputLevelnew[i] = 1.0f;
  in->outputLevelChanged = 0;
  return true;
}

// Ramps over the first 16 frames and mixes the rest at the new level. A block shorter than the
// ramp goes straight to the new level.
void MixLevel(const BUSNODE_INSTANCE* in, std::int32_t level, const float* src, float* dst, std::int32_t frames) {
  if (in->outputLevelChanged && frames >= kMixRampFrames) {
    MIXI_interpolatemix(src, dst, in->outputLevelcur[level], in->outputLevelnew[level]);
    sndmix.mix(src + kMixRampFrames, dst + kMixRampFrames, in->outputLevelnew[level], frames - kMixRampFrames);
  } else {
    sndmix.mix(src, dst, in->outputLevelnew[level], frames);
  }
}

void SNDMIXI_modlapifxadd(std::int32_t frames) {
  for (std::int32_t b = 0; b < Buses(); ++b) {
    if (!sndmix.wetbusactive[b] || !sndfx.inbuf[b]) continue;
    bool any = false;
    for (BUSNODE_INSTANCE* in = gBusLists[b]; in; in = in->ln) {
      any = true;
      bool processed[kMixMaxOutputs] = {};
      // The source unit is given the buffer again for each pass. Every instance on the bus reads
      // the same input, so it must stay intact until the last one is done.
      if (in->numfilters > 0 && in->indexToSrcModule >= 0)
        SFILTER_initSOURCE(in->pfilterlist[in->indexToSrcModule], sndfx.inbuf[b]);
      for (std::int32_t i = 0; i < Outputs(); ++i) {
        SFILTERNODE* unit = in->phead[i + 1];
        // An output already filled as a copy is not pulled as well.
        if (processed[i] || !unit) continue;
        const std::int32_t r = unit->filterfn(unit, frames, sndmix.ptempbuf[0], sndmix.ptempbuf[1], i + 1);
        processed[i] = true;
        // A pull that yields nothing adds nothing and leaves its copy targets open.
        if (r > 0) {
          MixLevel(in, i, sndmix.ptempbuf[1], sndmix.pmixbuf[i], frames);
          std::int32_t copies[kMixMaxOutputs];
          const std::int32_t n = tablecopyto(in->validstructoutputs, Outputs(), i, copies);
          for (std::int32_t k = 0; k < n; ++k) {
            // Copies use the level of the output they come from. With a two-channel structure on
            // four outputs, the level of output 0 also governs output 1.
            MixLevel(in, i, sndmix.ptempbuf[1], sndmix.pmixbuf[copies[k]], frames);
            processed[copies[k]] = true;
          }
        }
        // The change counts as done even if the pull gave no samples, so it is not ramped again in
        // the next block.
        if (in->outputLevelChanged) in->outputLevelcur[i] = in->outputLevelnew[i];
      }
      in->outputLevelChanged = 0;
    }
    // Voices add to this buffer, so what was consumed must be cleared or it would be heard again
    // in the next block.
    if (any) std::memset(sndfx.inbuf[b], 0, sizeof(float) * static_cast<std::size_t>(frames));
  }
}

}  // namespace

// Must run before anything calls through the MIX pointers.
void SNDSYS_linkmaincpumixer() {
  MIXinitfn = MIX_create;
  MIXrestorefn = MIX_destroy;
  MIXaudioslicefn = MIX_audioslice;
  MIXplayinitfn = MIX_playinit;
  MIXplayfn = MIX_play;
  MIXstopfn = MIX_stop;
  MIXsetpitchfn = MIX_setpitch;
}

// Clears sndmix without freeing anything, so an existing mixer must be destroyed first. Returns 0,
// or SNDERR_GENERAL after releasing whatever was allocated.
std::int32_t MIX_create(const MIXCONFIG* config) {
  Snd::LUMETHSetNew([](std::int32_t size) { return AllocZ(static_cast<std::size_t>(std::max(size, 0))); });
  Snd::LUMETHSetDelete([](void* p) { SNDMEMI_free(p); });
  Snd::Lumeth::System::SetMemCpy(Snd::Util::MemCpy);
  std::memset(&sndmix, 0, sizeof sndmix);
  sndmix.mc = *config;
  // Kept between 1 and kMixMaxOutputs because this count indexes the fixed per-output arrays.
  sndmix.mc.outputchannels = static_cast<std::uint8_t>(std::clamp<int>(config->outputchannels, 1, kMixMaxOutputs));
  SNDSYS_entercritical();
  // At least one entry is requested, so that with zero buses the arrays are still non-null and
  // pass the `ok` test.
  const std::size_t buses = static_cast<std::size_t>(std::max(Buses(), 1));
  sndfx.inbuf = static_cast<float**>(AllocZ(sizeof(float*) * buses));
  sndmix.wetbusactive = static_cast<std::int32_t*>(AllocZ(sizeof(std::int32_t) * buses));
  sndmix.stoppedvoiceaccwet = static_cast<float*>(AllocZ(sizeof(float) * buses));
  gBusLists = static_cast<BUSNODE_INSTANCE**>(AllocZ(sizeof(BUSNODE_INSTANCE*) * buses));
  for (int t = 0; t < 2; ++t) {
    sndmix.punalignedtempbuf[t] = AllocZ(kMixTempBufBytes);
    if (sndmix.punalignedtempbuf[t]) sndmix.ptempbuf[t] = AlignUp(sndmix.punalignedtempbuf[t], 8, 4);
  }
  for (int c = 0; c < Outputs(); ++c) {
    sndmix.punalignedmixbuf[c] = AllocZ(kMixBufBytes);
    if (sndmix.punalignedmixbuf[c]) sndmix.pmixbuf[c] = AlignUp(sndmix.punalignedmixbuf[c], 0, 4);
  }
  const std::size_t voices = sndmix.mc.inputchannels;
  const std::size_t voiceBytes = sizeof(SNDMIXVOICE) * voices;
  // One block holds the voices and, behind them, two gain arrays for each voice, so freeing smv
  // frees them all. With three buses, voice 2's previous gains start at float 12 and its current
  // gains at float 15.
  sndmix.smv = static_cast<SNDMIXVOICE*>(AllocZ(voiceBytes + 2 * sizeof(float) * buses * std::max<std::size_t>(voices, 1)));
  bool ok = sndfx.inbuf && sndmix.wetbusactive && sndmix.stoppedvoiceaccwet && gBusLists && sndmix.ptempbuf[0] &&
            sndmix.ptempbuf[1] && sndmix.smv;
  for (int c = 0; c < Outputs(); ++c) ok = ok && sndmix.pmixbuf[c];
  if (ok) {
    auto* gains = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(sndmix.smv) + voiceBytes);
    for (std::size_t v = 0; v < voices; ++v) {
      sndmix.smv[v].wetbusgainprev = gains + 2 * buses * v;
      sndmix.smv[v].wetbusgain = gains + 2 * buses * v + buses;
    }
  }
  SNDSYS_leavecritical();
  // Set even when an allocation failed, because MIX_destroy does nothing while it is false and the
  // partial allocations would stay.
  gCreated = true;
  if (!ok) {
    MIX_destroy();
    return SNDERR_GENERAL;
  }
  MIXI_initunpack16();
  MIXI_initunpackxa();
  MIXI_initunpackmt();
  MIX_reset();
  for (int c = 0; c < Outputs(); ++c) {
    // These output units are part of sndmix itself, so they are neither allocated nor passed to
    // FreeUnit.
    SFILTER_ft24_32init(&sndmix.ft24s[c].sfn);
    sndmix.ft24s[c].sfn.priority = 0;
    sndmix.outputfilterhead[c] = &sndmix.ft24s[c].sfn;
    std::memset(sndmix.pmixbuf[c], 0, sizeof(float) * kMixBlockFrames);
  }
  return 0;
}

// Mixing goes through sndmix.mix, which is null after the clearing in MIX_create, so this must run
// before the first slice.
void MIX_reset() {
  sndmix.mix = mixc;
  sndmix.decode16 = decode16x87;
}

// Also cleans up after a failed MIX_create, which is why each array is tested before use. A second
// call returns at once.
void MIX_destroy() {
  if (!gCreated) return;
  SNDSYS_entercritical();
  // Voices go first: MIX_stop reads the gain arrays and writes to the bus levels that are freed
  // below.
  if (sndmix.smv)
    for (std::int32_t v = 0; v < sndmix.mc.inputchannels; ++v) MIX_stop(v);
  if (gBusLists)
    for (std::int32_t b = 0; b < Buses(); ++b)
      while (gBusLists[b]) MIX_restorereverb(b, gBusLists[b]);
  // Catches a bus buffer that has no instance, as when MIX_initreverb got the buffer but no memory
  // for the instance.
  if (sndfx.inbuf)
    for (std::int32_t b = 0; b < Buses(); ++b) SNDMEMI_free(sndfx.inbuf[b]);
  SNDMEMI_free(sndfx.inbuf);
  SNDMEMI_free(sndmix.wetbusactive);
  SNDMEMI_free(sndmix.stoppedvoiceaccwet);
  SNDMEMI_free(gBusLists);
  SNDMEMI_free(sndmix.smv);
  for (void* p : sndmix.punalignedtempbuf) SNDMEMI_free(p);
  for (void* p : sndmix.punalignedmixbuf) SNDMEMI_free(p);
  SNDSYS_leavecritical();
  std::memset(&sndmix, 0, sizeof sndmix);
  sndfx.inbuf = nullptr;
  gBusLists = nullptr;
  // Cleared last: MIX_stop and MIX_restorereverb return early when it is false, and the loop that
  // empties each bus list would then not end.
  gCreated = false;
}

// Builds the chain but leaves the voice silent until MIX_play. The wrapper pointers for pitch,
// low-pass and high-pass start null; those units are added when their setters are called.
std::int32_t MIX_playinit(std::int32_t voice, std::int32_t format, std::int32_t playtype, const void* psample,
                          const void* ploopstart, const void* ptsdata, std::int32_t tssize, std::int32_t numchan,
                          std::int32_t totalframes, std::int32_t sustainstart, std::int32_t sustainend,
                          std::int32_t platformver, std::int32_t requester, std::int32_t samplebytes,
                          std::int32_t loopbytes) {
  if (!ValidVoice(voice)) return SNDERR_INVALIDHANDLE;
  SNDMIXVOICE& v = sndmix.smv[voice];
  // A voice that is reused while active is stopped first, which frees its old chain and keeps its
  // last level for the fade.
  if (v.status != 0) MIX_stop(voice);
  v.filterhead = v.pups = v.ptss = v.prss = v.plps = v.phps = nullptr;
  v.unpackgetframe = nullptr;
  v.lastmixed = 0.0f;
  const std::int32_t codec = MIXI_codecindex(format);
  const std::int32_t variant = MIXI_playvariant(playtype, sustainend);
  UNPACKINITFN init = codec >= 0 ? sndmix.filterunpackinit[codec][variant] : nullptr;
  // A voice without an unpacker would have nothing to pull: refused.
  if (!init) return SNDERR_NOTSUPPORTED;
  SFILTERNODE* ups = NewUnit(sndmix.filterunpacksize[codec][variant], kPriUnpacker);
  if (!ups) return SNDERR_NOFREESLOT;
  ups->restorefn = nullptr;
  // Must be set before init runs: the KZLayer3 unpackers, for example, use it to tell the right
  // voice of a pair from the left and to decide who creates the shared decoder.
  ups->requester = static_cast<std::uint8_t>(requester);
  UNPACKINITPARAMS params{psample,     ploopstart, numchan, totalframes, sustainstart, sustainend, 1, voice,
                          0,           platformver, nullptr, samplebytes, loopbytes};
  init(ups, &params);
  // Stays null if init sets no position function, and MIX_getframe then answers -1.
  v.unpackgetframe = params.unpackgetframe;
  v.pups = ups;
  SFILTER_add(&v.filterhead, ups);
  const auto* sd = static_cast<const std::uint8_t*>(ptsdata);
  // Optional: if the data fails the check or memory runs out, the voice plays without time
  // stretching and MIX_settimemult has no effect on it.
  if (sd && SFILTER_timestretchcheck(sd, tssize)) {
    SFILTERNODE* ts = NewUnit(sizeof(TIMESTRETCHSTATE), kPriStretch);
    if (ts) {
      ts->requester = static_cast<std::uint8_t>(requester);
      SFILTER_timestretchinit(ts, sd, tssize, playtype == 0 ? voice : -1);
      v.ptss = ts;
      SFILTER_add(&v.filterhead, ts);
    }
  }
  v.status = 1;
  return 0;
}

// Only a voice prepared by MIX_playinit can start. Previous gains are set equal to the current
// ones, so it begins at its set level instead of ramping up from an older one.
void MIX_play(std::int32_t voice) {
  if (!ValidVoice(voice) || sndmix.smv[voice].status != 1) return;
  SNDMIXVOICE& v = sndmix.smv[voice];
  v.lastmixed = 0.0f;
  v.gainchanged = 0;
  for (int c = 0; c < kMixMaxOutputs; ++c) v.drybusgainprev[c] = v.drybusgain[c];
  for (int b = 0; b < Buses(); ++b) v.wetbusgainprev[b] = v.wetbusgain[b];
  v.status = 2;
}

void MIX_stop(std::int32_t voice) {
  if (!ValidVoice(voice)) return;
  SNDMIXVOICE& v = sndmix.smv[voice];
  if (v.status == 0) return;
  // Keeps the voice's last sample, scaled by its gain, so the next slice can fade it out instead
  // of cutting off with a click. A last sample of 1000 at gain 0.5 leaves 500, and the fade begins
  // at about 470.6. The sums add up because several voices may stop between slices. Previous gains
  // are used since the current ones may be targets not yet heard.
  for (int b = 0; b < Buses(); ++b) sndmix.stoppedvoiceaccwet[b] += v.lastmixed * v.wetbusgainprev[b];
  for (int c = 0; c < Outputs(); ++c) sndmix.stoppedvoiceaccdry[c] += v.lastmixed * v.drybusgainprev[c];
  for (SFILTERNODE* n = v.filterhead; n;) {
    // Read before the unit is freed.
    SFILTERNODE* next = n->pfnnext;
    FreeUnit(n);
    n = next;
  }
  v.filterhead = v.pups = v.ptss = v.prss = v.plps = v.phps = nullptr;
  v.unpackgetframe = nullptr;
  v.lastmixed = 0.0f;
  v.status = 0;
}

// Only stores the target; the next slice does the ramp. Also allowed on an idle voice, where
// MIX_play takes the value as the starting gain.
void SNDMIX_setdrygain(std::int32_t voice, std::int32_t channel, float gain) {
  if (!ValidVoice(voice) || channel < 0 || channel >= kMixMaxOutputs) return;
  sndmix.smv[voice].drybusgain[channel] = gain;
  sndmix.smv[voice].gainchanged = 1;
}

// Accepted whether or not the bus has an effect; inactive buses are passed over when mixing.
void SNDMIX_setwetgain(std::int32_t voice, std::int32_t bus, float gain) {
  if (!ValidVoice(voice) || bus < 0 || bus >= Buses()) return;
  sndmix.smv[voice].wetbusgain[bus] = gain;
  sndmix.smv[voice].gainchanged = 1;
}

void MIX_audioslice(void* poutput[], std::int32_t frames) {
  if (!gCreated) return;
  // The mix and temporary buffers are used for at most one block, so a longer request is cut and a
  // negative one becomes zero.
  frames = std::clamp<std::int32_t>(frames, 0, kMixBlockFrames);
  for (std::int32_t b = 0; b < Buses(); ++b) {
    if (sndmix.wetbusactive[b] && sndfx.inbuf[b] && sndmix.stoppedvoiceaccwet[b] != 0.0f)
      MIXI_interpolateto0(&sndmix.stoppedvoiceaccwet[b], sndfx.inbuf[b]);
    else if (!sndmix.wetbusactive[b])
      sndmix.stoppedvoiceaccwet[b] = 0.0f;  // no bus to fade into: no click kept for a later one
  }
  for (std::int32_t c = 0; c < Outputs(); ++c) {
    // Cleared before the fade is added, because everything after this point adds to the buffer.
    std::memset(sndmix.pmixbuf[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
    if (sndmix.stoppedvoiceaccdry[c] != 0.0f) MIXI_interpolateto0(&sndmix.stoppedvoiceaccdry[c], sndmix.pmixbuf[c]);
  }
  float* out = sndmix.ptempbuf[1];
  for (std::int32_t voice = 0; voice < sndmix.mc.inputchannels; ++voice) {
    SNDMIXVOICE& v = sndmix.smv[voice];
    if (v.status != 2 || !v.filterhead) continue;
    std::int32_t ramped = 0;
    if (v.gainchanged) {
      // With 128 frames the ramp takes the first 16, and the remaining 112 are pulled below and
      // mixed at offset 16. A block shorter than the ramp takes the new gain at once.
      ramped = frames >= kMixRampFrames ? SNDMIXI_volramp(v) : 0;
      v.gainchanged = 0;
    }
    const std::int32_t n = frames - ramped;
    if (n == 0) continue;
    const std::int32_t r = v.filterhead->filterfn(v.filterhead, n, sndmix.ptempbuf[0], out, 0);
    // A negative result means the sample is over. The voice is stopped before the callback runs,
    // so the callback finds it idle. Its fade is heard in the next slice, as this slice's fades
    // are already mixed.
    if (r < 0) {
      MIX_stop(voice);
      if (sndmix.mc.chanovercallback) sndmix.mc.chanovercallback(voice);
      continue;
    }
    // No samples this time, but the voice stays active and is pulled again next block.
    if (r == 0) continue;
    const std::int32_t k = std::min(r, n);
    // Needs k to be at least 1, which the test for zero above ensures. MIX_stop uses this value
    // for its fade.
    v.lastmixed = out[k - 1];
    for (std::int32_t c = 0; c < Outputs(); ++c)
      if (v.drybusgain[c] != 0.0f) sndmix.mix(out, sndmix.pmixbuf[c] + ramped, v.drybusgain[c], k);
    for (std::int32_t b = 0; b < Buses(); ++b)
      if (sndmix.wetbusactive[b] && sndfx.inbuf[b] && v.wetbusgain[b] != 0.0f)
        sndmix.mix(out, sndfx.inbuf[b] + ramped, v.wetbusgain[b], k);
  }
  // Runs after all voices, when the bus inputs are complete. Null until the first effect is set
  // up.
  if (sndmix.fxadd) sndmix.fxadd(frames);
  for (std::int32_t c = 0; c < Outputs(); ++c) {
    SFILTERNODE* head = sndmix.outputfilterhead[c];
    // A channel whose output pointer is null is mixed but not converted.
    if (poutput[c]) head->filterfn(head, frames, sndmix.pmixbuf[c], static_cast<float*>(poutput[c]), 0);
  }
}

void MIX_setpitch(std::int32_t voice, std::int32_t pitch) {
  if (!ValidVoice(voice) || sndmix.smv[voice].status == 0) return;
  SNDMIXVOICE& v = sndmix.smv[voice];
  // Out-of-range requests are pulled to the nearest limit, not refused.
  pitch = std::clamp<std::int32_t>(pitch, 0, 0x40000);
  // The resampler is added on the first call and stays until the voice stops; later calls only
  // retune it. If there is no memory the pitch stays as it was.
  if (!v.prss) {
    SFILTERNODE* rs = NewUnit(sizeof(RSFSTATE), kPriResampler);
    if (!rs) return;
    SFILTER_rsfinit(rs, 0, 0);
    v.prss = rs;
    SFILTER_add(&v.filterhead, rs);
  }
  SFILTER_rsfsetpitch(v.prss, static_cast<std::uint32_t>(pitch));
}

void MIX_setlowpass(std::int32_t voice, float leakage) {
  if (!ValidVoice(voice) || sndmix.smv[voice].status == 0) return;
  SNDMIXVOICE& v = sndmix.smv[voice];
  // Full leakage means no filtering, so the unit is taken out instead of being tuned wide open.
  if (leakage >= 1.0f) {
    RemoveUnit(v, v.plps);
    return;
  }
  if (!v.plps) {
    SFILTERNODE* lp = NewUnit(sizeof(LPFRCSTATE), kPriLowPass);
    if (!lp) return;
    SFILTER_createLPFRC(lp);
    // Set again after the create call, so SFILTER_add sees this priority whatever the call wrote
    // to the node.
    lp->priority = kPriLowPass;
    v.plps = lp;
    SFILTER_add(&v.filterhead, lp);
  }
  const std::int32_t rate = sndmix.mc.outputrate;
  // The shift by 7 instead of 8 halves the value: leakage 0.5 at a rate of 48000 gives 24000 << 7,
  // the same as a cutoff of 12000 with 8 fraction bits.
  const std::int32_t p[3] = {SNDI_ftoiround(leakage * static_cast<float>(rate)) << 7, rate << 8, 256};
  SFILTER_modifyLPFRC(v.plps, p);
}

void MIX_sethighpass(std::int32_t voice, std::int32_t hz) {
  if (!ValidVoice(voice) || sndmix.smv[voice].status == 0) return;
  SNDMIXVOICE& v = sndmix.smv[voice];
  // Zero or less switches the filter off and frees it; a later positive value creates a new one
  // with fresh state.
  if (hz <= 0) {
    RemoveUnit(v, v.phps);
    return;
  }
  if (!v.phps) {
    SFILTERNODE* hp = NewUnit(sizeof(HPFSTATE), kPriHighPass);
    if (!hp) return;
    SFILTER_createHPFFIR8(hp);
    hp->priority = kPriHighPass;
    v.phps = hp;
    SFILTER_add(&v.filterhead, hp);
  }
  // The limit keeps the shifted value inside a signed 32-bit integer: 0x7FFFFF << 8 is 0x7FFFFF00.
  const std::int32_t p[2] = {std::min(hz, 0x7FFFFF) << 8, sndmix.mc.outputrate << 8};
  SFILTER_modifyHPFFIR8(v.phps, p);
}

void MIX_settimemult(std::int32_t voice, std::int32_t ratio) {
  if (!ValidVoice(voice) || !sndmix.smv[voice].ptss) return;
  SFILTER_timestretchsetratio(sndmix.smv[voice].ptss, ratio);
}

// Adds a caller-defined unit to an active voice. The state must at least hold the SFILTERNODE
// header that the chain uses. The voice keeps no separate pointer to the unit; MIX_stop frees it
// with the rest of the chain, through filterrestore if given.
std::int32_t MIX_filteradd(std::int32_t voice, std::int32_t channel, SNDFILTERDEF* psfd) {
  if (!ValidVoice(voice) || sndmix.smv[voice].status == 0 || !psfd || !psfd->filter ||
      psfd->statesize < static_cast<std::int32_t>(sizeof(SFILTERNODE)))
    return SNDERR_INVALIDHANDLE;
  SFILTERNODE* n = NewUnit(psfd->statesize, 0);
  if (!n) return SNDERR_NOFREESLOT;
  if (psfd->filterinit) psfd->filterinit(n, psfd->id, channel);
  // These fields are written after filterinit, so the definition's values win over anything it put
  // there.
  n->priority = static_cast<std::uint16_t>(psfd->priority);
  n->filterfn = psfd->filter;
  n->restorefn = psfd->filterrestore;
  n->requester = 0;
  SFILTER_add(&sndmix.smv[voice].filterhead, n);
  return 0;
}

// -1 for an invalid or idle voice, and for an unpacker that reports no position.
std::int32_t MIX_getframe(std::int32_t voice) {
  if (!ValidVoice(voice)) return -1;
  const SNDMIXVOICE& v = sndmix.smv[voice];
  return v.unpackgetframe && v.pups ? v.unpackgetframe(v.pups) : -1;
}

// Uses only its arguments, so a file can be checked before MIX_create. The message is written only
// on failure.
bool MIX_fxvalidate(const void* file, std::int32_t size, std::int32_t outputchannels, char* message,
                    std::int32_t messageSize) {
  Checker ck{message, messageSize};
  if (!file) return ck.fail("no effect file");
  const auto* b = static_cast<const std::uint8_t*>(file);
  Structure s;
  if (!FindStructure(b, size, outputchannels, &s, ck)) return false;
  return CheckStructure(s, ck);
}

// Returns null for a refused file or lack of memory, leaving instances already on the bus in
// place. Nothing in the new instance points into the file, since its header is copied and its
// records are turned into units.
BUSNODE_INSTANCE* MIX_initreverb(std::int32_t rate, std::int32_t bus, const void* file, std::int32_t size) {
  if (!gCreated || bus < 0 || bus >= Buses() || !file) return nullptr;
  char message[160];
  if (!MIX_fxvalidate(file, size, Outputs(), message, sizeof message)) {
    OSReport("sound: effect file refused: %s\n", message);
    return nullptr;
  }
  Checker ck{nullptr, 0};
  Structure s;
  const auto* b = static_cast<const std::uint8_t*>(file);
  // Repeated because MIX_fxvalidate does not hand out its result; with the same arguments it
  // succeeds again.
  FindStructure(b, size, Outputs(), &s, ck);
  // All instances on a bus share one input buffer, made for the first of them.
  if (!sndfx.inbuf[bus]) {
    sndfx.inbuf[bus] = static_cast<float*>(AllocZ(sizeof(float) * kMixBlockFrames));
    if (!sndfx.inbuf[bus]) return nullptr;
  }
  auto* in = static_cast<BUSNODE_INSTANCE*>(AllocZ(sizeof(BUSNODE_INSTANCE)));
  if (!in) return nullptr;
  std::memcpy(in->headerInfo, file, F::kHeaderBytes);
  in->validstructoutputs = in->lastoutputchannels = s.k + 1;
  if (!SNDMIXI_initfx(in, s, rate, bus)) {
    FreeInstanceGraph(in);
    SNDMEMI_free(in);
    // The buffer is released only if no other instance on the bus still reads from it.
    if (!gBusLists[bus]) {
      SNDMEMI_free(sndfx.inbuf[bus]);
      sndfx.inbuf[bus] = nullptr;
    }
    return nullptr;
  }
  // Linked only once the graph is whole, because the effect pass pulls every instance it finds on
  // an active bus.
  in->ln = gBusLists[bus];
  gBusLists[bus] = in;
  sndmix.fxadd = SNDMIXI_modlapifxadd;
  sndmix.wetbusactive[bus] = 1;
  return in;
}

std::int32_t MIX_restorereverb(std::int32_t bus, BUSNODE_INSTANCE* instance) {
  if (!gCreated || bus < 0 || bus >= Buses()) return 0;
  // Follows the links themselves instead of the nodes, so removing the first instance needs no
  // special case.
  BUSNODE_INSTANCE** at = &gBusLists[bus];
  while (*at && *at != instance) at = &(*at)->ln;
  if (!*at) return 0;  // not on this bus: nothing of it is touched
  *at = instance->ln;
  FreeInstanceGraph(instance);
  SNDMEMI_free(instance);
  // Drops what was sent but not yet processed, for any instances that remain on the bus too.
  if (sndfx.inbuf[bus]) std::memset(sndfx.inbuf[bus], 0, sizeof(float) * kMixBlockFrames);
  // With the last instance gone the bus goes inactive and loses its buffer; the mixing loops test
  // for both.
  if (!gBusLists[bus]) {
    sndmix.wetbusactive[bus] = 0;
    SNDMEMI_free(sndfx.inbuf[bus]);
    sndfx.inbuf[bus] = nullptr;
  }
  return 0;
}

// Takes effect as a ramp in the next effect pass. An output that only receives a copy follows the
// level of the output it is copied from, so its own setting is not heard.
void MIX_setFxOutputLevel(std::int32_t output, BUSNODE_INSTANCE* instance, float level) {
  if (!instance || output < 0 || output >= kMixMaxOutputs) return;
  instance->outputLevelnew[output] = level;
  instance->outputLevelChanged = 1;
}

// Null for a bus without an effect. The pointer is good only until the last instance leaves the
// bus, when the buffer is freed.
float* MIX_getwetbuffer(std::int32_t bus) {
  if (!gCreated || bus < 0 || bus >= Buses()) return nullptr;
  return sndfx.inbuf[bus];
}

bool MIX_busactive(std::int32_t bus) {
  return gCreated && bus >= 0 && bus < Buses() && sndmix.wetbusactive[bus] != 0;
}
