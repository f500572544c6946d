// The music engine's core: the lock, the project slots, track records and
// handles, the public control calls, the service passes, the master track,
// the five fades and the random generator.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "music/fennic_internal.h"
#include "platform/thread/thread_time.h"

namespace Fennic {

// Keeps the engine's shared state and guards it with one semaphore: a public control call enters
// through FENNICI_lockcall, a service pass through FENNICI_lock, and both leave through
// FENNICI_unlock. While the lock is held, g.pfstate names the project being worked on, and many
// helpers read it instead of taking a project argument, so a caller has to switch project first. A
// pass reads the clock once, lets the implementations check their state, then services each
// selected project: events, fades, timed pauses and the request for the next node. Track records
// are made by the create calls and freed by FENNIC_destroy, which also drops a project once its
// last track is gone.
FennicState g;

namespace {

// One audio frame: how long a public call waits for a pass to finish.
constexpr int kCallLockWaitMs = 3;
// The largest stream buffer a track may ask for from its map's data rate.
constexpr float kMaxStreamBufferBytes = 8.0f * 1024.0f * 1024.0f;

// The counters are bumped by threads that may not hold the lock.
void Count(std::uint32_t& counter) { std::atomic_ref<std::uint32_t>(counter).fetch_add(1, std::memory_order_relaxed); }

// The zero test is needed because __builtin_ctz is undefined for 0. Bits 0x14 give 2, the lower of
// the two set bits.
int LowestBit(std::uint32_t bits) { return bits ? __builtin_ctz(bits) : -1; }

bool HasTracks(const FENNICFINDERSTATE* s) {
  for (const FENNICTRACK* t : s->track)
    if (t) return true;
  return false;
}

// Calls fn(track) for every existing track of every project the handle
// selects, with that project current; the number of tracks visited.
template <typename Fn>
int ForEachTrack(unsigned handle, Fn fn) {
  int found = 0;
  for (int slot = 0; slot < kMaxProjects; ++slot) {
    // A refused slot leaves g.pfstate as it was; after the loop it still points at the last
    // project that matched.
    if (!FENNICI_switchproject(slot, handle)) continue;
    for (int i = 0; i < kMaxTracks; ++i) {
      // Bit i of the handle stands for track i, so a handle ending in 000005 visits tracks 0 and
      // 2.
      if (!(handle & (1u << i))) continue;
      FENNICTRACK* t = g.pfstate->track[i];
      if (!t) continue;
      // Counted before fn runs and whether or not the track has an implementation, so callers can
      // tell "no such track" from "nothing to do".
      ++found;
      fn(t);
    }
  }
  return found;
}

// A negative fadenum is what FENNICI_setfadevolumes takes as idle. fadeto has to go back to -1 as
// well, because FENNICI_volumefading looks at both fields.
void EndFade(FENNICFADESTATS& f) {
  f.fadefrom = -1;
  f.fadeto = -1;
  f.fadenum = -1;
  f.fadestart = 0;
}

// One step of a fade: the value to apply now, or -1 for none; `ended` when
// the target has been reached (then the target is the value).
int FadeValue(FENNICFADESTATS& f, bool* ended) {
  *ended = false;
  // A fade time of 0 counts as complete, which also avoids dividing by zero.
  const float t = f.fadetime ? static_cast<float>(g.milliseconds - f.fadestart) / static_cast<float>(f.fadetime) : 1.0f;
  if (t >= 1.0f) {
    *ended = true;
    return f.fadeto;
  }
  // The curves below fall from 1 to 0, so a rising fade runs through them backwards. Curve 1 at a
  // quarter of the time: 100 to 20 gives c = 0.75 and 80 * 0.75 + 20 = 80; 0 to 100 gives tp =
  // 0.75, c = 0.25 and the value 25.
  const float tp = f.fadeto >= f.fadefrom ? 1.0f - t : t;
  float c;
  switch (f.fadenum & 0x7F) {
    case 1: c = 1.0f - tp; break;
    case 2: c = 1.0f - tp * tp; break;
    // This curve exceeds 1 while tp is below 0.04 and is infinite at 0. The range test below turns
    // those steps into -1, so the level stays where it is for that part of the fade.
    case 3: c = 1.0f / (25.0f * tp); break;
    // An unknown curve makes no steps in between; the level jumps to the target once the time is
    // up.
    default: return -1;
  }
  if (!(c >= 0.0f && c <= 1.0f)) return -1;
  const int span = f.fadeto > f.fadefrom ? f.fadeto - f.fadefrom : f.fadefrom - f.fadeto;
  const int low = f.fadeto < f.fadefrom ? f.fadeto : f.fadefrom;
  return static_cast<int>(static_cast<float>(span) * c + static_cast<float>(low));
}

// The start is the clock of the current pass, the same one FadeValue subtracts from, and not a
// fresh reading. from, to and curve are narrowed to 16 bits, so callers have to keep them within
// that range.
void StartFade(FENNICFADESTATS& f, int from, int to, int ms, int curve) {
  f.fadestart = g.milliseconds;
  f.fadetime = static_cast<std::uint32_t>(ms);
  f.fadenum = static_cast<std::int16_t>(curve);
  f.fadefrom = static_cast<std::int16_t>(from);
  f.fadeto = static_cast<std::int16_t>(to);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Call with the lock held and after the tracks are gone: the project's memory is released here,
// but no track record is.
void FreeProject(int slot) {
  FENNICFINDERSTATE* s = g.pfstates[slot];
  // Other instances may hold copies queued from this project's heap.
  for (FENNICFINDERSTATE* other : g.pfstates) {
    // The project's own queue needs no cleaning, since it is freed together with the heap.
    if (!other || other == s) continue;
    for (int i = 0; i < other->eventindex;) {
      auto* e = reinterpret_cast<unsigned char*>(other->eventqueue[i]);
      if (e >= s->eventheap && e < s->eventheap + kEventHeapSize) {
        // Closing the gap keeps the order of the remaining events. i stays put afterwards because
        // the next entry has moved into it.
        for (int j = i; j + 1 < other->eventindex; ++j) other->eventqueue[j] = other->eventqueue[j + 1];
        other->eventqueue[--other->eventindex] = nullptr;
      } else {
        ++i;
      }
    }
  }
  FENNICI_memfree(s);
  g.pfstates[slot] = nullptr;
}

}  // namespace

void FENNICI_debug(std::uint32_t channel, const char* format, ...) {
  // Nothing is formatted unless the channel is switched on and the system binding offers a print
  // hook.
  if (!(g.debugchannels & channel) || !IFennicToSarn::sarnimp || !IFennicToSarn::sarnimp->fennicprintf) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in a track name is not read as a format
  // again. Longer messages are cut to 255 characters.
  IFennicToSarn::sarnimp->fennicprintf("%s", text);
}

int FENNICI_init() {
  // The semaphore starts with a count of 1 and so works as a mutex. If one exists already it is
  // used again.
  if (!g.fennicsemaphore) {
    g.fennicsemaphore = FENNICI_new<KZ::Thread::Semaphore>(1);
    if (!g.fennicsemaphore) return FENNICERR_BUSY;
  }
  // Taken directly, because FENNICI_lock and FENNICI_lockcall refuse while inited is still false.
  if (g.fennicsemaphore->Wait(KZ::Thread::kTimeoutImmediate) != 0) return FENNICERR_BUSY;
  for (auto*& s : g.pfstates) s = nullptr;
  // Engines started alike draw the same numbers.
  g.random[0] = 0xF22D0E56u;
  g.random[1] = 0x883126E9u;
  g.random[2] = 0xC624DD2Fu;
  g.random[3] = 0x0702C49Cu;
  g.random[4] = 0x9E353F7Du;
  g.random[5] = 0x6FDF3B64u;
  g.paused = false;
  g.stats = {};
  // Set after the semaphore and the project slots are ready, since the lock functions test this
  // flag before they touch the semaphore.
  g.inited = true;
  FENNICI_unlock();
  return 0;
}

// Used by service passes. It does not wait: if the lock is taken the pass is dropped, and
// FENNICI_service counts it as skipped.
bool FENNICI_lock() {
  if (!g.inited) return false;
  // A call waiting for the lock goes first, as on the console, where a pass
  // never starts while a call runs; the pass comes again at its next tick.
  if (g.callswaiting.load(std::memory_order_acquire) > 0) return false;
  return g.fennicsemaphore->Wait(KZ::Thread::kTimeoutImmediate) == 0;
}

bool FENNICI_lockcall() {
  if (!g.inited) return false;
  // The quick path for a free lock; it leaves the lockwaits counter alone.
  if (g.fennicsemaphore->Wait(KZ::Thread::kTimeoutImmediate) == 0) return true;
  // A pass holds the lock: on the console it would have finished before
  // this call ran, so wait for it for at most one audio frame.
  // The bound is host time, not the console's clock: a virtual clock stands
  // still while this thread waits, and the pass runs on another host thread.
  g.callswaiting.fetch_add(1, std::memory_order_acq_rel);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallLockWaitMs);
  bool taken = false;
  while (!taken && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    taken = g.fennicsemaphore->Wait(KZ::Thread::kTimeoutImmediate) == 0;
  }
  // Has to be undone on both outcomes, as a count left above zero would make FENNICI_lock refuse
  // the passes from then on.
  g.callswaiting.fetch_sub(1, std::memory_order_acq_rel);
  // Counts the calls that had to wait, including those that then got the lock; busycalls counts
  // the ones that gave up.
  Count(g.stats.lockwaits);
  if (!taken) {
    Count(g.stats.busycalls);
    return false;
  }
  return true;
}

// The current project is cleared before the post, because another thread may take the lock and set
// its own right after it. Results read through g.pfstate must be fetched before this call.
void FENNICI_unlock() {
  g.pfstate = nullptr;
  g.fennicsemaphore->Post(1);
}

// The top four bits are optional in a handle, the next four are not. For a project with idflags
// 0x21000000, handle 0x01000004 matches, 0x11000004 fails on the top bits and 0x20000004 fails
// because it names no project bit.
bool FENNICI_selects(const FENNICFINDERSTATE* s, unsigned handle) {
  if (!s || !s->map) return false;
  if ((handle & 0xF0000000u) && !(handle & 0xF0000000u & s->idflags)) return false;
  return (handle & 0x0F000000u & s->idflags) != 0;
}

// The result is non-zero on success, since a match needs a bit shared with idflags. On refusal
// g.pfstate keeps its former value.
std::uint32_t FENNICI_switchproject(int slot, unsigned handle) {
  if (slot < 0 || slot >= kMaxProjects || !FENNICI_selects(g.pfstates[slot], handle)) return 0;
  g.pfstate = g.pfstates[slot];
  return g.pfstate->idflags;
}

int FENNICI_switchvoice(unsigned handle) {
  for (int slot = 0; slot < kMaxProjects; ++slot) {
    // A handle without a project bit is tried with the bit of the slot under test: 0x20000001 is
    // looked up in slot 1 as 0x22000001. The first slot that matches wins.
    const unsigned h = (handle & 0x0F000000u) ? handle : handle | (0x01000000u << slot);
    if (FENNICI_switchproject(slot, h)) return slot;
  }
  return -1;
}

// Stricter than FENNICI_selects, as both the top four bits and the project bits have to match. Of
// several track bits the lowest is used. The project found becomes current even when the track is
// missing, so a caller that is inside another project has to restore g.pfstate.
FENNICTRACK* FENNICI_gettrackptr(unsigned handle) {
  const int track = LowestBit(handle & 0x00FFFFFFu);
  for (FENNICFINDERSTATE* s : g.pfstates) {
    if (!s || !s->map) continue;
    if (!(handle & 0xF0000000u & s->idflags) || !(handle & 0x0F000000u & s->idflags)) continue;
    g.pfstate = s;
    return track >= 0 ? s->track[track] : nullptr;
  }
  return nullptr;
}

// The handle is built from the current project, so the track's own project has to be current here.
unsigned FENNICI_trackhandle(const FENNICTRACK* t) {
  return (g.pfstate ? g.pfstate->idflags : 0) | (1u << t->trackID);
}

// Builds a stopped track record in the current project. The handle has to carry all three parts,
// and a track that already exists is left alone. The record goes into its slot last, so a failure
// on the way leaves the slot empty.
int FENNICI_inittrack(unsigned handle, const char* file) {
  const int index = LowestBit(handle & 0x00FFFFFFu);
  if (index < 0 || !(handle & 0x0F000000u) || !(handle & 0xF0000000u) || !g.pfstate) return FENNICERR_BAD;
  if (g.pfstate->track[index]) return FENNICERR_NOROOM;
  auto* t = static_cast<FENNICTRACK*>(FENNICI_memalloc(sizeof(FENNICTRACK)));
  if (!t) return FENNICERR_NOMEMORY;
  std::memset(t, 0, sizeof *t);
  t->trackID = static_cast<std::uint8_t>(index);
  // A track created after a master volume change starts with that scale.
  t->volscale = g.volscale;
  t->volume = 127;
  t->node = -1;
  t->repeatnode = -1;
  t->nodebeat = -1;
  t->mainvoice = (handle & 0xF0000000u) == 0x10000000u;
  EndFade(t->volumefade);
  // These need no fadeto of -1, as FENNICI_setfadevolumes decides by fadenum alone.
  for (FENNICFADESTATS* f : {&t->sfxsendfade, &t->drylevelfade, &t->pitchfade, &t->stretchfade}) {
    f->fadefrom = -1;
    f->fadenum = -1;
  }
  t->status = FENNICTRACK_STOPPED;
  t->newestrequesthandle = -1;
  t->loadingsubbank = -1;
  t->fileop = FENNIC_NOFILEOP;
  std::snprintf(t->musicfilename, sizeof t->musicfilename, "%s", file ? file : "");
  const char* base = t->musicfilename;
  for (const char* p = t->musicfilename; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  char name[sizeof t->musicfilename + 16] = {};
  std::snprintf(name, sizeof name, "%x%s", LowestBit(handle >> 28) + 1, base);
  // The name is the voice number and the start of the file name, padded to 11 characters. From
  // "music/boss_fight.mus" with top bits 2 comes "2boss_fight"; the underscore ends the kept part,
  // leaving "2boss" and six spaces. Zero bytes after a short name become spaces in the same way.
  std::memcpy(t->trackname, name, 11);
  bool kept = true;
  for (int i = 1; i < 11; ++i) {
    const char c = t->trackname[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept || !alnum) {
      kept = false;
      t->trackname[i] = ' ';
    }
  }
  t->trackname[11] = '\0';
  g.pfstate->track[index] = t;
  return 0;
}

// The record survives a stop. A node of -1 is what makes the service pass and the master track
// search skip it.
int FENNICI_stop(FENNICTRACK* t) {
  const int r = t->trackimp ? t->trackimp->Stop() : 0;
  t->node = -1;
  t->nodebeat = -1;
  return r;
}

int FENNICI_status(FENNICTRACK* t, FENNICSTATUS* s) {
  if (!t->trackimp) return FENNICERR_NOSTATUS;
  t->trackimp->GetFennicStatus(s);
  return 0;
}

int FENNICI_readyfornewrequest(FENNICTRACK* t) {
  // While a subbank is loading no request may be made, whatever the implementation would answer.
  if (t->loadingsubbank >= 0 || !t->trackimp) return 0;
  return t->trackimp->ReadyForNewRequest();
}

int FENNICI_timeremaining(FENNICTRACK* t) {
  if (!t->trackimp) return 0;
  int sum = 0;
  // Adds up the requests until one answers with a negative time: 400, 250, -1 gives 650. The bound
  // of 256 ends the loop for an implementation that goes on answering.
  for (int i = 0; i < 256; ++i) {
    const int r = t->trackimp->TimeRemaining(i);
    if (r < 0) break;
    sum += r;
  }
  return sum;
}

bool FENNICI_volumefading(const FENNICTRACK* t) { return t->volumefade.fadenum >= 0 || t->volumefade.fadeto >= 0; }

// The order of the tests matters: a pause hides the rest, and being within the latency of the end
// comes before still buffering. A volume fade turns either of those two into FADING, but a fully
// buffered track with time left reports PLAYING even while it fades. The result is also stored in
// the record.
FENNICTRACKPLAYSTATUS FENNICI_trackstatus(FENNICTRACK* t) {
  FENNICTRACKPLAYSTATUS s = FENNICTRACK_STOPPED;
  if (t->paused) {
    s = FENNICTRACK_PAUSED;
  } else if (t->node >= 0 && t->trackimp) {
    s = FENNICTRACK_PLAYING;
    if (FENNICI_readyfornewrequest(t) && FENNICI_timeremaining(t) <= static_cast<int>(t->latency)) {
      s = FENNICI_volumefading(t) ? FENNICTRACK_FADING : FENNICTRACK_READYFORNEXT;
    } else if (t->trackimp->TimeBuffered() < t->trackimp->TimeRemaining(-1)) {
      s = FENNICI_volumefading(t) ? FENNICTRACK_FADING : FENNICTRACK_QUEUEING;
    }
  }
  t->status = s;
  return s;
}

// Keeps one main voice among the tracks with the same number in the different instances. Switching
// it on takes it from the others; switching it off hands it to the first other instance that has
// the track, or leaves it here when there is none.
void FENNICI_mainvoice(FENNICTRACK* t, int on) {
  t->mainvoice = on != 0;
  bool given = false;
  for (FENNICFINDERSTATE* s : g.pfstates) {
    if (!s) continue;
    FENNICTRACK* other = s->track[t->trackID];
    if (!other || other == t) continue;
    if (on > 0 || given) {
      other->mainvoice = 0;
    } else {
      other->mainvoice = 1;
      given = true;
    }
  }
  if (on <= 0 && !given) t->mainvoice = 1;
}

void FENNICI_getmastertrack() {
  FENNICFINDERSTATE* s = g.pfstate;
  s->mastertrack = -1;
  s->masterlatency = 0;
  s->mastersection = 0;
  for (int i = 0; i < kMaxTracks; ++i) {
    const FENNICTRACK* t = s->track[i];
    if (!t || t->paused || t->node < 0 || !t->entryinfo) continue;
    // The track with the longest latency becomes master. With equal latencies the lower index
    // stays, and the first candidate is taken even if its latency is 0.
    if (s->mastertrack < 0 || t->latency > s->masterlatency) {
      s->mastertrack = i;
      s->masterlatency = t->latency;
      s->mastersection = static_cast<std::int32_t>(t->entryinfo->sectionID());
    }
  }
}

FENNICTRACK* FENNICI_mastertrackptr() {
  const FENNICFINDERSTATE* s = g.pfstate;
  return s && s->mastertrack >= 0 && s->mastertrack < kMaxTracks ? s->track[s->mastertrack] : nullptr;
}

void FENNICI_volume(FENNICTRACK* t, int v) {
  t->volume = static_cast<std::int8_t>(v);
  // volscale is a percentage: volume 100 at scale 50 is sent as 50.
  if (t->trackimp) t->trackimp->SetVolume(v * t->volscale / 100);
  // Without this the next pass would write the old fade's value over the new volume.
  EndFade(t->volumefade);
}

void FENNICI_fade(FENNICTRACK* t, int to, int ms, int curve) {
  StartFade(t->volumefade, t->trackimp ? t->trackimp->GetVolume() : t->volume, to, ms, curve);
  // The record holds the target from the start of the fade, so the level heard in the meantime has
  // to be asked from the implementation.
  t->volume = static_cast<std::int8_t>(to);
}

void FENNICI_customsfxfade(FENNICTRACK* t, int to, int ms, int curve) {
  StartFade(t->sfxsendfade, t->trackimp ? t->trackimp->GetFXSendLevel(0) : t->sfxlevel, to, ms, curve);
}

// Unlike the volume fade this leaves the record alone, so t->drylevel keeps the last value set
// directly.
void FENNICI_customdrylevelfade(FENNICTRACK* t, int to, int ms, int curve) {
  StartFade(t->drylevelfade, t->trackimp ? t->trackimp->GetDryLevel() : t->drylevel, to, ms, curve);
}

void FENNICI_custompitchfade(FENNICTRACK* t, int to, int ms, int curve) {
  // The clamp to 0 through 16384 also keeps the target within the 16-bit fade field.
  StartFade(t->pitchfade, t->trackimp ? t->trackimp->GetPitchMult() : 4096, Clamp(to, 0, 0x4000), ms, curve);
}

void FENNICI_customstretchfade(FENNICTRACK* t, int to, int ms, int curve) {
  // The limits are 2048 and 8192, half and twice the 4096 used as the start when there is no
  // implementation.
  StartFade(t->stretchfade, t->trackimp ? t->trackimp->GetStretchMult() : 4096, Clamp(to, 0x800, 0x2000), ms, curve);
}

// Applies one step of each running fade. The implementation is used without a test, so callers
// must make sure there is one.
void FENNICI_setfadevolumes(FENNICTRACK* t) {
  IFennicTrack* imp = t->trackimp;
  bool ended = false;
  if (t->volumefade.fadenum >= 0) {
    const int v = FadeValue(t->volumefade, &ended);
    if (ended) {
      // The target has to be read before EndFade, which sets it to -1.
      t->volume = static_cast<std::int8_t>(t->volumefade.fadeto);
      imp->SetVolume(t->volume * t->volscale / 100);
      EndFade(t->volumefade);
    } else if (v >= 0) {
      imp->SetVolume(v * t->volscale / 100);
    }
  }
  if (t->sfxsendfade.fadenum >= 0) {
    const int v = FadeValue(t->sfxsendfade, &ended);
    // The bus is read at each step, so a change of t->sfxbus during a fade sends the remaining
    // steps to the new bus.
    if (ended || v >= 0) imp->SetFXSendLevel(static_cast<int>(t->sfxbus), v);
    if (ended) EndFade(t->sfxsendfade);
  }
  if (t->drylevelfade.fadenum >= 0) {
    const int v = FadeValue(t->drylevelfade, &ended);
    if (ended || v >= 0) imp->SetDryLevel(v);
    if (ended) EndFade(t->drylevelfade);
  }
  if (t->pitchfade.fadenum >= 0) {
    const int v = FadeValue(t->pitchfade, &ended);
    if (ended || v >= 0) imp->SetPitchMult(v);
    if (ended) EndFade(t->pitchfade);
  }
  if (t->stretchfade.fadenum >= 0) {
    const int v = FadeValue(t->stretchfade, &ended);
    if (ended || v >= 0) imp->SetStretchMult(v);
    if (ended) EndFade(t->stretchfade);
  }
}

// The six words form one long number with w[0] at the top. Each word takes in the one below it
// plus the carry, then the whole is raised by one. The state is shared and not atomic, so draw
// with the lock held.
std::uint32_t FENNICI_random() {
  std::uint32_t* w = g.random;
  const std::uint32_t old4 = w[4];
  w[4] += w[5];
  // An unsigned sum smaller than the old value has wrapped, which is the carry for the next word
  // up.
  std::uint32_t c = w[4] < old4 ? 1u : 0u;
  for (int i = 3; i >= 0; --i) {
    const std::uint32_t old = w[i];
    w[i] += w[i + 1] + c;
    c = w[i] < old ? 1u : 0u;
  }
  // Adds one from the lowest word upward and stops at the first word that did not wrap to 0.
  for (int i = 5; i >= 0; --i)
    if (++w[i] != 0) break;
  return w[0];
}

// Serves the current project. Tracks with ramtrack set get their next node on timer passes ('B'),
// the others on task passes; fades and timed pauses are stepped on both.
void FENNICI_serviceproject(char kind) {
  FENNICFINDERSTATE* s = g.pfstate;
  const bool timer = kind == 'B';
  const std::uint32_t interval = timer ? s->timerinterval : s->taskinterval;
  // A timed pause is done on the pass nearest to it. With an interval of 20, the pass at 1000
  // carries out one due at 1008, while one due at 1011 waits.
  const std::uint32_t half = interval / 2;
  // Events run before the tracks, so what their actions change is already in force for the track
  // loop of this pass.
  if (!timer) FENNICI_serviceeventqueue();
  for (int i = 0; i < kMaxTracks; ++i) {
    FENNICTRACK* t = s->track[i];
    if (!t || !t->trackimp) continue;
    IFennicTrack* imp = t->trackimp;
    const bool playing = t->node >= 0 && t->entryinfo;
    if (playing) FENNICI_setfadevolumes(t);
    if (t->pauseat && t->pauseat <= g.milliseconds + half) {
      imp->Pause(1);
      t->paused = 1;
      t->pauseat = 0;
    }
    // Tested after the pause, so a track with both times due ends up playing. A time of 0 means
    // that none is set.
    if (t->resumeat && t->resumeat <= g.milliseconds + half) {
      imp->Pause(0);
      t->paused = 0;
      t->resumeat = 0;
    }
    if (!timer && t->loadingsubbank >= 0) FENNICI_subbankready(t, t->loadingsubbank);
    if ((t->ramtrack != 0) != timer || !playing || t->paused || !FENNICI_readyfornewrequest(t)) continue;
    // With a beat time set, that moment decides. Otherwise the next node is requested once less
    // than the latency is left: at latency 1000, 1200 ms remaining waits and 900 ms goes ahead.
    if (t->nextbeattime ? t->nextbeattime > g.milliseconds
                        : FENNICI_timeremaining(t) >= static_cast<int>(t->latency))
      continue;
    if (t->volumefade.fadeto == 0 && imp->GetVolume() == 0) t->volumefade.fadeto = -1;
    FENNICI_seeknextnode(i);
  }
  // Again while a round steps past an action. An event that sends itself
  // would keep this going for ever: a pass makes at most as many rounds as
  // the queue holds events, and the rest waits for the next pass.
  if (!timer)
    for (int round = 0; round < kEventQueueSize && FENNICI_serviceeventqueue() > 0; ++round) {
    }
}

void FENNICI_service(char kind) {
  // The global pause stops whole passes, so events, fades and timed pauses stand still with it.
  if (g.paused || !IFennicToSarn::sarnimp) return;
  if (!FENNICI_lock()) {
    if (g.inited) Count(g.stats.skippedpasses);
    return;
  }
  if (kind == 'B') {
    Count(g.stats.timerpasses);
  } else {
    Count(g.stats.taskpasses);
  }
  g.bankservice = kind;
  // Read once, so the fades and events of one pass work with the same time.
  g.milliseconds = IFennicToSarn::sarnimp->GetMilliseconds();
  // Implementations read their nodes from the current project.
  for (FENNICFINDERSTATE* s : g.pfstates) {
    if (!s) continue;
    g.pfstate = s;
    for (FENNICTRACK* t : s->track)
      if (t && t->trackimp) t->trackimp->CheckStatus();
  }
  for (int slot = 0; slot < kMaxProjects; ++slot) {
    if (!FENNICI_switchproject(slot, 0xFFFFFFFFu)) continue;
    FENNICI_getmastertrack();
    FENNICI_serviceproject(kind);
  }
  for (FENNICFINDERSTATE* s : g.pfstates)
    if (s)
      for (FENNICTRACK* t : s->track)
        if (t && t->trackimp) t->trackimp->UpdateStatus();
  FENNICI_unlock();
}

}  // namespace Fennic

using namespace Fennic;

void FENNICI_servicetimer() {
  // Stamped before the pass tries for the lock, so the time moves on even when the pass is
  // skipped. It is rounded down to 10 ms: 1237 is stored as 1230.
  if (IFennicToSarn::sarnimp)
    std::atomic_ref<std::uint32_t>(g.stats.lasttimertime)
        .store(IFennicToSarn::sarnimp->GetMilliseconds() / 10 * 10, std::memory_order_relaxed);
  FENNICI_service('B');
}

void FENNICI_servicetask() { FENNICI_service(' '); }

// Works without the lock. Each counter is read atomically, but a pass running meanwhile may raise
// one between two reads.
FENNICSTATS FENNIC_stats() {
  auto read = [](std::uint32_t& v) { return std::atomic_ref<std::uint32_t>(v).load(std::memory_order_relaxed); };
  return {read(g.stats.timerpasses), read(g.stats.taskpasses), read(g.stats.skippedpasses),
          read(g.stats.lockwaits),   read(g.stats.busycalls),  read(g.stats.lasttimertime)};
}

void FENNIC_setobserver(const FENNICOBSERVER* observer) {
  const bool locked = FENNICI_lockcall();
  // The structure is copied, and a null pointer switches the observer off.
  g.observer = observer ? *observer : FENNICOBSERVER{};
  // Before FENNICI_init there is no lock to take, so only one that was really taken may be posted.
  if (locked) FENNICI_unlock();
}

// Makes the record only; FENNIC_createstreamimp gives it an implementation afterwards.
int FENNIC_createstreamtrack(int handle, char* musicfile, int latency) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int r = FENNICERR_BAD;
  if (FENNICI_switchvoice(static_cast<unsigned>(handle)) >= 0) {
    r = FENNICI_inittrack(static_cast<unsigned>(handle), musicfile);
    if (r == 0) g.pfstate->track[LowestBit(static_cast<unsigned>(handle) & 0x00FFFFFFu)]->latency =
        static_cast<std::uint32_t>(latency);
  }
  FENNICI_unlock();
  return r;
}

