#pragma once
// The software mixer's filter units: every unit's state begins with the
// SFILTERNODE header; units pull blocks of float samples (16-bit scale) from
// their upstream through `filterfn`. Voice chains are ordered by priority;
// effect buses are graphs joined with SFILTER_connect.
#include <cstdint>

struct SFILTERNODE;

// Process call: frames produced (> 0), 0 when nothing could be made this time,
// negative when the source has ended.
using SFILTERFN = std::int32_t (*)(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst,
                                   std::int32_t requester);
using SFILTERRESTOREFN = void (*)(SFILTERNODE* state);

struct SFILTERNODE {
  SFILTERFN filterfn;
  SFILTERRESTOREFN restorefn;
  SFILTERNODE* pfnnext;   // upstream of input 1
  SFILTERNODE* pfnnext2;  // upstream of input 2 (mixer units)
  SFILTERNODE* pfnprev1;  // downstream fed by output 1
  SFILTERNODE* pfnprev2;  // downstream fed by output 2 (splitters)
  std::uint16_t priority;
  std::uint8_t requester;
  std::uint8_t clean;
};

// Caller-defined voice units (SNDCTRL_filteradd).
struct SNDFILTERDEF {
  std::int32_t id;
  std::int32_t statesize;
  std::int32_t priority;
  void (*filterinit)(SFILTERNODE* state, std::int32_t id, std::int32_t channel);
  SFILTERFN filter;
  SFILTERRESTOREFN filterrestore;
};

// Pulls `frames` from the unit's upstream of input 1 into `psrc` (the
// upstream writes into its destination, which is this unit's source). A unit
// without an upstream keeps `psrc` as its caller filled it and answers frames.
inline std::int32_t SFILTER_pull(SFILTERNODE* unit, std::int32_t frames, float* psrc, float* pdst) {
  SFILTERNODE* up = unit->pfnnext;
  if (!up) return frames;
  return up->filterfn(up, frames, pdst, psrc, unit->requester);
}

struct SNDFIRSTATE {
  float history[8];  // history[0] is the newest past input
  float coef[5];
  float cutLow, cutHigh;  // fractions of the Nyquist frequency
};

struct AMPLFSTATE {
  SFILTERNODE sfn;
  float gain;
};
struct LPFRC {
  float accumulator, leakage, inverse;
};
struct LPFRCSTATE {
  SFILTERNODE sfn;
  LPFRC lpf;
};
struct LPFSTATE {
  SFILTERNODE sfn;
  SNDFIRSTATE fir;
};
struct HPFSTATE {
  SFILTERNODE sfn;
  SNDFIRSTATE fir;
};
struct BPFSTATE {
  SFILTERNODE sfn;
  SNDFIRSTATE fir;
};
struct RESONSTATE {
  SFILTERNODE sfn;
  std::int32_t samplerate;
  float resonfreq, bw, r, costheta, a0, xn, ynminus1, ynminus2;
};
struct ECHOSTATE {
  SFILTERNODE sfn;
  float* pdelaybuf;  // 16-byte aligned inside punaligneddelaybuf
  void* punaligneddelaybuf;
  std::int32_t sampleindex;
  std::int32_t bufsamples;
  float fblevels, fbneglevels;
};
struct MIXERSTATE {
  SFILTERNODE sfn;
  float* ptempbuf;
  std::int32_t tempbufframes;
};
struct SPLITSTATE {
  SFILTERNODE sfn;
  float* pdatabuf;
  std::int32_t sizebuf;
  std::int16_t mustempty;
  std::int16_t isempty;
};
struct SRCSTATE {
  SFILTERNODE sfn;
  const float* pdata;
};
struct FT24_32STATE {
  SFILTERNODE sfn;
};

// Chains and graphs.
void SFILTER_add(SFILTERNODE** head, SFILTERNODE* unit);
void SFILTER_remove(SFILTERNODE** head, SFILTERNODE* unit);
std::int32_t SFILTER_connect(SFILTERNODE* src, SFILTERNODE* dst, std::int32_t srcoutput, std::int32_t dstinput);

