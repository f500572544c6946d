// Music maps: the size-aware validator, registration as a project, the
// lookups into the image, the peak data rate of a track, and the loading,
// accounting and purging of sub-bank files.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "music/fennic_internal.h"

namespace Fennic {

namespace {

// Null while no project is current, so the lookups below test this before they touch g.pfstate.
FENNICFINDHEADER* Map() { return g.pfstate ? g.pfstate->map : nullptr; }

unsigned char* Image() { return reinterpret_cast<unsigned char*>(g.pfstate->map); }

// The image stores no sample count. The table runs from its offset to the end of the file, and a
// partial record at the end is dropped by the division.
std::uint32_t NumSamples(const FENNICFINDHEADER* m) {
  return (m->mapfilelen.get() - m->sampleoffsets.get()) / sizeof(FENNICFINDSAMPLE);
}

// The sub-bank records lie directly behind the track's fixed part, which is why info + 1 is the
// start of the array.
FENNICSUBBANKINFO* SubBankInfo(FENNICTRACKINFO* info, int s) {
  return reinterpret_cast<FENNICSUBBANKINFO*>(info + 1) + s;
}

// Checks of one image, reporting the first failure.
class MapCheck {
 public:
  MapCheck(const unsigned char* image, std::uint32_t len, char* message, std::uint32_t size)
      : image_(image), len_(len), message_(message), size_(size) {}

  // Formats into a local buffer first because the text goes both to the caller's buffer, which may
  // be null or of size zero, and to the debug channel. Text beyond 159 characters is cut. Callers
  // discard the false with a comma and return -1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (message_ && size_) std::snprintf(message_, size_, "%s", text);
    FENNICI_debug(kDebugSubBank, "FENNIC map refused: %s\n", text);
    return false;
  }
  // `bytes` at `offset` lie inside the image, aligned to `align`.
  bool Inside(std::uint64_t offset, std::uint64_t bytes, std::uint32_t align) const {
    // Subtracting only after offset <= len_ keeps the unsigned difference from wrapping. With len_
    // 100, 8 bytes at offset 96 fail because 8 > 4, while 0 bytes at offset 100 pass, so an empty
    // table may sit at the very end.
    return offset % align == 0 && offset <= len_ && bytes <= len_ - offset;
  }
  // Reads big-endian without a bounds test, so the range must have passed Inside first. The same
  // holds for U16 and At.
  std::uint32_t U32(std::uint64_t offset) const {
    return reinterpret_cast<const BE<std::uint32_t>*>(image_ + offset)->get();
  }
  std::uint16_t U16(std::uint64_t offset) const {
    return reinterpret_cast<const BE<std::uint16_t>*>(image_ + offset)->get();
  }
  const unsigned char* At(std::uint64_t offset) const { return image_ + offset; }

 private:
  const unsigned char* image_;
  std::uint32_t len_;
  char* message_;
  std::uint32_t size_;
};

}  // namespace

// Table entries count 4-byte words, so an entry of 0x10 means byte 64 of the image. Null for a
// negative or too large number, or without a current project.
FENNICFINDNODE* FENNICI_getnode(int n) {
  FENNICFINDHEADER* m = Map();
  if (!m || n < 0 || n >= static_cast<int>(m->numnodes.get())) return nullptr;
  return reinterpret_cast<FENNICFINDNODE*>(Image() + 4u * g.pfstate->nodeoffsets[n].get());
}

FENNICEVENT* FENNICI_getevent(unsigned id, unsigned mask) {
  FENNICFINDHEADER* m = Map();
  if (!m) return nullptr;
  // Scans from the last event down, so when several match, the one with the highest index wins.
  for (int i = m->numevents - 1; i >= 0; --i) {
    auto* e = reinterpret_cast<FENNICEVENT*>(Image() + 4u * g.pfstate->eventoffsets[i].get());
    // The id sits above the low 8 bits of w12, and only bits set in mask count. With mask 0xFF00,
    // id 0x12FF finds a stored 0x1234, since both reduce to 0x1200. A mask of 0 matches the last
    // event.
    if (((e->w12.get() >> 8) & mask) == (id & mask)) return e;
  }
  return nullptr;
}

// Null past the last track is part of the contract: FENNICI_bytesperms uses it to recognise the
// final track.
FENNICTRACKINFO* FENNICI_gettrackinfo(int i) {
  FENNICFINDHEADER* m = Map();
  if (!m || i < 0 || i >= m->numtracks) return nullptr;
  return reinterpret_cast<FENNICTRACKINFO*>(Image() + 4u * g.pfstate->trackoffsets[i].get());
}