namespace {

// Hands a new implementation its names and track record and sets its volume.
void AttachImp(FENNICTRACK* t, IFennicTrack* imp) {
  imp->SetName(t->trackname);
  imp->SetFilePath(t->musicfilename);
  imp->SetTrackInfo(FENNICI_gettrackinfo(t->trackID));
  t->trackimp = imp;
  imp->SetVolume(t->volume * t->volscale / 100);
}

}  // namespace

IFennicTrack* FENNIC_createstreamimp(int handle, int maxrequests, float seconds) {
  if (!FENNICI_lockcall()) return nullptr;
  IFennicTrack* imp = nullptr;
  FENNICTRACK* t = FENNICI_gettrackptr(static_cast<unsigned>(handle));
  if (t && !t->trackimp && IFennicToSnd::sndimp) {
    const int bytesperms = FENNICI_bytesperms(t->trackID);
    // The rate comes from the map: a buffer beyond the cap is refused.
    const float bytes = 1000.0f * seconds * static_cast<float>(bytesperms ? bytesperms : 48);
    // Written so that a negative or NaN length fails the test as well.
    if (seconds >= 0.0f && bytes <= kMaxStreamBufferBytes &&
        IFennicToSnd::sndimp->CreateStreamTrack(&imp, maxrequests, seconds, bytesperms) >= 0 && imp) {
      AttachImp(t, imp);
    } else {
      imp = nullptr;
    }
  }
  FENNICI_unlock();
  return imp;
}

