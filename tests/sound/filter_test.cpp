// Filter units: links, the output stage, FIR design, resonator, echo, mixer
// unit and splitter.
#include "mixer_fixture.h"

namespace {
using namespace mixer_test;

using Units = HeapFixture;

// State must begin with its SFILTERNODE, because the block is sized for the whole state but
// handled through a node pointer. The create function runs last, so what it sets up survives the
// clearing.
template <typename State>
SFILTERNODE* Make(std::int32_t (*create)(SFILTERNODE*)) {
  auto* n = static_cast<SFILTERNODE*>(SNDMEMI_allocz(sizeof(State)));
  std::memset(static_cast<void*>(n), 0, sizeof(State));  // owners allocate units zeroed
  create(n);
  return n;
}

// The restore hook runs before the block is freed, since it works on the node's state. Units
// without one have a null restorefn.
void Free(SFILTERNODE* n) {
  if (n->restorefn) n->restorefn(n);
  SNDMEMI_free(n);
}

TEST_F(Units, ChainsKeepPriorityOrderAndEqualPrioritiesGoInFront) {
  SFILTERNODE a{}, b{}, c{}, d{};
  a.priority = 40;
  b.priority = 160;
  c.priority = 160;
  d.priority = 240;
  SFILTERNODE* head = nullptr;
  SFILTER_add(&head, &d);
  SFILTER_add(&head, &b);
  SFILTER_add(&head, &a);
  SFILTER_add(&head, &c);  // equal to b: in front of it
  std::vector<SFILTERNODE*> order;
  for (SFILTERNODE* n = head; n; n = n->pfnnext) order.push_back(n);
  EXPECT_EQ(order, (std::vector<SFILTERNODE*>{&a, &c, &b, &d}));
  EXPECT_EQ(b.pfnprev1, &c);
  EXPECT_EQ(c.pfnprev1, &a);
  // Taking out the head has to move `head` on to c and clear c's back link, or the chain would
  // still lead to a.
  SFILTER_remove(&head, &a);
  EXPECT_EQ(head, &c);
  EXPECT_EQ(c.pfnprev1, nullptr);
  SFILTER_remove(&head, &a);  // not in the chain: nothing happens
  SFILTER_remove(&head, &d);
  EXPECT_EQ(b.pfnnext, nullptr);
}

// The fourth argument numbers the destination's input, counted from 1, so 0 is refused. The third
// numbers the source's output: linking t through output 2 puts its consumer in pfnprev2.
TEST_F(Units, ConnectRefusesTakenInputsAndBadNumbers) {
  SFILTERNODE s{}, t{}, m{};
  EXPECT_EQ(SFILTER_connect(&s, &m, 1, 1), 0);
  EXPECT_EQ(m.requester, 1);
  EXPECT_EQ(SFILTER_connect(&t, &m, 1, 1), -1);  // input 1 taken
  EXPECT_EQ(SFILTER_connect(&t, &m, 2, 2), 0);
  EXPECT_EQ(m.requester, 2);
  EXPECT_EQ(t.pfnprev2, &m);
  EXPECT_EQ(SFILTER_connect(&t, &m, 3, 1), -1);
  EXPECT_EQ(SFILTER_connect(&t, &s, 1, 0), -1);
}

TEST_F(Units, OutputStageTruncatesAndClamps) {
  FT24_32STATE stage{};
  SFILTER_ft24_32init(&stage.sfn);
  const float in[] = {40000.7f, -0.9f, -50000.0f, 12.9f, -12.9f, 32767.0f, -32767.5f};
  // The fraction is dropped toward zero, so -0.9 gives 0 and -12.9 gives -12. The limits are
  // symmetric: -50000 stops at -32767, not -32768.
  const std::int32_t want[] = {32767, 0, -32767, 12, -12, 32767, -32767};
  std::int32_t out[7] = {};
  // The stage writes 32-bit integers through its float output pointer, hence the cast of `out`.
  EXPECT_EQ(stage.sfn.filterfn(&stage.sfn, 7, const_cast<float*>(in), reinterpret_cast<float*>(out), 0), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

// The FIR gain at a frequency (fraction of Nyquist).
float FirGain(const SNDFIRSTATE& f, float nyquistFraction) {
  // Radians per sample: a fraction of 1 is pi, the Nyquist frequency.
  const float w = 3.14159265f * nyquistFraction;
  // Symmetric about tap 4.
  float g = f.coef[4];
  // Taps k and 8 - k are equal, so each pair adds 2 * coef * cos(w * distance from the centre).
  // Five stored coefficients thus describe nine taps. At Nyquist the cosines alternate in sign: -1
  // for k = 3, +1 for k = 2.
  for (int k = 0; k < 4; ++k) g += 2.0f * f.coef[k] * std::cos(w * static_cast<float>(4 - k));
  return std::fabs(g);
}

TEST_F(Units, FirDesignsPassTheirBandAtUnity) {
  LPFSTATE lp{};
  SFILTER_createLPFFIR8(&lp.sfn);
  // Cutoff and sample rate carry eight fraction bits. Nyquist is 16000 Hz here, so 4000 Hz becomes
  // a cutHigh of 0.25.
  const std::int32_t lpp[2] = {4000 << 8, 32000 << 8};
  SFILTER_modifyLPFFIR8(&lp.sfn, lpp);
  EXPECT_NEAR(lp.fir.cutHigh, 0.25f, 1e-6f);
  EXPECT_NEAR(FirGain(lp.fir, 0.0f), 1.0f, 1e-4f);
  EXPECT_LT(FirGain(lp.fir, 0.9f), 0.1f);

  HPFSTATE hp{};
  SFILTER_createHPFFIR8(&hp.sfn);
  const std::int32_t hpp[2] = {4000 << 8, 32000 << 8};
  SFILTER_modifyHPFFIR8(&hp.sfn, hpp);
  // A high-pass has its unity point at Nyquist, where the low-pass above has it at 0 Hz.
  EXPECT_NEAR(FirGain(hp.fir, 1.0f), 1.0f, 1e-4f);
  EXPECT_LT(FirGain(hp.fir, 0.0f), 0.2f);  // nine taps leave a little below the cut

  // A high-pass asked above 0.8 of Nyquist is designed at 0.8.
  HPFSTATE high{}, at8{};
  SFILTER_createHPFFIR8(&high.sfn);
  SFILTER_createHPFFIR8(&at8.sfn);
  // 15000 / 16000 is 0.9375, above the limit, while 12800 / 16000 is exactly 0.8. Both must end
  // with the same coefficients.
  const std::int32_t above[2] = {15000 << 8, 32000 << 8};
  const std::int32_t eight[2] = {12800 << 8, 32000 << 8};
  SFILTER_modifyHPFFIR8(&high.sfn, above);
  SFILTER_modifyHPFFIR8(&at8.sfn, eight);
  EXPECT_FLOAT_EQ(high.fir.cutLow, 0.8f);
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(high.fir.coef[k], at8.fir.coef[k]);

  BPFSTATE bp{};
  SFILTER_createBPFFIR8(&bp.sfn);
  // Lower edge, upper edge, then rate. The lower edge asks for 14000 / 16000 = 0.875 and is held
  // to 0.8 as well.
  const std::int32_t bpp[3] = {14000 << 8, 15500 << 8, 32000 << 8};
  SFILTER_modifyBPFFIR8(&bp.sfn, bpp);
  EXPECT_FLOAT_EQ(bp.fir.cutLow, 0.8f);
}

TEST_F(Units, FirRunsOnTheUpstreamsFrameCountAndKeepsHistoryAcrossBlocks) {
  Feed feed(Ramp(64));
  LPFSTATE whole{}, split{};
  SFILTER_createLPFFIR8(&whole.sfn);
  SFILTER_createLPFFIR8(&split.sfn);
  const std::int32_t p[2] = {6000 << 8, 32000 << 8};
  SFILTER_modifyLPFFIR8(&whole.sfn, p);
  SFILTER_modifyLPFFIR8(&split.sfn, p);
  whole.sfn.pfnnext = &feed.sfn;
  const std::vector<float> once = Pull(&whole.sfn, 64);
  // The first feed has already been read, so the split run needs its own copy of the same ramp.
  Feed again(Ramp(64));
  split.sfn.pfnnext = &again.sfn;
  // The cut falls at sample 20. With nine taps, outputs 20 to 27 still depend on inputs from the
  // first block, so a filter that lost its history between calls would differ there.
  std::vector<float> parts = Pull(&split.sfn, 20);
  const std::vector<float> rest = Pull(&split.sfn, 44);
  parts.insert(parts.end(), rest.begin(), rest.end());
  for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(parts[i], once[i]) << i;

  // The high-pass works on what its upstream produced.
  Feed short3(Ramp(8));
  short3.answer = 3;
  HPFSTATE hp{};
  SFILTER_createHPFFIR8(&hp.sfn);
  const std::int32_t hpp[2] = {1000 << 8, 32000 << 8};
  SFILTER_modifyHPFFIR8(&hp.sfn, hpp);
  hp.sfn.pfnnext = &short3.sfn;
  std::int32_t r = 0;
  Pull(&hp.sfn, 8, &r);
  EXPECT_EQ(r, 3);
}

TEST_F(Units, ResonatorPassesItsInputWhereItCannotResonate) {
  const struct {
    // At a 32000 Hz rate the first two centres lie at and above Nyquist and the third is 0. The
    // last two have a usable centre but too wide a bandwidth.
    std::int32_t centre, bandwidth;
  } passes[] = {{16000, 100}, {17000, 100}, {0, 100}, {1000, 20372}, {1000, 30000}};
  for (const auto& c : passes) {
    RESONSTATE r{};
    SFILTER_createRESON(&r.sfn);
    const std::int32_t p[4] = {c.centre << 8, 32000 << 8, c.bandwidth << 8, 256};
    SFILTER_modifyRESON(&r.sfn, p);
    Feed feed(Ramp(32, -7.0f));
    r.sfn.pfnnext = &feed.sfn;
    const std::vector<float> out = Pull(&r.sfn, 32);
    // The comparison is exact, so even a slight filtering or scaling of the ramp would show.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], -7.0f + static_cast<float>(i)) << c.centre << " " << c.bandwidth;
  }
  // Tuned inside the band it rings at its centre.
  RESONSTATE r{};
  SFILTER_createRESON(&r.sfn);
  const std::int32_t p[4] = {1000 << 8, 32000 << 8, 50 << 8, 256};
  SFILTER_modifyRESON(&r.sfn, p);
  std::vector<float> impulse(960, 0.0f);
  impulse[0] = 10000.0f;
  Feed feed(impulse);
  r.sfn.pfnnext = &feed.sfn;
  const std::vector<float> out = Pull(&r.sfn, 960);
  // A sine changes sign twice a cycle. 960 samples at 32 kHz are 30 ms, or 30 cycles of 1 kHz,
  // which makes 60 crossings; the margin of 2 allows for the phase at both ends.
  int crossings = 0;
  for (int i = 1; i < 960; ++i)
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
  EXPECT_NEAR(crossings, 60, 2);  // 1 kHz over 30 ms
}

TEST_F(Units, EchoLinesAreWholeSixteensOfAPrime) {
  const struct {
    // Each length is 16 times a prime: 193, 3, 37 or 97. Delays 0 and 15 share the 48-sample line,
    // while 16 already gives 592 samples.
    std::int32_t delay, samples;
  } cases[] = {{100, 16 * 193}, {15, 48}, {0, 48}, {16, 16 * 37}, {50, 16 * 97}};
  for (const auto& c : cases) {
    SFILTERNODE* e = Make<ECHOSTATE>(SFILTER_createECHO);
    const std::int32_t p[3] = {128, 32000 << 8, c.delay << 8};
    SFILTER_modifyECHO(e, p);
    auto* s = reinterpret_cast<ECHOSTATE*>(e);
    EXPECT_EQ(s->bufsamples, c.samples) << c.delay;
    EXPECT_EQ(s->bufsamples % 16, 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->pdelaybuf) % 16, 0u);
    // The level parameter 128 becomes a gain of 64 / 127, about 0.504.
    EXPECT_FLOAT_EQ(s->fblevels, 64.0f / 127.0f);
    Free(e);
  }
}

TEST_F(Units, EchoIsAnAllPassDelay) {
  // An impulse comes out as -g at once and (1 - g²) one line later.
  SFILTERNODE* e = Make<ECHOSTATE>(SFILTER_createECHO);
  const std::int32_t p[3] = {128, 32000 << 8, 0};  // a 48-sample line
  SFILTER_modifyECHO(e, p);
  // The gain is read back from the unit, so the expected values follow what it really uses. With g
  // about 0.504, the impulse of 1000 gives about -504 at sample 0 and 746 at sample 48, with
  // silence between.
  const float g = reinterpret_cast<ECHOSTATE*>(e)->fblevels;
  std::vector<float> impulse(100, 0.0f);
  impulse[0] = 1000.0f;
  Feed feed(impulse);
  e->pfnnext = &feed.sfn;
  const std::vector<float> out = Pull(e, 100);
  EXPECT_NEAR(out[0], -g * 1000.0f, 1e-2f);
  EXPECT_NEAR(out[48], (1.0f - g * g) * 1000.0f, 1e-2f);
  EXPECT_NEAR(out[20], 0.0f, 1e-3f);
  Free(e);
}

TEST_F(Units, SplitterFeedsTwoConsumersFromOnePull) {
  Feed feed(Sine(440, 96));
  SFILTERNODE* split = Make<SPLITSTATE>(SFILTER_createSPLIT);
  split->pfnnext = &feed.sfn;
  // The first pull of a round reads the feed and the second gets the same block again. Repeating
  // the round shows that the splitter goes back to reading after each pair.
  for (int block = 0; block < 3; ++block) {
    const std::vector<float> a = Pull(split, 96);
    const std::vector<float> b = Pull(split, 96);
    EXPECT_EQ(a, b) << block;
    EXPECT_EQ(feed.pulls, block + 1);
  }
  Free(split);
}

TEST_F(Units, MixerUnitAddsBothInputsAndPassesAnEnd) {
  Feed one(Ramp(8, 1.0f)), two(Ramp(8, 100.0f));
  SFILTERNODE* mix = Make<MIXERSTATE>(SFILTER_createMIX);
  // Both sources use their output 1; the last argument puts them on different mixer inputs.
  ASSERT_EQ(SFILTER_connect(&one.sfn, mix, 1, 1), 0);
  ASSERT_EQ(SFILTER_connect(&two.sfn, mix, 1, 2), 0);
  const std::vector<float> out = Pull(mix, 8);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], 101.0f + 2.0f * static_cast<float>(i));
  // Only the second input ends, and that alone must end the mixer.
  two.answer = -1;
  std::int32_t r = 0;
  Pull(mix, 8, &r);
  EXPECT_EQ(r, -1);
  Free(mix);
}

TEST_F(Units, UnitsPassZeroAndNegativeAnswersUnchanged) {
  for (std::int32_t answer : {0, -1}) {
    Feed feed;
    feed.answer = answer;
    // No modify function is called, so the units answer from the state their create functions
    // leave.
    std::vector<SFILTERNODE*> units = {Make<AMPLFSTATE>(SFILTER_createAMPLF), Make<LPFRCSTATE>(SFILTER_createLPFRC),
                                       Make<LPFSTATE>(SFILTER_createLPFFIR8), Make<RESONSTATE>(SFILTER_createRESON),
                                       Make<ECHOSTATE>(SFILTER_createECHO), Make<SPLITSTATE>(SFILTER_createSPLIT)};
    for (SFILTERNODE* u : units) {
      u->pfnnext = &feed.sfn;
      // 99 is neither expected answer, so a result that was never stored fails the test.
      std::int32_t r = 99;
      Pull(u, 16, &r);
      EXPECT_EQ(r, answer);
      Free(u);
    }
  }
}

}  // namespace