unsigned FENNICI_sampleoffset(int node) {
  const FENNICFINDNODE* n = FENNICI_getnode(node);
  // Sample indices in nodes are 1-based, so values below 1 mean the node plays no sample. The 0
  // returned then looks the same as a real offset of 0.
  if (!n || n->index() < 1) return 0;
  return g.pfstate->sampleoffsets[n->index() - 1].offset;
}

std::uint32_t FENNICI_sampleduration(int node) {
  const FENNICFINDNODE* n = FENNICI_getnode(node);
  if (!n || n->index() < 1) return 0;
  return g.pfstate->sampleoffsets[n->index() - 1].duration;
}

int FENNICI_bytesperms(int track) {
  const FENNICTRACKINFO* info = FENNICI_gettrackinfo(track);
  if (!info) return 0;
  const std::uint32_t count = NumSamples(Map());
  const FENNICTRACKINFO* next = FENNICI_gettrackinfo(track + 1);
  const std::uint32_t first = info->startingsample;
  // A track's samples end where the next track's begin, or at the end of the table for the last
  // track. The clamp below keeps the loop inside the table.
  std::uint32_t end = next ? next->startingsample.get() : count;
  if (end > count) end = count;
  float best = 0.0f;
  // A sample's size is the distance to its successor's offset, so the last sample of the range is
  // not rated, and a track with fewer than two samples yields 0.
  for (std::uint32_t i = first; i + 1 < end; ++i) {
    const FENNICFINDSAMPLE& s = g.pfstate->sampleoffsets[i];
    // A zero duration would divide by zero below.
    if (s.duration == 0) continue;
    // For example, offsets 100 and 110 with a duration of 640 give 10 * 128 / 640 = 2.0. The
    // highest rate wins and is rounded to the nearest integer at the end.
    const float rate = static_cast<float>(g.pfstate->sampleoffsets[i + 1].offset - s.offset) * 128.0f /
                       static_cast<float>(s.duration.get());
    if (rate > best) best = rate;
  }
  // A damaged table can make any rate; the largest stands for all beyond it.
  return best + 0.5f >= 2147483520.0f ? 0x7FFFFF80 : static_cast<int>(best + 0.5f);
}

int FENNICI_bankfilename(const char* musicfile, int subbank, char* out, std::uint32_t size) {
  const std::size_t len = std::strlen(musicfile);
  if (len < 5) return FENNICERR_NOSTATUS;
  // The last four characters are replaced by the number and a new extension: "theme.mus" with
  // sub-bank 3 becomes "theme3.mus". snprintf returns the length it wanted to write, so a result
  // of size or more means the name was cut.
  const int n = std::snprintf(out, size, "%.*s%d.mus", static_cast<int>(len - 4), musicfile, subbank);
  return n < 0 || static_cast<std::uint32_t>(n) >= size ? FENNICERR_NOSTATUS : 0;
}

// Starts reading a sub-bank file and returns 0 once the read is under way, not when the bank is
// usable. FENNICI_subbankready must then be called until it stops returning FENNICERR_NOTYET.
int FENNICI_loadbankdata(FENNICTRACK* t, int s, int bytes) {
  IFennicTrack* imp = t->trackimp;
  if (!imp || s < 0 || s >= imp->GetNumSubBanks()) return FENNICERR_BAD;
  // A track loads one sub-bank at a time; loadingsubbank is -1 when none is in progress.
  if (t->loadingsubbank >= 0) return FENNICERR_NOTYET;
  if (imp->GetSubBankPtr(s)) return FENNICERR_PRESENT;
  FENNICSUBBANKSTATUS* slot = imp->GetAvailSubBankPtr();
  if (!slot) return FENNICERR_NOROOM;
  char name[512];
  if (FENNICI_bankfilename(t->musicfilename, s, name, sizeof name) < 0 || !IFennicToSarn::sarnimp)
    return FENNICERR_NOSTATUS;
  int op = FENNIC_NOFILEOP;
  char* buffer = IFennicToSarn::sarnimp->LoadFile(name, op, bytes);
  // Nothing in the slot or track has changed yet, so a failed open needs no undoing.
  if (!buffer) return FENNICERR_NOSTATUS;
  // The slot has to carry its number and buffer before FENNICI_subbankready runs, because that
  // function looks the slot up by number and rejects one without filedata.
  slot->ready = 0;
  slot->subbanknum = s;
  slot->filedata = buffer;
  t->loadingsubbank = s;
  t->loadingfile = 1;
  t->fileop = op;
  // A first poll straight away, for a read that is already complete. Its result is ignored because
  // a bank still in progress is no failure of the load.
  FENNICI_subbankready(t, s);
  return 0;
}