int FENNIC_createbanktrack(int handle, char* musicfile, int latency, int maxsubbanks) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int r = FENNICERR_BAD;
  if (FENNICI_switchvoice(static_cast<unsigned>(handle)) >= 0 && IFennicToSnd::sndimp) {
    r = FENNICI_inittrack(static_cast<unsigned>(handle), musicfile);
    if (r == 0) {
      const int index = LowestBit(static_cast<unsigned>(handle) & 0x00FFFFFFu);
      FENNICTRACK* t = g.pfstate->track[index];
      t->latency = static_cast<std::uint32_t>(latency);
      t->ramtrack = 1;
      t->maxsubbanks = static_cast<std::uint16_t>(maxsubbanks);
      IFennicTrack* imp = nullptr;
      if (IFennicToSnd::sndimp->CreateBankTrack(&imp, maxsubbanks) >= 0 && imp) {
        AttachImp(t, imp);
      } else {
        // The slot is emptied along with the record, so a later create for the same handle does
        // not find the track taken.
        g.pfstate->track[index] = nullptr;
        FENNICI_memfree(t);
        r = FENNICERR_NOMEMORY;
      }
    }
  }
  FENNICI_unlock();
  return r;
}

int FENNIC_control(int handle, unsigned value) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int found = 0;
  // A value above 127 visits no track, which leaves found at 0 and gives the error result.
  if (value <= 127) found = ForEachTrack(static_cast<unsigned>(handle), [&](FENNICTRACK* t) {
    t->control = static_cast<std::uint8_t>(value);
  });
  FENNICI_unlock();
  return found ? 0 : FENNICERR_BAD;
}

