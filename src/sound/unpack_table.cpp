// The unpacker table: for each codec, the init function and state size of its
// one-shot, looped and packet unpackers. Sizes come from the states
// themselves.
#include "sound/kzlayer3_unpack.h"
#include "sound/unpack.h"
#include "sound/vorne_unpack.h"

namespace {

// Fills the mixer's table of unpackers and provides the two indexes into it. A sound's format
// becomes a codec index and its play type a variant, and the pair selects an init function
// together with the size of the state it works on. Taking the size from the same template argument
// as the entry keeps each size tied to a named state type. The registration functions have to run
// before their codec's entries are looked up.
template <typename State>
void Register(std::int32_t codec, std::int32_t variant, UNPACKINITFN init) {
  sndmix.filterunpackinit[codec][variant] = init;
  sndmix.filterunpacksize[codec][variant] = static_cast<std::int32_t>(sizeof(State));
}

}  // namespace

// Format 10 gives index 1, for example. An unknown format gives -1, which must be caught before it
// is used as an index.
std::int32_t MIXI_codecindex(std::int32_t format) {
  switch (format) {
    case 7: return 0;   // 16-bit PCM
    case 10: return 1;  // KZXA
    case 4: return 2;   // VORNE
    case 22: return 3;  // VORNE
    case 16: return 4;  // none registered
    case 23: return 5;  // KZLayer3
    default: return -1;
  }
}

// For play type 1 a positive sustainend means a loop. Unknown play types fall back to one-shot.
std::int32_t MIXI_playvariant(std::int32_t playtype, std::int32_t sustainend) {
  if (playtype == 1) return sustainend > 0 ? kVariantLooped : kVariantOneShot;
  if (playtype == 0) return kVariantPacket;
  return kVariantOneShot;
}

void MIXI_initunpack16() {
  Register<UNPACKFSTATE>(0, kVariantOneShot, SFILTER_unpackfinit);
  Register<UNPACKLFSTATE>(0, kVariantLooped, SFILTER_unpacklfinit);
  Register<UNPACKPFSTATE>(0, kVariantPacket, SFILTER_unpackpfinit);
}

void MIXI_initunpackxa() {
  Register<UNPACKXAFSTATE>(1, kVariantOneShot, SFILTER_unpackxafinit);
  Register<UNPACKXALFSTATE>(1, kVariantLooped, SFILTER_unpackxalfinit);
  Register<UNPACKXAPFSTATE>(1, kVariantPacket, SFILTER_unpackxapfinit);
}

// VORNE (codec indexes 2 and 3).
void MIXI_initunpackmt() {
  Register<UNPACKMTFSTATE>(2, kVariantOneShot, SFILTER_unpackmtfinit);
  Register<UNPACKMTLFSTATE>(2, kVariantLooped, SFILTER_unpackmtlfinit);
  Register<UNPACKMTPFSTATE>(2, kVariantPacket, SFILTER_unpackmtpfinit);
  Register<UNPACKMTFSTATE>(3, kVariantOneShot, SFILTER_unpackmtfinit);
  Register<UNPACKMTLFSTATE>(3, kVariantLooped, SFILTER_unpackmtlfinit);
  Register<UNPACKMTPFSTATE>(3, kVariantPacket, SFILTER_unpackmtpfinit);
}

// KZLayer3 (codec index 5).
void SNDSYS_linkkzlayer3() {
  Register<UNPACKKZLAYER3STATE>(5, kVariantOneShot, SFILTER_unpackkzlayer3init);
  Register<UNPACKKZLAYER3LSTATE>(5, kVariantLooped, SFILTER_unpackkzlayer3linit);
  Register<UNPACKKZLAYER3PSTATE>(5, kVariantPacket, SFILTER_unpackkzlayer3pinit);
}