// Advances a load by polling through two stages: the file read, then the track's own adding of the
// bank. Each stage clears its marker when done, so a later call resumes where the last one
// stopped. For a bank already loaded with no load pending, both are skipped and it returns 0.
int FENNICI_subbankready(FENNICTRACK* t, int s) {
  IFennicTrack* imp = t->trackimp;
  if (!imp || s < 0 || s >= imp->GetNumSubBanks()) return FENNICERR_BAD;
  FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(s);
  if (!slot || !slot->filedata) return FENNICERR_BAD;
  if (t->loadingfile) {
    if (!IFennicToSarn::sarnimp->LoadFileDone(t->fileop, slot->filedata)) return FENNICERR_NOTYET;
    t->fileop = FENNIC_NOFILEOP;
    // The result is kept in the track because DetachSubBankHeader needs it, possibly several polls
    // later. Clearing loadingfile next keeps AddSubBank from running twice for one load.
    t->freeable = imp->AddSubBank(s, slot->filedata);
    t->loadingfile = 0;
  }
  if (t->loadingsubbank >= 0) {
    if (!imp->AddSubBankDone(s)) return FENNICERR_NOTYET;
    imp->DetachSubBankHeader(s, t->freeable);
    t->freeable = 0;
    // Frees the track to begin another load.
    t->loadingsubbank = -1;
  }
  slot->ready = 1;
  slot->subbanknum = s;
  return 0;
}

int FENNICI_unloadbank(FENNICTRACK* t, int s) {
  IFennicTrack* imp = t->trackimp;
  if (!imp || s < 0 || s >= imp->GetNumSubBanks()) return FENNICERR_BAD;
  FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(s);
  if (!slot) return FENNICERR_BAD;
  // The file is still being read into the slot's buffer.
  if (t->loadingsubbank == s && t->loadingfile) return FENNICERR_NOTYET;
  // Copied because the sizes in info are still needed after RemoveSubBank has given up the slot.
  const FENNICSUBBANKSTATUS copy = *slot;
  // The upper 16 bits of a sample offset are the sub-bank number: 0x00030010 lies in sub-bank 3. A
  // track whose node plays from the bank is stopped before its data goes. The getnode test matters
  // because a missing node reports offset 0, which would read as sub-bank 0.
  if (t->node >= 0 && FENNICI_getnode(t->node) && (FENNICI_sampleoffset(t->node) >> 16) == static_cast<unsigned>(s))
    FENNICI_stop(t);
  const int r = imp->RemoveSubBank(s);
  // Takes back exactly what FENNICI_loadbank added, using the sizes it stored in the slot.
  t->subbankaramuse -= copy.info.aramsize;
  t->subbankmramuse -= copy.info.mramsize;
  // The read is over but the adding was not, so the pending load is cancelled and the track can
  // load again.
  if (t->loadingsubbank == s) t->loadingsubbank = -1;
  return r;
}

int FENNICI_unloadmostneglectedsubbank(FENNICTRACK* t) {
  IFennicTrack* imp = t->trackimp;
  if (!imp) return 0;
  int victim = -1;
  std::int32_t oldest = 0x07FFFFFF;
  for (int s = 0; s < imp->GetNumSubBanks(); ++s) {
    const FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(s);
    // The smallest lastplaytime wins, and equal times keep the lower sub-bank. Negative times are
    // passed over: with 500, -1 and 200, sub-bank 2 goes. If none qualifies, the function returns
    // 0 without unloading.
    if (!slot || slot->lastplaytime < 0 || slot->lastplaytime >= oldest) continue;
    oldest = slot->lastplaytime;
    victim = s;
  }
  return victim < 0 ? 0 : FENNICI_unloadbank(t, victim);
}