int FENNIC_pause(int handle, unsigned char on) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  // Only handle -1 sets the global flag that stops the service passes. It does so even when there
  // are no tracks and the call returns an error.
  if (handle == -1) g.paused = on != 0;
  const int found = ForEachTrack(static_cast<unsigned>(handle), [&](FENNICTRACK* t) {
    if (t->trackimp) t->trackimp->Pause(on);
    t->paused = on != 0;
  });
  FENNICI_unlock();
  return found ? 0 : FENNICERR_BAD;
}

int FENNIC_stop(int handle) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int r = FENNICERR_BAD;
  // With several tracks the result is that of the last one visited.
  ForEachTrack(static_cast<unsigned>(handle), [&](FENNICTRACK* t) { r = FENNICI_stop(t); });
  FENNICI_unlock();
  return r;
}

int FENNIC_status(int handle, FENNICSTATUS* status) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  FENNICTRACK* t = FENNICI_gettrackptr(static_cast<unsigned>(handle));
  const int r = !t ? FENNICERR_BAD : (status ? FENNICI_status(t, status) : FENNICERR_BAD);
  FENNICI_unlock();
  return r;
}

int FENNIC_volume(int handle, signed char v) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  const int vol = Clamp(v, 0, 100);
  if (handle == -1) g.volscale = static_cast<std::int8_t>(vol);
  const int found = ForEachTrack(static_cast<unsigned>(handle), [&](FENNICTRACK* t) {
    t->volscale = static_cast<std::int8_t>(vol);
    // A fading track is skipped because its next fade step applies the new scale anyway. Otherwise
    // volume 120 at 50 is sent as 60.
    if (!FENNICI_volumefading(t) && t->trackimp) t->trackimp->SetVolume(t->volume * vol / 100);
  });
  FENNICI_unlock();
  return found ? 0 : FENNICERR_BAD;
}

