/*
 * Streams chunked data from files or memory through a ring buffer to several readers, the taps.
 * Queued requests are processed in order: bytes are read at dataend, parsechunks routes each
 * complete chunk to a tap through the filters and advances datatail, and readers take chunks with
 * STREAM_get and give them back with STREAM_release. Released space is reclaimed from datastart.
 * The steps return an Action that Drive runs until the stream is idle, is out of room or waits for
 * a file callback. Stream state is changed under the stream's mutex, by callers and callbacks
 * alike.
 */
#include "platform/sarncore/stream.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "console/os.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/print.h"
#include "platform/sarncore/synctask.h"

namespace {

using u8 = unsigned char;
using u32 = std::uint32_t;

// A request goes from queued to reading to read, and back to free once its data is consumed. A
// request that is being read or has been read can become cancelled instead; a queued one is freed
// directly.
constexpr int kReqFree = 0;
constexpr int kReqQueued = 1;
constexpr int kReqReading = 2;
constexpr int kReqRead = 3;
constexpr int kReqCancelled = 4;

constexpr int kKindFile = 0;
constexpr int kKindMemory = 1;

constexpr int kDestroyClosePriority = 100;

// The module's request counter: ids are (counter << 8) | slot.
std::atomic<unsigned> gRequestCounter{0};

// Chunks are little-endian; read and written byte by byte.
u32 Rd32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}
void Wr32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}
u32 TypeAt(const u8* c) { return Rd32(c); }
// The second header word holds the size in its low 24 bits and the tap number in the top 8. In the
// ring, 0x02000040 is a 64-byte chunk for tap 2. A tap number of 0 marks a chunk that a reader
// holds or that is free.
u32 SizeAt(const u8* c) { return Rd32(c + 4) & 0xFFFFFFu; }
int TapAt(const u8* c) { return static_cast<int>(Rd32(c + 4) >> 24); }
// SizeAt masks off the tap number, so the rewritten word keeps the size that walks through the
// ring depend on.
void MarkFree(u8* c) {
  Wr32(c, STREAM_CHUNK_FREE);
  Wr32(c + 4, SizeAt(c));
}

std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }
u8* Up32(u8* p) { return reinterpret_cast<u8*>(AlignUp(reinterpret_cast<std::uintptr_t>(p), 32)); }
u8* Down32(u8* p) { return reinterpret_cast<u8*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{31}); }

STREAMHEADERtag* Valid(STREAMHANDLE h) {
  if (!h || !h->stream || h->stream->id != STREAM_ID) return nullptr;
  return h->stream;
}