// Loads a sub-bank within the track's memory limits, first dropping at most one loaded bank if the
// purge mode permits.
int FENNICI_loadbank(FENNICTRACK* t, int s) {
  IFennicTrack* imp = t->trackimp;
  if (!imp) {
    FENNICI_debug(kDebugSubBank, "( %.8s )  FENNIC_createbankimp not called yet\n", t->trackname);
    return FENNICERR_NOIMP;
  }
  FENNICTRACKINFO* info = FENNICI_gettrackinfo(t->trackID);
  if (s < 0 || s >= imp->GetNumSubBanks() || !info) {
    FENNICI_debug(kDebugSubBank, "( %.8s )  FENNIC_loadbank no subbank %d\n", t->trackname, s);
    return FENNICERR_BAD;
  }
  if (imp->GetSubBankPtr(s)) {
    FENNICI_debug(kDebugSubBank, "( %.8s )  FENNIC_loadbank already loaded subbank %d\n", t->trackname, s);
    return FENNICERR_PRESENT;
  }
  const FENNICSUBBANKINFO& sub = *SubBankInfo(info, s);
  const std::uint32_t aram = t->subbankaramuse + sub.aramsize;
  const std::uint32_t mram = t->subbankmramuse + sub.mramsize;
  // A limit of 0 means no limit. With maxaram 512, 400 in use and a bank of 200, the sum of 600 is
  // over.
  const bool over = (info->maxaram != 0 && aram > info->maxaram) || (info->maxmram != 0 && mram > info->maxmram);
  // With purge mode 0 nothing is dropped and the load goes ahead even over the limit; a lack of
  // slots then surfaces in FENNICI_loadbankdata.
  if ((over || !imp->GetAvailSubBankPtr()) && info->purgemode != 0) {
    if (info->purgemode == 2) {
      int victim = -1;
      for (int b = 0; b < imp->GetNumSubBanks(); ++b) {
        const FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(b);
        if (!slot) continue;
        const FENNICSUBBANKSTATUS* best = victim >= 0 ? imp->GetSubBankPtr(victim) : nullptr;
        const std::uint32_t p = SubBankInfo(info, b)->priority;
        const std::uint32_t bp = best ? SubBankInfo(info, victim)->priority.get() : 0;
        // Lowest priority goes first, and the earliest lastplaytime breaks ties. Priorities 3, 1,
        // 1 with times 50, 90, 70 move the victim from 0 to 1 to 2.
        if (!best || p < bp || (p == bp && slot->lastplaytime < best->lastplaytime)) victim = b;
      }
      if (victim == s) return FENNICERR_NOROOM;
      if (victim >= 0) FENNICI_unloadbank(t, victim);
    } else {
      FENNICI_unloadmostneglectedsubbank(t);
    }
  }
  // The sizes are in units of 1024 bytes, while the file call takes bytes.
  const int r = FENNICI_loadbankdata(t, s, static_cast<int>((sub.aramsize + sub.mramsize) * 1024u));
  // Memory is charged when the read starts, not when it completes, so later calls already count
  // this bank. A refused load charges nothing.
  if (r == 0) {
    t->subbankaramuse += sub.aramsize;
    t->subbankmramuse += sub.mramsize;
    if (FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(s)) slot->info = sub;
  }
  return r;
}

}  // namespace Fennic

using namespace Fennic;