int FENNIC_destroy(int handle) {
  if (!g.inited) return 0;
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int destroyed = 0;
  for (int slot = 0; slot < kMaxProjects; ++slot) {
    if (!FENNICI_switchproject(slot, static_cast<unsigned>(handle))) continue;
    FENNICFINDERSTATE* s = g.pfstate;
    for (int i = 0; i < kMaxTracks; ++i) {
      if (!(static_cast<unsigned>(handle) & (1u << i)) || !s->track[i]) continue;
      FENNICTRACK* t = s->track[i];
      // Taken out of the project before it is deleted, so the slot does not point at a dead track.
      s->track[i] = nullptr;
      FENNICI_delete(t->trackimp);
      FENNICI_memfree(t);
      ++destroyed;
    }
    if (!HasTracks(s)) FreeProject(slot);
  }
  // Sorts the remaining projects by idflags, swapping between occupied slots and leaving empty
  // ones where they are.
  for (int i = 0; i < kMaxProjects; ++i)
    for (int j = i + 1; j < kMaxProjects; ++j)
      if (g.pfstates[i] && g.pfstates[j] && g.pfstates[j]->idflags < g.pfstates[i]->idflags) {
        FENNICFINDERSTATE* x = g.pfstates[i];
        g.pfstates[i] = g.pfstates[j];
        g.pfstates[j] = x;
      }
  FENNICI_unlock();
  return destroyed;
}