// Units: create sets the process function and clears the links; modify takes
// the unit's parameter words.
std::int32_t SFILTER_createAMPLF(SFILTERNODE* state);
void SFILTER_modifyAMPLF(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createLPFRC(SFILTERNODE* state);
void SFILTER_modifyLPFRC(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createLPFFIR8(SFILTERNODE* state);
void SFILTER_modifyLPFFIR8(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createHPFFIR8(SFILTERNODE* state);
void SFILTER_modifyHPFFIR8(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createBPFFIR8(SFILTERNODE* state);
void SFILTER_modifyBPFFIR8(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createRESON(SFILTERNODE* state);
void SFILTER_modifyRESON(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createECHO(SFILTERNODE* state);
void SFILTER_modifyECHO(SFILTERNODE* state, const std::int32_t* params);
std::int32_t SFILTER_createMIX(SFILTERNODE* state);
std::int32_t SFILTER_createSPLIT(SFILTERNODE* state);
std::int32_t SFILTER_createSOURCE(SFILTERNODE* state);
void SFILTER_initSOURCE(SFILTERNODE* state, const float* data);
std::int32_t SFILTER_ft24_32init(SFILTERNODE* state);

// Nine-tap symmetric FIR over `frames` samples in place of `io`; the design
// for type 2 low-pass, 3 high-pass, 4 band-pass.
void SNDI_fir8(SNDFIRSTATE* fir, const float* in, float* out, std::int32_t frames);
void calcFIRCoeffs(SNDFIRSTATE* fir, std::int32_t type);

// ---------------------------------------------------------------------------
// Resampler and time stretch.
struct RSFSTATE {
  SFILTERNODE sfn;
  std::uint32_t incr16_16;
  std::uint32_t acc16_16;
  void (*rsf)(std::int32_t frames, const float* input, float* output, std::int32_t* whole, std::uint32_t* fraction,
              std::uint32_t increment);
  std::int16_t firstdone;
  std::int16_t centersample;
  float history[4];
};

inline constexpr std::int32_t kStretchMaxWindow = 510;
inline constexpr std::int32_t kStaticPingPongBufSize = 1724;

struct TIMESTRETCHSTATE {
  SFILTERNODE sfn;
  const std::uint8_t* psideband;
  std::int32_t packetinstancehandle;
  float stretchratio;
  float sampleerror;
  std::int32_t windowsize;
  std::int32_t framesleft;
  std::int32_t inputsamples;
  std::int32_t outputsamples;
  std::int32_t outputstart;
  float input[kStretchMaxWindow];
  float output[2 * kStretchMaxWindow];
  float* plocalsrc;
  std::int32_t srcBufSize;
  std::int32_t staticPingPongBufSize;
  // Host bound: the action bytes end here (checked at MIX_playinit).
  const std::uint8_t* psidebandend;
};

void rsflc(std::int32_t frames, const float* input, float* output, std::int32_t* whole, std::uint32_t* fraction,
           std::uint32_t increment);
void SFILTER_rsfinit(SFILTERNODE* state, std::int32_t cpu, std::int32_t method);
void SFILTER_rsfsetpitch(SFILTERNODE* state, std::uint32_t increment);
std::int32_t SFILTER_rsf(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst, std::int32_t requester);

// Side data: byte 1 is W / 2, bytes 2-5 the input total, then one action byte
// per window. SFILTER_timestretchcheck tells whether `size` bytes of side data
// can drive a stretch (W at least 2 and an action byte for every decision).
bool SFILTER_timestretchcheck(const std::uint8_t* sidedata, std::int32_t size);
std::int32_t SFILTER_timestretchinit(SFILTERNODE* state, const std::uint8_t* sidedata, std::int32_t size,
                                     std::int32_t voice);
void SFILTER_timestretchsetratio(SFILTERNODE* state, std::int32_t ratio4_12);
std::int32_t SFILTER_timestretch(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst,
                                 std::int32_t requester);
void SFILTER_timestretchrestore(SFILTERNODE* state);