// Keeps the stream's mutex for the length of a scope, so the early returns in the functions below
// cannot leave it locked.
struct Locked {
  explicit Locked(STREAMHEADERtag* stream) : s(stream) { s->mutex.Lock(); }
  ~Locked() { s->mutex.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  STREAMHEADERtag* s;
};

// What the stream does next; the steps of memory sources run in a loop
// instead of calling each other.
enum class Next { None, Restart, StartNext };
struct Action {
  Next next;
  int priority;
};

int StartPriority(const STREAMHEADERtag* s) { return s->greedystate ? s->priorityhigh : s->prioritylow; }

// ---------------------------------------------------------------------------
// Ring positions. Parsed data lies from datastart to datatail; after a wrap
// it runs from datastart to the wrap marker and on from bufferstart.

std::ptrdiff_t Ord(const STREAMHEADERtag* s, const u8* p) {
  // After a wrap, a low address comes later in ring order. With bufferstart at offset 0, datastart
  // at 600 and the marker at 992, offset 64 has the order (992 + 8 - 600) + 64 = 464. The 8 added
  // are the marker's own header.
  if (s->wrapmarker && p < s->datastart) return (s->wrapmarker + 8 - s->datastart) + (p - s->bufferstart);
  return p - s->datastart;
}

// Whether p lies in [datastart, end) in ring order (end = dataend or datatail).
bool InLive(const STREAMHEADERtag* s, const u8* p, const u8* end) {
  if (s->wrapmarker) return (p >= s->datastart && p < s->wrapmarker + 8) || (p >= s->bufferstart && p < end);
  return p >= s->datastart && p < end;
}

// The byte before p in ring order.
const u8* Pred(const STREAMHEADERtag* s, const u8* p) {
  // Used on the start of a request's data to ask whether the data before it is still held. At the
  // start of a wrapped ring, the byte before is the last one of the wrap marker.
  if (p == s->bufferstart && s->wrapmarker) return s->wrapmarker + 7;
  return p - 1;
}

// ---------------------------------------------------------------------------
// Requests.

int SlotOf(const STREAMHEADERtag* s, const STREAMREQUEST* r) { return static_cast<int>(r - s->request); }

// Free requests are chained through prev. An id is the counter with the slot in its low byte: the
// first counter value is 256, so slot 3 would get 259. The new counter value makes an old id for
// the same slot fail to match. Returns null when no request is free.
STREAMREQUEST* TakeRequest(STREAMHEADERtag* s) {
  STREAMREQUEST* r = s->freereq;
  if (!r) return nullptr;
  s->freereq = r->prev;
  unsigned counter = gRequestCounter.fetch_add(256u) + 256u;
  if (counter == 0) counter = gRequestCounter.fetch_add(256u) + 256u;  // ids are never below 256
  r->id = static_cast<int>(counter | static_cast<unsigned>(SlotOf(s, r)));
  r->state = kReqQueued;
  r->next = r->prev = nullptr;
  r->startpos = nullptr;
  return r;
}

void FreeRequest(STREAMHEADERtag* s, STREAMREQUEST* r) {
  r->state = kReqFree;
  // An id below 256 marks an unused slot, and Locate refuses such ids.
  r->id = SlotOf(s, r);
  r->next = nullptr;
  r->prev = s->freereq;
  s->freereq = r;
}

// Links a new request as the newest.
void LinkNewest(STREAMHEADERtag* s, STREAMREQUEST* r) {
  // next points to the older neighbour and prev to the newer one, so processing in queue order
  // follows prev from firstreq to lastreq.
  r->next = s->lastreq;
  r->prev = nullptr;
  if (s->lastreq) s->lastreq->prev = r;
  s->lastreq = r;
  if (!s->firstreq) s->firstreq = r;
  if (!s->curreq) s->curreq = r;
}

void Unlink(STREAMHEADERtag* s, STREAMREQUEST* r) {
  if (r->next) r->next->prev = r->prev;
  if (r->prev) r->prev->next = r->next;
  if (s->lastreq == r) s->lastreq = r->next;
  if (s->firstreq == r) s->firstreq = r->prev;
  // Falling back to the older neighbour keeps the place in the queue: startnextrequest sees that
  // it is no longer queued and steps on to its prev.
  if (s->curreq == r) s->curreq = r->next ? r->next : r->prev;
  r->next = r->prev = nullptr;
}

void FreeOldest(STREAMHEADERtag* s) {
  STREAMREQUEST* r = s->firstreq;
  Unlink(s, r);
  FreeRequest(s, r);
}

STREAMREQUEST* Locate(STREAMHEADERtag* s, int id) {
  if (static_cast<unsigned>(id) < 256u) return nullptr;
  const int slot = id & 0xFF;
  if (slot >= s->requests) return nullptr;
  STREAMREQUEST* r = &s->request[slot];
  return r->id == id && r->state != kReqFree ? r : nullptr;
}

// ---------------------------------------------------------------------------
// Buffer usage and the greedy state.

void RaisePendingRead(STREAMHEADERtag* s) {
  if (s->state == STREAM_RUNNING && s->fop) FILESYS_priorityop(s->fop, s->priorityhigh);
}

void SetGreedyState(STREAMHEADERtag* s, int state) {
  s->greedystate = state;
  if (state) RaisePendingRead(s);
}

void IncBufferUsage(STREAMHEADERtag* s, int n) {
  const int before = s->bufferusage;
  s->bufferusage += n;
  // The state changes when the level is crossed, not while usage stays on one side. With a level
  // of 1000, going from 900 to 1100 clears it and dropping back to 900 sets it. A state set by
  // hand therefore lasts until the next crossing.
  if (before < s->greedylevel && s->bufferusage >= s->greedylevel) s->greedystate = 0;
}

void DecBufferUsage(STREAMHEADERtag* s, int n) {
  const int before = s->bufferusage;
  s->bufferusage -= n;
  if (before >= s->greedylevel && s->bufferusage < s->greedylevel) SetGreedyState(s, 1);
}

// ---------------------------------------------------------------------------
// Taps.

// Hands out the tap's next chunk and finds the one after it.
u8* TakeChunk(STREAMHEADERtag* s, TAPSTRUCTtag* tap) {
  // Writing the size back without a tap number marks the chunk as handed out, which ReleaseChunk
  // demands later. Chunks of other taps may lie in between, so the search for the next one walks
  // the headers up to datatail.
  if (tap->gettable <= 0 || !tap->getptr) return nullptr;
  u8* c = tap->getptr;
  const u32 size = SizeAt(c);
  Wr32(c + 4, size);
  tap->gettable -= static_cast<int>(size);
  if (tap->gettable <= 0) {
    tap->gettable = 0;
    tap->getptr = nullptr;
    return c;
  }
  u8* p = c + size;
  // A chunk takes at least 8 bytes, so the ring cannot hold more headers than this length divided
  // by 8. The limit ends the walk if the headers do not lead to datatail.
  const std::ptrdiff_t limit = s->bufferend - s->actualbufferstart;
  for (std::ptrdiff_t steps = 0;; ++steps) {
    if (p == s->datatail || steps > limit / 8) {
      // Nothing more for this tap after all: the counters disagree.
      tap->gettable = 0;
      tap->getptr = nullptr;
      break;
    }
    const u32 type = TypeAt(p);
    if (type == STREAM_CHUNK_WRAP) {
      p = s->bufferstart;
      continue;
    }
    if (type != STREAM_CHUNK_FREE && TapAt(p) == tap->tapnum) {
      tap->getptr = p;
      break;
    }
    p += SizeAt(p);
  }
  return c;
}

// Gives a handed-out chunk's space back; false when the pointer is not one.
bool ReleaseChunk(STREAMHEADERtag* s, u8* c) {
  // Checks the range before reading the header, then that the chunk lies in live data and is
  // handed out. Releasing the same chunk twice fails, as it is already free. Chunks may come back
  // in any order, but restartstream reclaims from datastart, so space behind an older held chunk
  // has to wait.
  if (c < s->bufferstart || c > s->bufferend - 8) return false;
  if (!InLive(s, c, s->datatail)) return false;
  const u32 type = TypeAt(c);
  if (type == STREAM_CHUNK_FREE || type == STREAM_CHUNK_WRAP || TapAt(c) != 0) return false;
  const u32 size = SizeAt(c);
  MarkFree(c);
  DecBufferUsage(s, static_cast<int>(size));
  return true;
}

int Route(const STREAMHEADERtag* s, u32 type) {
  // Reserved types inside the ring never reach a tap.
  if (type == STREAM_CHUNK_WRAP || type == STREAM_CHUNK_FREE) return -1;
  // The first matching filter decides, so filter order matters. A negative tap number drops the
  // chunk, as does finding no match.
  for (int i = 0; i < s->filters; ++i)
    if ((type & s->filter[i].mask) == s->filter[i].value) return s->filter[i].tapnum;
  return -1;
}

// ---------------------------------------------------------------------------
// Parsing and reading.

// Parses the complete chunks between datatail and dataend; true when the
// source's end chunk was parsed.
bool parsechunks(STREAMHEADERtag* s) {
  // Goes on header by header while at least 8 bytes remain. An incomplete chunk stays between
  // datatail and dataend until the next read adds to it.
  STREAMREQUEST* r = s->curreq;
  while (s->dataend - s->datatail >= 8) {
    u8* c = s->datatail;
    u32 type = TypeAt(c);
    u32 size = Rd32(c + 4);
    // A size that cannot be a chunk (below its header, 16 MiB or more, or
    // more than the ring can hold) ends the source as its end chunk would.
    if (size < 8 || size >= STREAM_MAX_CHUNK || size > static_cast<u32>(s->capacity)) {
      type = r->endchunkid;
      size = 8;
      Wr32(c, type);
      Wr32(c + 4, size);
    }
    if (static_cast<std::ptrdiff_t>(size) > s->dataend - c) return false;  // not complete yet
    const bool isEnd = type == r->endchunkid;
    if (isEnd) {
      // The next source then starts on a 32-byte boundary.
      size = static_cast<u32>(Up32(c + size) - c);
      Wr32(c + 4, size);
    }
    const int tapnum = Route(s, type);
    const bool cancelled = r->state == kReqCancelled;
    if (tapnum < 0) {
      if (!cancelled) {
        MarkFree(c);
        s->datatail += size;
      }
    } else {
      Wr32(c + 4, size | static_cast<u32>(tapnum) << 24);
      if (!cancelled) {
        TAPSTRUCTtag* tap = &s->tap[tapnum - 1];
        // With nothing waiting, this chunk is the next to hand out. Otherwise getptr stays on the
        // older chunk, and TakeChunk finds this one when its turn comes.
        if (tap->gettable <= 0) {
          tap->gettable = 0;
          tap->getptr = c;
        }
        tap->gettable += static_cast<int>(size);
        s->datatail += size;
        IncBufferUsage(s, static_cast<int>(size));
      }
    }
    // datatail has not moved for a cancelled request, so its bytes are not given to a tap and the
    // next request writes over them.
    if (cancelled) {
      if (!isEnd) Wr32(c + 4, static_cast<u32>(AlignUp(size, 32)) | (Rd32(c + 4) & 0xFF000000u));
      return false;
    }
    if (isEnd) return true;
  }
  return false;
}

Action startnextrequest(STREAMHEADERtag* s, int priority);
Action restartstream(STREAMHEADERtag* s, int priority);
void readcallback(int id, int status, void* userdata);
void opencallback(int id, int status, void* userdata);
void closecallback(int id, int status, void* userdata);

// The open failed: the request delivered nothing and the next one is tried.
Action OpenFailed(STREAMHEADERtag* s) {
  PRINT_string(PRINT_STREAM, "STREAM: cannot open %s\n", s->fname);
  // Clearing the name makes the next request open its file again. With the name left in place, a
  // request for the same file would skip the open and read without a handle.
  s->fname[0] = '\0';
  s->fhandle = 0;
  if (s->curreq && s->curreq->state == kReqReading) s->curreq->state = kReqRead;
  return {Next::StartNext, s->priorityhigh};
}

// Accounts for n new bytes, parses them and picks the next step. A file ends with a short read, so
// one whose length is an exact multiple of the block size needs a further read of 0 bytes, unless
// its end chunk comes first. For memory, offset holds the total length. Parsing comes before the
// end test takes effect, so the last chunks still reach their taps.
Action readfinished(STREAMHEADERtag* s, int n) {
  STREAMREQUEST* r = s->curreq;
  s->foffset += n;
  s->dataend += n;
  const bool ended = r->kind == kKindFile ? n < s->readsize : s->foffset >= r->offset;
  const bool endParsed = parsechunks(s);
  if (r->state == kReqCancelled) return {Next::StartNext, s->priorityhigh};
  if (ended || endParsed) {
    r->state = kReqRead;
    return {Next::StartNext, s->priorityhigh};
  }
  return {Next::Restart, s->priorityhigh - 1};
}

Action startnextrequest(STREAMHEADERtag* s, int priority) {
  STREAMREQUEST* r = s->curreq;
  // curreq stays on the finished request while the stream is idle, and a newly queued one becomes
  // its prev. That is how work resumes after a pause.
  if (r && r->state != kReqQueued) r = r->prev;
  if (!r) {
    s->state = STREAM_IDLE;
    return {Next::None, 0};
  }
  s->curreq = r;
  r->startpos = s->datatail;
  r->state = kReqReading;
  s->dataend = s->datatail;  // an incomplete chunk of the previous source is dropped
  if (r->kind == kKindMemory) {
    s->foffset = 0;
    return {Next::Restart, priority};
  }
  s->foffset = r->offset;
  // Requests for the file that is already open reuse its handle. For another file, the old one is
  // closed first: closecallback opens the name stored here, and opencallback restarts the stream.
  if (std::strcmp(r->filename, s->fname) != 0) {
    std::strcpy(s->fname, r->filename);
    if (s->fhandle) {
      s->fop = FILESYS_close(s->fhandle, priority, s, closecallback);
      if (s->fop) return {Next::None, 0};
      s->fhandle = 0;
    }
    s->fop = FILESYS_open(s->fname, FILESYS_MODE_READ, priority, s, opencallback);
    if (!s->fop) return OpenFailed(s);
    return {Next::None, 0};
  }
  return {Next::Restart, priority};
}

// Reclaims released space, makes room and starts one read. It ends in a file operation whose
// callback carries on, in a memory copy whose result Drive carries on, or in a stop for lack of
// room. It needs the mutex held and no file operation pending.
Action restartstream(STREAMHEADERtag* s, int priority) {
  STREAMREQUEST* r = s->curreq;
  if (!r) {
    s->state = STREAM_IDLE;
    return {Next::None, 0};
  }
  s->state = STREAM_RUNNING;
  // 1. Skip consumed space.
  while (s->datastart != s->datatail) {
    // Stops at the first chunk that is not free. Passing the wrap marker also clears wrapmarker,
    // because the data is in one piece again from there.
    const u32 type = TypeAt(s->datastart);
    if (type == STREAM_CHUNK_WRAP) {
      s->datastart = s->bufferstart;
      s->wrapmarker = nullptr;
    } else if (type == STREAM_CHUNK_FREE) {
      s->datastart += SizeAt(s->datastart);
    } else {
      break;
    }
  }
  // 2. Free requests whose data has all been consumed.
  while (s->firstreq && s->firstreq->prev && s->firstreq->prev->state != kReqQueued &&
         !InLive(s, Pred(s, s->firstreq->prev->startpos), s->dataend))
    FreeOldest(s);
  // 3. Room for the next read; near the ring's end the incomplete chunk
  // moves to the start first, so chunks never straddle the end.
  const bool isFile = r->kind == kKindFile;
  std::ptrdiff_t room;
  if (s->datastart > s->dataend) {
    // 32 bytes leave space for the padding of an end chunk, which is 31 at most. One more keeps
    // the tail from meeting datastart, since equal positions mean an empty ring.
    room = s->datastart - s->dataend - 33;
  } else {
    room = s->bufferend - s->dataend - 32;
    if (room < s->readblocksize) {
      std::ptrdiff_t e = s->dataend - s->datatail;
      if (e < 0) e = 0;
      // Nothing older held: the chunk may move over its own old place.
      const bool alone = s->datastart == s->datatail;
      // The moved bytes, up to 31 bytes of alignment and a gap must fit below datastart. If they
      // do not, the stream stops and nothing has been moved yet.
      if (!alone && s->datastart - s->actualbufferstart < e + (isFile ? 33 : 1)) {
        s->state = STREAM_STOPPED;
        return {Next::None, 0};
      }
      u8* start = s->actualbufferstart;
      // For 100 incomplete bytes, 100 % 32 is 4, so the start moves up by 28. The bytes then end
      // at offset 128, where the aligned read begins.
      if (isFile && e % 32 != 0) start += 32 - e % 32;  // the next disc read lands aligned
      // Must come before the wrap marker is written, because the marker goes over the header of
      // the chunk being moved. memmove is needed since the two places may overlap when nothing
      // older is held.
      std::memmove(start, s->datatail, static_cast<std::size_t>(e));
      if (!alone) {
        Wr32(s->datatail, STREAM_CHUNK_WRAP);
        Wr32(s->datatail + 4, 8);
        s->wrapmarker = s->datatail;
      }
      // bufferstart follows the shifted chunk, so walks that meet the wrap marker continue at a
      // chunk header and not in the alignment gap.
      s->bufferstart = start;
      s->datatail = start;
      s->dataend = start + e;
      if (alone) {
        s->datastart = s->bufferstart;
        s->wrapmarker = nullptr;
        room = s->bufferend - s->dataend - 32;
      } else {
        room = s->datastart - s->dataend - 33;
      }
    }
  }
  // 4. Not enough room: wait for a release.
  if (room < s->readblocksize) {
    // In this state no file operation is pending; STREAM_release or STREAM_cancelrequest drives
    // the stream again.
    s->state = STREAM_STOPPED;
    return {Next::None, 0};
  }
  // 5. Memory: copy at once.
  if (r->kind == kKindMemory) {
    // A source larger than the room is copied in several passes. memaddr moves on here and foffset
    // in readfinished, so offset - foffset is what remains.
    std::ptrdiff_t n = r->offset - s->foffset;
    if (n > room) n = room;
    if (n < 0) n = 0;
    std::memcpy(s->dataend, r->memaddr, static_cast<std::size_t>(n));
    r->memaddr += n;
    return readfinished(s, static_cast<int>(n));
  }
  // 6. File: one block.
  s->readsize = s->readblocksize;
  s->fop = FILESYS_read(s->fhandle, s->foffset, s->dataend, s->readblocksize, priority, s, readcallback);
  if (!s->fop) {
    PRINT_string(PRINT_STREAM, "STREAM: no file operation free for a read\n");
    s->state = STREAM_STOPPED;  // a release tries again
  }
  return {Next::None, 0};
}

// Runs the steps one after another, so a long queue of memory sources does not deepen the stack.
// The caller holds the mutex.
void Drive(STREAMHEADERtag* s, Action a) {
  while (a.next != Next::None)
    a = a.next == Next::Restart ? restartstream(s, a.priority) : startnextrequest(s, a.priority);
}

void readcallback(int id, int, void* userdata) {
  auto* s = static_cast<STREAMHEADERtag*>(userdata);
  Locked lock(s);
  long long n = FILESYS_completeop64(id);
  // A failed read counts as 0 bytes, which readfinished takes as the end of the file, so the queue
  // moves on to the next request.
  if (n < 0) n = 0;
  // Cleared before Drive, which may start another operation and store its id here.
  s->fop = 0;
  Drive(s, readfinished(s, static_cast<int>(n)));
}

void opencallback(int id, int, void* userdata) {
  auto* s = static_cast<STREAMHEADERtag*>(userdata);
  Locked lock(s);
  const long long handle = FILESYS_completeop64(id);
  s->fop = 0;
  if (handle > 0) {
    s->fhandle = static_cast<int>(handle);
    Drive(s, {Next::Restart, s->priorityhigh});
  } else {
    Drive(s, OpenFailed(s));
  }
}

void closecallback(int id, int, void* userdata) {
  auto* s = static_cast<STREAMHEADERtag*>(userdata);
  Locked lock(s);
  // Collects the finished close before the next open is issued. The name to open was stored in
  // fname by startnextrequest.
  FILESYS_completeop64(id);
  s->fhandle = 0;
  s->fop = FILESYS_open(s->fname, FILESYS_MODE_READ, s->priorityhigh, s, opencallback);
  if (!s->fop) Drive(s, OpenFailed(s));
}

void CancelLocked(STREAMHEADERtag* s, STREAMREQUEST* r) {
  if (r->state == kReqQueued) {
    Unlink(s, r);
    FreeRequest(s, r);
    return;
  }
  if (r->state != kReqReading && r->state != kReqRead) return;
  // If its read is still in flight, readfinished sees this state when the data arrives, drops it
  // and starts the next request.
  r->state = kReqCancelled;
  // Its chunks: from its start (datastart for the oldest) up to where its
  // newer neighbour began, or up to datatail.
  u8* start = r->startpos;
  if (r == s->firstreq || !start || !(InLive(s, start, s->datatail) || start == s->datatail)) start = s->datastart;
  STREAMREQUEST* newer = r->prev;
  u8* end = newer && newer->state != kReqQueued ? newer->startpos : s->datatail;
  if (!end || !(InLive(s, end, s->datatail) || end == s->datatail)) end = s->datatail;
  // Turned into distances from datastart, so the comparisons below also hold when the range runs
  // across the wrap.
  const std::ptrdiff_t from = Ord(s, start);
  const std::ptrdiff_t to = Ord(s, end);
  const std::ptrdiff_t limit = (s->bufferend - s->actualbufferstart) / 8 + 2;
  for (int t = 0; t < s->taps; ++t) {
    TAPSTRUCTtag* tap = &s->tap[t];
    if (tap->gettable <= 0) continue;
    if (Ord(s, tap->getptr) < from) {
      // Chunks of this tap before the range stay; those inside go.
      u8* p = start;
      for (std::ptrdiff_t steps = 0; p != end && p != s->datatail && steps < limit; ++steps) {
        if (TypeAt(p) == STREAM_CHUNK_WRAP) {
          p = s->bufferstart;
          continue;
        }
        // Chunks a reader already holds have tap number 0 and do not match, so they stay valid
        // until released. Matching ones were not handed out yet, so their bytes leave both the
        // tap's count and the buffer usage.
        const u32 size = SizeAt(p);
        if (TypeAt(p) != STREAM_CHUNK_FREE && TapAt(p) == tap->tapnum) {
          tap->gettable -= static_cast<int>(size);
          DecBufferUsage(s, static_cast<int>(size));
          MarkFree(p);
        }
        p += size;
      }
      if (tap->gettable <= 0) {
        tap->gettable = 0;
        tap->getptr = nullptr;
      }
    } else {
      // The tap's next chunk is already inside the range, so chunks are taken and released in
      // order until the next one lies past the end.
      while (tap->gettable > 0 && Ord(s, tap->getptr) >= from && Ord(s, tap->getptr) < to) {
        u8* c = TakeChunk(s, tap);
        if (!c) break;
        ReleaseChunk(s, c);
      }
    }
  }
}

int Overhead(int requests, int filters, int taps) {
  if (requests < 0) requests = 0;
  if (filters < 0) filters = 0;
  if (taps < 0) taps = 0;
  // Counts the worst case for alignment: the block may start at any address, and the ring itself
  // begins on a 32-byte boundary. Negative counts are treated as 0.
  std::size_t n = alignof(STREAMHEADERtag) - 1 + sizeof(STREAMHEADERtag) + 32;
  n += static_cast<std::size_t>(requests) * sizeof(STREAMREQUEST);
  n += static_cast<std::size_t>(filters) * sizeof(FILTERSTRUCTtag);
  n += alignof(TAPSTRUCTtag) - 1 + static_cast<std::size_t>(taps) * sizeof(TAPSTRUCTtag);
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

int STREAM_overhead(int requests, int filters, int taps) { return Overhead(requests, filters, taps); }

// Lays out the header, requests, filters, taps and ring inside the caller's block, in that order.
// The stream allocates no memory of its own for them, so the block has to outlive it. Returns null
// when a count is out of range or the ring would be smaller than STREAM_MIN_BUFFER.
STREAMHANDLE STREAM_create(int requests, int filters, int taps, void* block, int size) {
  if (requests < 2 || requests > 256 || filters < 1 || filters > 16 || taps < 1 || taps > filters) return nullptr;
  const int overhead = Overhead(requests, filters, taps);
  if (!block || size - overhead < STREAM_MIN_BUFFER) return nullptr;
  const int c = size - overhead;

  auto* base = static_cast<u8*>(block);
  u8* at = reinterpret_cast<u8*>(AlignUp(reinterpret_cast<std::uintptr_t>(base), alignof(STREAMHEADERtag)));
  auto* s = new (at) STREAMHEADERtag();
  at += sizeof(STREAMHEADERtag);
  s->request = reinterpret_cast<STREAMREQUEST*>(at);
  s->requests = requests;
  at += static_cast<std::size_t>(requests) * sizeof(STREAMREQUEST);
  s->filter = reinterpret_cast<FILTERSTRUCTtag*>(at);
  s->filters = filters;
  at += static_cast<std::size_t>(filters) * sizeof(FILTERSTRUCTtag);
  at = reinterpret_cast<u8*>(AlignUp(reinterpret_cast<std::uintptr_t>(at), alignof(TAPSTRUCTtag)));
  s->tap = reinterpret_cast<TAPSTRUCTtag*>(at);
  s->taps = taps;
  at += static_cast<std::size_t>(taps) * sizeof(TAPSTRUCTtag);

  s->actualbufferstart = Up32(at);
  s->bufferstart = s->actualbufferstart;
  // A 32-byte aligned end keeps a padded end chunk and a wrap marker inside.
  s->bufferend = Down32(base + size);
  // The read size grows with the space for the ring: 40000 bytes give blocks of 8192.
  s->readblocksize = c <= 16383 ? 2048 : c <= 32767 ? 4096 : c <= 65535 ? 8192 : c <= 131071 ? 16384 : 32768;
  // An incomplete chunk and one more block must fit together, or a large chunk could never be
  // completed. A ring of 65536 bytes with blocks of 16384 takes chunks up to 49088 bytes.
  std::ptrdiff_t capacity = (s->bufferend - s->actualbufferstart) - 64 - s->readblocksize;
  if (capacity > static_cast<std::ptrdiff_t>(STREAM_MAX_CHUNK - 1)) capacity = STREAM_MAX_CHUNK - 1;
  s->capacity = static_cast<int>(capacity);
  s->datastart = s->datatail = s->dataend = s->bufferstart;
  s->mutex.Create();

  // Goes backwards so that slot 0 ends on top of the free chain and is used first.
  for (int i = requests - 1; i >= 0; --i) {
    STREAMREQUEST* r = new (&s->request[i]) STREAMREQUEST();
    FreeRequest(s, r);
  }
  // Mask 0 and value 0 match any type, so an unconfigured stream sends its chunks to tap 1.
  for (int i = 0; i < filters; ++i) s->filter[i] = FILTERSTRUCTtag{0, 0, 1};
  for (int i = 0; i < taps; ++i) s->tap[i] = TAPSTRUCTtag{s, i + 1, 0, nullptr};
  // The handle is the first tap. Calls for the whole stream accept the handle of any tap, since
  // each tap points back to the stream.
  return &s->tap[0];
}

void STREAM_setfilter(STREAMHANDLE handle, int filternum, std::uint32_t mask, std::uint32_t value, int tapnum) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  if (s->state != STREAM_IDLE || filternum < 1 || filternum > s->filters) return;
  // Both negative values make Route drop the chunk.
  if (!((tapnum >= 1 && tapnum <= s->taps) || tapnum == -1 || tapnum == -2)) return;
  if (filternum == s->filters && (mask != 0 || value != 0)) return;  // the last filter catches all
  s->filter[filternum - 1] = FILTERSTRUCTtag{mask, value, tapnum};
}

STREAMHANDLE STREAM_taphandle(STREAMHANDLE handle, int tapnum) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s || tapnum < 1 || tapnum > s->taps) return nullptr;
  return &s->tap[tapnum - 1];
}