int FENNIC_shutdown() {
  if (!g.inited) return 1;
  // This handle has no track bits, so no track is destroyed; only projects that are already
  // without tracks go. A project that still has some makes the loop below refuse the shutdown.
  if (FENNIC_destroy(0x0F000000) < 0) return 0;
  for (FENNICFINDERSTATE* s : g.pfstates)
    if (s) return 0;
  if (!FENNICI_lockcall()) return 0;
  // The bindings' destructors unregister the timer client and the task.
  FENNIC_setsndimp(nullptr);
  FENNIC_setsarnimp(nullptr);
  // Cleared before the semaphore is deleted, so that calls starting later return at the inited
  // test.
  g.inited = false;
  g.fennicsemaphore->Post(1);
  FENNICI_delete(g.fennicsemaphore);
  g.fennicsemaphore = nullptr;
  g.pfstate = nullptr;
  return 1;
}

int FENNIC_numtracks(unsigned mask) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int n = 0;
  for (int i = 0; i < kMaxProjects; ++i)
    if (g.pfstates[i] && (mask & (0x01000000u << i)))
      for (const FENNICTRACK* t : g.pfstates[i]->track)
        if (t) ++n;
  FENNICI_unlock();
  return n;
}

// A fresh reading that needs no lock, unlike g.milliseconds, which stays fixed during a pass.
// Without a system binding it is 0.
unsigned FENNIC_milliseconds() { return IFennicToSarn::sarnimp ? IFennicToSarn::sarnimp->GetMilliseconds() : 0; }