// Returns 0, or -1 with the first failure in message. Each range is proved to lie inside the image
// before anything in it is read, so the order of the checks matters.
int FENNIC_validatemap(const void* map, std::uint32_t size, char* message, std::uint32_t messageSize) {
  const auto* image = static_cast<const unsigned char*>(map);
  MapCheck c(image, size, message, messageSize);
  if (!map || size < sizeof(FENNICFINDHEADER)) return c.Fail("%u bytes hold no header", size), -1;
  if (reinterpret_cast<std::uintptr_t>(map) % 4) return c.Fail("image not on a 4-byte boundary"), -1;
  const auto* h = static_cast<const FENNICFINDHEADER*>(map);
  if (std::memcmp(h->id, kMapMagic, 4) != 0) return c.Fail("bad magic"), -1;
  if (h->majorRev != kMapMajorRev || h->minorRev != kMapMinorRev)
    return c.Fail("version %u.%u, not 5.1", h->majorRev, h->minorRev), -1;
  const std::uint32_t len = h->mapfilelen;
  if (len > size || len < sizeof(FENNICFINDHEADER)) return c.Fail("mapfilelen %u against %u bytes", len, size), -1;
  // From here on, bounds are the length the header declares, not the buffer size. Bytes behind
  // mapfilelen are tolerated, but no offset may reach into them.
  MapCheck in(image, len, message, messageSize);
  if (h->projectID >= kMaxProjects) return in.Fail("project %u", h->projectID), -1;
  const std::uint32_t nodes = h->numnodes;
  // A zero-byte test is enough to show the offset is not past len, which keeps the subtraction
  // below from wrapping.
  if (!in.Inside(h->sampleoffsets, 0, 4)) return in.Fail("sample table at %u", h->sampleoffsets.get()), -1;
  const std::uint32_t samples = (len - h->sampleoffsets) / sizeof(FENNICFINDSAMPLE);
  if (!in.Inside(h->nodeoffsets, 2ull * nodes, 2)) return in.Fail("node offset table"), -1;
  for (std::uint32_t n = 0; n < nodes; ++n) {
    const std::uint64_t o = 4ull * in.U16(h->nodeoffsets + 2ull * n);
    if (!in.Inside(o, sizeof(FENNICFINDNODE), 4)) return in.Fail("node %u at %llu", n, static_cast<unsigned long long>(o)), -1;
    const auto* node = reinterpret_cast<const FENNICFINDNODE*>(in.At(o));
    // The branch count lives in the node itself, so the fixed part is checked first and the whole
    // node with its branches second.
    if (!in.Inside(o, sizeof(FENNICFINDNODE) + 4ull * node->numbranches(), 4)) return in.Fail("branches of node %u", n), -1;
    // Track numbers must fit the project state's track array, which has kMaxTracks entries.
    if (node->trackID() >= static_cast<std::uint32_t>(kMaxTracks)) return in.Fail("node %u on track %u", n, node->trackID()), -1;
    // The index is 1-based, so a value equal to samples is still valid and names the last one.
    if (node->index() >= 1 && static_cast<std::uint32_t>(node->index()) > samples)
      return in.Fail("node %u plays sample %d of %u", n, node->index() - 1, samples), -1;
    if (node->partID() >= 0 && static_cast<std::uint32_t>(node->partID()) >= nodes) return in.Fail("node %u in part %d", n, node->partID()), -1;
    // Routers are numbered from 1, and 0 passes as no router.
    if (node->routerID() > h->numrouters) return in.Fail("node %u uses router %u", n, node->routerID()), -1;
    const auto* b = reinterpret_cast<const FENNICFINDBRANCH*>(node + 1);
    for (std::uint32_t k = 0; k < node->numbranches(); ++k)
      if (b[k].dstnode != 0xFFFF && b[k].dstnode >= nodes) return in.Fail("node %u branches to %u", n, b[k].dstnode.get()), -1;
  }
  if (!in.Inside(h->eventoffsets, 2ull * h->numevents, 2)) return in.Fail("event offset table"), -1;
  for (std::uint32_t e = 0; e < h->numevents; ++e) {
    const std::uint64_t o = 4ull * in.U16(h->eventoffsets + 2ull * e);
    if (!in.Inside(o, sizeof(FENNICEVENT), 4)) return in.Fail("event %u", e), -1;
    const auto* ev = reinterpret_cast<const FENNICEVENT*>(in.At(o));
    if (!in.Inside(o, ev->size(), 4)) return in.Fail("actions of event %u", e), -1;
  }
  if (!in.Inside(h->namedvars, 1ull * sizeof(FENNICNAMEDVAR) * h->numnamedvars, 4)) return in.Fail("named variables"), -1;
  if (h->numrouters) {
    // One entry more than there are routers, because router r spans from entry r - 1 up to entry
    // r. Entries 40, 42, 45 give router 1 words 40 and 41, and router 2 words 42 to 44.
    if (!in.Inside(h->noderouters, 4ull * (h->numrouters + 1u), 4)) return in.Fail("router index table"), -1;
    for (std::uint32_t r = 1; r <= h->numrouters; ++r) {
      const auto from = static_cast<std::int32_t>(in.U32(h->noderouters + 4ull * (r - 1)));
      const auto to = static_cast<std::int32_t>(in.U32(h->noderouters + 4ull * r));
      if (from < 0 || to < from || !in.Inside(4ull * static_cast<std::uint32_t>(from), 4ull * static_cast<std::uint32_t>(to - from), 4))
        return in.Fail("router %u", r), -1;
      for (std::int32_t k = from; k < to; ++k) {
        // The destination node is the low 16 bits of the word; as with branches, 0xFFFF is
        // accepted without being a node.
        const std::uint32_t dst = in.U32(4ull * static_cast<std::uint32_t>(k)) & 0xFFFF;
        if (dst != 0xFFFF && dst >= nodes) return in.Fail("router %u leads to %u", r, dst), -1;
      }
    }
  }
  if (!in.Inside(h->trackoffsets, 4ull * h->numtracks, 4)) return in.Fail("track offset table"), -1;
  for (std::uint32_t t = 0; t < h->numtracks; ++t) {
    const std::uint64_t o = 4ull * in.U32(h->trackoffsets + 4ull * t);
    if (!in.Inside(o, sizeof(FENNICTRACKINFO), 4)) return in.Fail("track %u", t), -1;
    const auto* info = reinterpret_cast<const FENNICTRACKINFO*>(in.At(o));
    if (!in.Inside(o, sizeof(FENNICTRACKINFO) + 1ull * sizeof(FENNICSUBBANKINFO) * info->numsubbanks, 4))
      return in.Fail("sub-banks of track %u", t), -1;
    // Equality is allowed, so a track without samples may start at the end of the table.
    if (info->startingsample > samples) return in.Fail("track %u starts at sample %u", t, info->startingsample.get()), -1;
  }
  return 0;
}