void STREAM_setpriority(STREAMHANDLE handle, int low, int high) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  s->prioritylow = low;
  s->priorityhigh = high;
}

void STREAM_setgreedylevel(STREAMHANDLE handle, int level) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  s->greedylevel = level;
  const int below = s->bufferusage < level ? 1 : 0;
  if (below != s->greedystate) SetGreedyState(s, below);
}

void STREAM_setgreedystate(STREAMHANDLE handle, int state) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  SetGreedyState(s, state ? 1 : 0);
}

int STREAM_queuefile(STREAMHANDLE handle, const char* name, int offset, std::uint32_t endchunkid) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s || !name || offset < 0) return 0;
  // Tested here because the name is later copied with strcpy, which has no bound of its own.
  if (std::strlen(name) > static_cast<std::size_t>(STREAM_NAME_MAX)) {
    PRINT_string(PRINT_STREAM, "STREAM: file name too long\n");
    return 0;
  }
  Locked lock(s);
  STREAMREQUEST* r = TakeRequest(s);
  if (!r) return 0;
  r->kind = kKindFile;
  std::strcpy(r->filename, name);
  r->memaddr = nullptr;
  r->offset = offset;
  r->endchunkid = endchunkid;
  LinkNewest(s, r);
  const int id = r->id;
  // An idle stream has no callback to pick the request up, so it is started here. Otherwise the
  // request waits until the earlier ones are done.
  if (s->state == STREAM_IDLE) {
    s->state = STREAM_RUNNING;
    Drive(s, {Next::StartNext, StartPriority(s)});
  }
  return id;
}

int STREAM_queuemem(STREAMHANDLE handle, const void* address, int length, std::uint32_t endchunkid) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s || !address || length < 0) return 0;
  Locked lock(s);
  if (length == 0) {
    // Walk to the end chunk; an impossible size stops the walk before it.
    const auto* p = static_cast<const u8*>(address);
    // The total includes the end chunk: chunks of 32 and 64 bytes and an end chunk of 8 give 104.
    // The caller must supply a well-formed chain, as the walk has no length to stop it.
    long long total = 0;
    for (;;) {
      const u32 type = Rd32(p);
      const u32 size = Rd32(p + 4);
      if (size < 8 || size >= STREAM_MAX_CHUNK || size > static_cast<u32>(s->capacity)) break;
      if (total + size > 0x7FFFFFFF) break;
      total += size;
      if (type == endchunkid) break;
      p += size;
    }
    length = static_cast<int>(total);
  }
  STREAMREQUEST* r = TakeRequest(s);
  if (!r) return 0;
  r->kind = kKindMemory;
  r->filename[0] = '\0';
  r->memaddr = static_cast<const u8*>(address);
  r->offset = length;
  r->endchunkid = endchunkid;
  LinkNewest(s, r);
  const int id = r->id;
  if (s->state == STREAM_IDLE) {
    s->state = STREAM_RUNNING;
    Drive(s, {Next::StartNext, StartPriority(s)});
  }
  return id;
}