// Registers a map and makes it the current project, returning its project ID or a negative error.
// The image is used in place, so it must outlive the registration. FENNIC_validatemap is what
// checks the offsets turned into pointers here.
int FENNIC_addmapfile(char* map) {
  if (!g.inited && FENNICI_init() < 0) return FENNICERR_BUSY;
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  auto* h = reinterpret_cast<FENNICFINDHEADER*>(map);
  int result = FENNICERR_MAP;
  int empty = -1;
  std::uint32_t instances = 0;  // instance bits of the project's registered maps
  bool refused = !h || h->projectID >= kMaxProjects;
  for (int i = 0; i < kMaxProjects && !refused; ++i) {
    const FENNICFINDERSTATE* s = g.pfstates[i];
    if (!s) {
      if (empty < 0) empty = i;
      continue;
    }
    if (s->map->projectID != h->projectID) continue;
    // Several instances of one project may be registered, but only with the same generateID.
    if (s->map->generateID != h->generateID) refused = true;
    instances |= s->idflags & 0xF0000000u;
  }
  // The lowest free instance number: the count of registered maps, unless a
  // map destroyed earlier left a lower number free (two projects must never
  // share one identity).
  int instance = 0;
  while (instance < kMaxProjects && (instances & (0x10000000u << instance))) ++instance;
  if (!refused && empty >= 0 && std::memcmp(h->id, kMapMagic, 4) == 0 && h->majorRev == kMapMajorRev &&
      h->minorRev == kMapMinorRev) {
    auto* s = static_cast<FENNICFINDERSTATE*>(FENNICI_memalloc(sizeof(FENNICFINDERSTATE)));
    if (s) {
      // Zeroing leaves the track pointers and event queue empty.
      std::memset(s, 0, sizeof *s);
      auto* image = reinterpret_cast<unsigned char*>(map);
      s->map = h;
      // Instance 1 of project 2 gives 0x20000000 | 0x04000000 = 0x24000000.
      s->idflags = (0x10000000u << instance) | (0x01000000u << h->projectID);
      s->nodeoffsets = reinterpret_cast<BE<std::uint16_t>*>(image + h->nodeoffsets);
      s->nodedata = image + h->nodedata;
      s->eventoffsets = reinterpret_cast<BE<std::uint16_t>*>(image + h->eventoffsets);
      s->eventdata = image + h->eventdata;
      s->namedvars = reinterpret_cast<FENNICNAMEDVAR*>(image + h->namedvars);
      s->noderouters = reinterpret_cast<BE<std::int32_t>*>(image + h->noderouters);
      s->trackoffsets = reinterpret_cast<BE<std::uint32_t>*>(image + h->trackoffsets);
      s->trackinfos = image + h->trackinfos;
      s->sampleoffsets = reinterpret_cast<FENNICFINDSAMPLE*>(image + h->sampleoffsets);
      // Zero is a valid track number, so no master track has to be -1.
      s->mastertrack = -1;
      s->taskinterval = 50;
      s->timerinterval = 10;
      g.pfstates[empty] = s;
      g.pfstate = s;
      result = h->projectID;
    }
  }
  FENNICI_unlock();
  return result;
}

// Reads neither argument: FENNICERR_BUSY if the lock cannot be had, otherwise FENNICERR_BAD.
int FENNIC_addnamfile(char*, char*) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  FENNICI_unlock();
  return FENNICERR_BAD;
}