// The reader may use the chunk until it passes it to STREAM_release. Returns null when nothing is
// waiting for this tap.
STREAMCHUNKHDR* STREAM_get(STREAMHANDLE tap) {
  STREAMHEADERtag* s = Valid(tap);
  if (!s) return nullptr;
  Locked lock(s);
  return reinterpret_cast<STREAMCHUNKHDR*>(TakeChunk(s, tap));
}

void STREAM_release(STREAMHANDLE tap, STREAMCHUNKHDR* chunk) {
  STREAMHEADERtag* s = Valid(tap);
  if (!s || !chunk) return;
  Locked lock(s);
  if (!ReleaseChunk(s, reinterpret_cast<u8*>(chunk))) return;
  if (s->state == STREAM_STOPPED) Drive(s, {Next::Restart, StartPriority(s)});
}

void STREAM_cancelrequest(STREAMHANDLE handle, int requestid) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  STREAMREQUEST* r = Locate(s, requestid);
  if (!r) return;
  CancelLocked(s, r);
  // A stopped stream moves on past the cancelled request.
  if (s->state == STREAM_STOPPED) Drive(s, {Next::Restart, StartPriority(s)});
}

// Drops everything queued and buffered, and may leave one read in flight. Chunks that readers
// still hold are freed too, so the next read may overwrite them.
void STREAM_kill(STREAMHANDLE handle) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  Locked lock(s);
  // Works from the newest request back. Queued ones are unlinked, which brings the next older one
  // to lastreq; one being read turns into a cancelled one and ends the loop.
  while (s->lastreq && (s->lastreq->state == kReqQueued || s->lastreq->state == kReqReading))
    CancelLocked(s, s->lastreq);
  while (s->firstreq && s->firstreq != s->curreq) FreeOldest(s);
  // Also covers a current request that had already been read completely, so that no request of the
  // old queue counts as active.
  if (s->curreq && s->curreq->state != kReqFree) s->curreq->state = kReqCancelled;
  for (int t = 0; t < s->taps; ++t) {
    s->tap[t].gettable = 0;
    s->tap[t].getptr = nullptr;
  }
  const int before = s->bufferusage;
  s->bufferusage = 0;
  if (before >= s->greedylevel && 0 < s->greedylevel) s->greedystate = 1;
  u8* p = s->datastart;
  u8* last = nullptr;  // the chunk that ends at datatail
  const std::ptrdiff_t limit = (s->bufferend - s->actualbufferstart) / 8 + 2;
  for (std::ptrdiff_t steps = 0; p != s->datatail && steps < limit; ++steps) {
    if (TypeAt(p) == STREAM_CHUNK_WRAP) {
      p = s->bufferstart;
      continue;
    }
    MarkFree(p);
    last = p;
    p += SizeAt(p);
  }
  if (s->state == STREAM_STOPPED) {
    // Nothing is in flight; the incomplete chunk after datatail is dropped.
    s->state = STREAM_IDLE;
    if (s->datatail == s->bufferstart) {
      const bool empty = s->datastart == s->datatail;
      s->bufferstart = s->datatail = s->actualbufferstart;
      if (empty) {
        s->datastart = s->datatail;
        s->wrapmarker = nullptr;
      }
    } else if (u8* aligned = Up32(s->datatail); aligned != s->datatail) {
      // The last chunk is padded so that the next read lands on a 32-byte
      // boundary (datatail stays 32 bytes or more before the ring's end,
      // which is aligned).
      if (s->datastart == s->datatail) {
        s->datastart = s->datatail = aligned;  // nothing before it is held
      } else if (last != nullptr && last + SizeAt(last) == s->datatail) {
        // With datatail at offset 40 and a last chunk of 16 bytes, the aligned end is 64 and the
        // chunk grows to 40 bytes. Walks over the headers then still arrive exactly at datatail.
        Wr32(last + 4, SizeAt(last) + static_cast<u32>(aligned - s->datatail));
        s->datatail = aligned;
      }
    }
    s->dataend = s->datatail;
  }
}

void STREAM_destroy(STREAMHANDLE handle) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return;
  STREAM_kill(handle);
  // A read in flight finishes first. The wait sleeps rather than yields:
  // on the virtual clock the main thread's sleep is what moves the clock
  // to the read's end, which a yield would never reach.
  while (STREAM_state(handle) == STREAM_RUNNING) {
    // Runs the pending callbacks on this thread, so that a finished read can bring the stream out
    // of the running state.
    SYNCTASK_run();
    OSSleepTicks(OSMillisecondsToTicks(1));
  }
  int fhandle;
  {
    Locked lock(s);
    // From here Valid refuses the handles of this stream. The file handle is taken out under the
    // mutex and closed after the mutex is gone.
    s->id = 0;
    fhandle = s->fhandle;
    s->fhandle = 0;
    s->fname[0] = '\0';
  }
  s->mutex.Destroy();
  if (fhandle) FILESYS_closesync(fhandle, kDestroyClosePriority);
}

int STREAM_gettable(STREAMHANDLE tap) {
  STREAMHEADERtag* s = Valid(tap);
  if (!s) return 0;
  Locked lock(s);
  // A count of bytes, not chunks; headers and the padding of an end chunk are included.
  return tap->gettable;
}

int STREAM_state(STREAMHANDLE handle) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return 0;
  Locked lock(s);
  return s->state;
}

bool STREAM_isendofstream(STREAMHANDLE tap) {
  STREAMHEADERtag* s = Valid(tap);
  if (!s) return false;
  Locked lock(s);
  // Chunks that were handed out but not released do not hold this back, since TakeChunk has
  // already taken them off the count.
  return s->state == STREAM_IDLE && tap->gettable == 0;
}

int STREAM_buffersize(STREAMHANDLE handle) {
  STREAMHEADERtag* s = Valid(handle);
  if (!s) return 0;
  return static_cast<int>(s->bufferend - s->actualbufferstart);
}

}  // extern "C"
