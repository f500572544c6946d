// The command FIFO and the graphics processor that drains it: every call is
// written into the ring as words, and the GP executes them in order, stopping
// in front of an armed breakpoint. The GP runs either on the CPU's calls (the
// synchronous GP, draining at each flush point) or on its own host thread,
// which executes what the flush points hand it while the CPU goes on.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "console/gx.h"
#include "console/os.h"
#include "console/vi.h"
#include "gp.h"
#include "late.h"

namespace console::gx {
namespace {

struct Front {
  GXFifoObj fifo{};
  GXFifoObj* cpu = nullptr;  // the FIFO calls are written into; null before GXInit
  GXFifoObj* gpFifo = nullptr;
  // The write position at the last flush point.
  u8* flushed = nullptr;
  // The GP executes up to here: the flush point itself, or, in the late GP,
  // the last flush point before the last retrace.
  u8* released = nullptr;
  bool late = false;
  u8* breakPoint = nullptr;
  bool breakArmed = false;
  bool breakRaised = false;  // the callback ran for the GP's stop at the breakpoint
  bool paused = false;
  bool draining = false;
  bool reportedFull = false;
  u16 token = 0;
  float projection[7] = {1, 1, 0, 1, 0, -1, 0};  // the last projection set, as GXGetProjectionv reads it
  // The display list being recorded (GXBeginDisplayList): null when none.
  // `recording` lets the vertex calls look without the interrupt lock.
  std::atomic<bool> recording{false};
  u8* list = nullptr;
  u32 listSize = 0;
  u32 listAt = 0;
  bool listOverflow = false;
  GXBreakPtCallback breakCallback = nullptr;
  GXDrawSyncCallback syncCallback = nullptr;

  // The fields above that the GP reads or moves (the ring's pointers, the
  // breakpoint, the token, the callbacks) are shared with the GP's thread
  // under this guard. The GP's thread executes commands without it.
  std::mutex guard;
  std::condition_variable work;      // to the GP's thread: something to do, or stop
  std::condition_variable progress;  // from it: a command done, stopped, or asking for the interrupt lock
  bool threaded = false;             // the GP runs on its own thread
  // That thread is started. Set and cleared under the guard; read without
  // it by the CPU's writes, which need no guard while no such thread exists
  // (everything else that touches the ring holds the interrupt lock).
  std::atomic<bool> running{false};
  bool quit = false;                 // asks it to stop after its command
  bool executing = false;            // it is inside a command or a callback
  bool wantsInterrupts = false;      // it waits for the interrupt lock
};

Front& F() {
  static Front* front = new Front;  // outlives the GP's thread at exit
  return *front;
}

thread_local bool tOnGpThread = false;

// The interrupt lock serialises the CPU's writes, the GP and the callbacks.
class Interrupts {
 public:
  Interrupts() : level_(OSDisableInterrupts()) {}
  ~Interrupts() { OSRestoreInterrupts(level_); }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

 private:
  BOOL level_;
};

u32 Used(const GXFifoObj& f) {
  return f.write >= f.read ? static_cast<u32>(f.write - f.read)
                           : static_cast<u32>(f.size - static_cast<u32>(f.read - f.write));
}

float AsFloat(u32 w) { return std::bit_cast<float>(w); }
u32 AsWord(float f) { return std::bit_cast<u32>(f); }

void Execute(u16 op, const u32* a, u32 n);

// Host time the GP spends executing commands, on the host's steady clock.
// Nested executions count once; the CPU's callbacks run by the GP do not count.
struct BusyClock {
  using Clock = std::chrono::steady_clock;
  std::mutex guard;  // the GP's thread and the readers
  u64 nanoseconds = 0;
  u32 depth = 0;
  Clock::time_point since;

  void Add(Clock::time_point now) {
    nanoseconds += static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count());
  }
};
BusyClock gBusy;

class Busy {
 public:
  Busy() {
    std::lock_guard lock(gBusy.guard);
    if (gBusy.depth++ == 0) gBusy.since = BusyClock::Clock::now();
  }
  ~Busy() {
    std::lock_guard lock(gBusy.guard);
    if (--gBusy.depth == 0) gBusy.Add(BusyClock::Clock::now());
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// Around a callback into the CPU's code: the clock stops, and any commands
// the callback executes count on their own.
class NotBusy {
 public:
  NotBusy() {
    std::lock_guard lock(gBusy.guard);
    depth_ = gBusy.depth;
    if (depth_ != 0) gBusy.Add(BusyClock::Clock::now());
    gBusy.depth = 0;
  }
  ~NotBusy() {
    std::lock_guard lock(gBusy.guard);
    gBusy.depth = depth_;
    if (depth_ != 0) gBusy.since = BusyClock::Clock::now();
  }
  NotBusy(const NotBusy&) = delete;
  NotBusy& operator=(const NotBusy&) = delete;

 private:
  u32 depth_ = 0;
};

// Whether the GP has something to do: a breakpoint to raise, or flushed
// commands in front of it. Under the guard.
bool CanRun(const Front& s) {
  if (s.cpu == nullptr || s.paused) return false;
  if (s.breakArmed && s.cpu->read == s.breakPoint) return !s.breakRaised;
  return s.cpu->read != s.released;
}

// Moves the flush point; the GP may execute up to it unless it runs late
// and `release` is false. Under the guard, or with the interrupt lock alone
// while the GP's thread is not running.
void SetFlushed(Front& s, u8* to, bool release) {
  s.flushed = to;
  if (release || !s.late) s.released = to;
}

// The GP's thread has done all it can: it is not inside a command or a
// callback, and nothing flushed waits in front of it (or it is held).
bool Stopped(const Front& s) { return !s.executing && !CanRun(s); }

// On the GP's thread, before a callback or a copy: takes the interrupt lock,
// which a CPU thread waiting for the GP hands over. False, with the lock not
// taken, when the thread is asked to stop (the process is ending).
bool TakeInterrupts() {
  Front& s = F();
  {
    std::lock_guard lock(s.guard);
    s.wantsInterrupts = true;
  }
  s.progress.notify_all();
  OSDisableInterrupts();
  bool go;
  {
    std::lock_guard lock(s.guard);
    s.wantsInterrupts = false;
    go = !s.quit;
  }
  s.progress.notify_all();
  if (!go) OSEnableInterrupts();
  return go;
}

// Runs `call` with the interrupt lock held: the synchronous GP's caller holds
// it already, the GP's thread takes it.
template <class Call>
void WithInterrupts(Call call) {
  if (!tOnGpThread) {
    call();
    return;
  }
  if (!TakeInterrupts()) return;
  call();
  OSEnableInterrupts();
}

// Runs a callback into the CPU's code, off the GP's busy time.
template <class Call>
void CallCpu(Call call) {
  WithInterrupts([&] {
    NotBusy callback;
    call();
  });
}

// On a CPU thread holding the interrupt lock and the guard (through `lock`):
// waits until `done` holds, handing the interrupt lock to the GP's thread
// whenever it asks for it.
template <class Done>
void WaitGp(std::unique_lock<std::mutex>& lock, Done done) {
  Front& s = F();
  while (!done()) {
    if (!s.wantsInterrupts) {
      s.progress.wait(lock);
      continue;
    }
    lock.unlock();
    OSEnableInterrupts();
    lock.lock();
    s.progress.wait(lock, [&] { return !s.wantsInterrupts || done(); });
    lock.unlock();
    OSDisableInterrupts();  // back once the GP's thread lets it go
    lock.lock();
  }
}

// Executes what the GP can, the guard held through `lock` (released around
// each command and callback), until it is empty or held. The synchronous GP
// without the GP's thread runs with `lock` not holding the guard: the
// interrupt lock keeps the ring then, and the guard is taken only if a
// callback starts that thread.
void RunGp(std::unique_lock<std::mutex>& lock) {
  Front& s = F();
  bool held = lock.owns_lock();
  const auto release = [&] {
    if (held) lock.unlock();
  };
  const auto retake = [&] {
    if (!held && s.running.load(std::memory_order_acquire)) held = true;
    if (held) lock.lock();
  };
  while (!s.quit && CanRun(s)) {
    GXFifoObj& f = *s.cpu;
    if (s.breakArmed && f.read == s.breakPoint) {
      s.breakRaised = true;  // held from now until the breakpoint moves or goes
      const GXBreakPtCallback callback = s.breakCallback;
      if (callback != nullptr) {
        s.executing = true;
        release();
        CallCpu(callback);
        retake();
        s.executing = false;
      }
      continue;  // the callback may have moved the breakpoint
    }
    u32 header;
    std::memcpy(&header, f.read, 4);
    const u16 op = static_cast<u16>(header >> 16);
    const u32 n = header & 0xFFFF;
    if (op == kOpWrap) {
      f.read = f.base;
      continue;
    }
    u32 args[20];
    std::memcpy(args, f.read + 4, n * 4);
    f.read += 4 * (n + 1);
    if (f.read == f.base + f.size) f.read = f.base;
    s.executing = true;
    release();
    Execute(op, args, n);
    retake();
    s.executing = false;
    if (held && s.threaded) s.progress.notify_all();
  }
}

// The synchronous GP: executes what is flushed on the calling thread, which
// holds the interrupt lock.
void Drain() {
  Front& s = F();
  std::unique_lock lock(s.guard, std::defer_lock);
  if (s.running.load(std::memory_order_acquire)) lock.lock();
  // Nothing to do, or a callback of this drain or of the GP's thread.
  if (s.draining || tOnGpThread || !CanRun(s)) return;
  s.draining = true;
  {
    Busy busy;
    RunGp(lock);
  }
  s.draining = false;
}

void GpThread() {
  tOnGpThread = true;
  Front& s = F();
  std::unique_lock lock(s.guard);
  for (;;) {
    s.work.wait(lock, [&] { return s.quit || CanRun(s); });
    if (s.quit) break;
    {
      Busy busy;
      RunGp(lock);
    }
    s.progress.notify_all();
  }
  s.running = false;
  s.progress.notify_all();
}

// At exit the GP's thread stops after its command, before the EFB and the
// texture cache go; one waiting for the interrupt lock stays parked, and one
// that ends the process from a callback returns from it no more.
void StopAtExit() {
  Front& s = F();
  std::unique_lock lock(s.guard);
  s.threaded = false;
  s.quit = true;
  s.work.notify_all();
  if (tOnGpThread) return;
  s.progress.wait(lock, [&] { return !s.running || s.wantsInterrupts; });
}

// Starts the GP's thread, the guard held.
void StartThread() {
  Front& s = F();
  static bool once = [] {
    // What the thread uses is made first, so it is destroyed after the
    // thread has stopped.
    (void)Gp();
    (void)TheEfb();
    std::atexit(StopAtExit);
    return true;
  }();
  (void)once;
  s.quit = false;
  s.running = true;
  std::thread(GpThread).detach();
}

// A flush point: the GP executes everything written so far, on the calling
// thread or on its own (the late GP only when `release` says so, for the
// waits that stand for the GP finishing). Called with the interrupt lock held.
void Flush(bool release = false) {
  Front& s = F();
  {
    std::lock_guard lock(s.guard);
    if (s.cpu != nullptr) SetFlushed(s, s.cpu->write, release);
    if (s.threaded) {
      if (!s.running) StartThread();
      s.work.notify_one();
      return;
    }
  }
  Drain();
}

// Waits until the GP's thread has done all it can (nothing on the synchronous
// GP, or on the GP's thread itself). Called with the interrupt lock held.
void Settle() {
  Front& s = F();
  if (tOnGpThread) return;
  std::unique_lock lock(s.guard);
  if (s.threaded) WaitGp(lock, [&] { return Stopped(s); });
}

// A flush point that returns once the GP has executed it, or is held; the
// late GP executes it too.
void CatchUp() {
  Flush(true);
  Settle();
}

// Writes one command; before GXInit the GP executes it at once.
u64 gCommands = 0;

// Writes a command that fits before the ring's end, the ring not full.
void Write(Front& s, GXFifoObj& f, u16 op, const u32* args, u32 n) {
  const u32 header = (static_cast<u32>(op) << 16) | n;
  std::memcpy(f.write, &header, 4);
  std::memcpy(f.write + 4, args, n * 4);
  f.write += 4 * (n + 1);
  if (f.write == f.base + f.size) {
    f.write = f.base;
    ++f.wraps;
  }
  // What a callback of the GP sends runs in the same pass.
  if (s.draining || tOnGpThread) SetFlushed(s, f.write, true);
}

// While a list is recorded: bytes into it, big-endian; past its end only the
// overflow is noted.
void ListPut(Front& s, u32 value, u32 bytes) {
  if (s.listSize - s.listAt < bytes) {
    s.listOverflow = true;
    return;
  }
  for (u32 i = 0; i < bytes; ++i) s.list[s.listAt++] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}

void Emit(u16 op, const u32* args, u32 n) {
  Interrupts lock;
  Front& s = F();
  if (s.list != nullptr) {
    ListPut(s, GX_CMD_HOST_STATE, 1);
    ListPut(s, (static_cast<u32>(op) << 16) | n, 4);
    for (u32 i = 0; i < n; ++i) ListPut(s, args[i], 4);
    return;
  }
  ++gCommands;
  // Without the GP's thread, the interrupt lock alone keeps the ring: a
  // command with room before the ring's end is written without the guard.
  // Only a thread holding the interrupt lock starts the GP's thread.
  if (s.cpu != nullptr && !s.running.load(std::memory_order_acquire)) {
    GXFifoObj& f = *s.cpu;
    const u32 bytes = 4 * (n + 1);
    if (static_cast<u32>(f.base + f.size - f.write) >= bytes && Used(f) + bytes + 4 <= f.size) {
      Write(s, f, op, args, n);
      if (Used(f) > f.size / 4 * 3) Flush();
      return;
    }
  }
  std::unique_lock guard(s.guard);
  if (s.cpu == nullptr) {
    guard.unlock();
    Busy busy;
    Execute(op, args, n);
    return;
  }
  GXFifoObj& f = *s.cpu;
  const u32 bytes = 4 * (n + 1);
  // One word always stays free, so an empty ring (read == write) is never
  // mistaken for a full one.
  auto fits = [&] {
    const u32 toEnd = static_cast<u32>(f.base + f.size - f.write);
    const u32 need = toEnd < bytes ? toEnd + bytes : bytes;
    return Used(f) + need + 4 <= f.size;
  };
  while (!fits()) {
    SetFlushed(s, f.write, true);
    if (s.threaded && !tOnGpThread) {
      if (!s.running) StartThread();
      s.work.notify_one();
      WaitGp(guard, [&] { return fits() || Stopped(s); });
    } else {
      guard.unlock();
      Drain();
      guard.lock();
    }
    if (fits()) break;
    // The GP is held (breakpoint or pause): wait for a retrace to release it.
    if (!s.reportedFull) {
      std::fprintf(stderr, "GX: command FIFO full while the graphics processor is held; waiting\n");
      s.reportedFull = true;
    }
    guard.unlock();
    OSEnableInterrupts();
    VIWaitForRetrace();
    OSDisableInterrupts();
    guard.lock();
  }
  if (static_cast<u32>(f.base + f.size - f.write) < bytes) {
    const u32 wrap = static_cast<u32>(kOpWrap) << 16;
    std::memcpy(f.write, &wrap, 4);
    f.write = f.base;
    ++f.wraps;
  }
  Write(s, f, op, args, n);
  const bool full = Used(f) > f.size / 4 * 3;
  guard.unlock();
  if (full) Flush();
}

template <class... T>
void Cmd(u16 op, T... values) {
  const u32 args[] = {0u, static_cast<u32>(values)...};
  Emit(op, args + 1, sizeof...(values));
}

// A vertex call while a list is recorded: its values go into the list in
// the call's own widths. False when no list is recorded.
template <class T>
void ListValue(Front& s, T value) {
  if constexpr (std::is_same_v<T, float>) ListPut(s, std::bit_cast<u32>(value), 4);
  else ListPut(s, static_cast<u32>(static_cast<std::make_unsigned_t<T>>(value)), sizeof(T));
}
template <class... T>
bool Recorded(T... values) {
  Front& s = F();
  if (!s.recording.load(std::memory_order_relaxed)) return false;
  Interrupts lock;
  if (s.list == nullptr) return false;
  (ListValue(s, values), ...);
  return true;
}

u32 PackColour(GXColor c) {
  return (u32{c.r} << 24) | (u32{c.g} << 16) | (u32{c.b} << 8) | c.a;
}
void UnpackColour(u32 w, u8 out[4]) {
  out[0] = static_cast<u8>(w >> 24);
  out[1] = static_cast<u8>(w >> 16);
  out[2] = static_cast<u8>(w >> 8);
  out[3] = static_cast<u8>(w);
}

void Execute(u16 op, const u32* a, u32 n) {
  GpState& gp = Gp();
  Front& s = F();
  switch (op) {
    case kOpPosMtx:
    case kOpNrmMtx:
    case kOpChanCtrl:
    case kOpChanMat:
    case kOpChanAmb:
    case kOpNumChans:
    case kOpLight:
      LightingChanged();
      break;
    default:
      break;
  }
  switch (op) {
    // What only the vertices, their transform and the triangles' set-up read,
    // and the commands that set nothing themselves.
    case kOpNop:
    case kOpWrap:
    case kOpDrawSync:
    case kOpPosMtx:
    case kOpNrmMtx:
    case kOpCurrentMtx:
    case kOpCull:
    case kOpClipMode:
    case kOpClearVtxDesc:
    case kOpVtxDesc:
    case kOpVtxAttrFmt:
    case kOpBegin:
    case kOpPosF:
    case kOpPosI:
    case kOpNormal:
    case kOpNormalI:
    case kOpColour:
    case kOpColour16:
    case kOpTexF:
    case kOpTexI:
    case kOpMatrixIndex:
    case kOpIndex:
    case kOpArray:
    case kOpCallList:
    case kOpLight:
    case kOpTexMtx:
      break;
    default:
      PixelStateChanged();
      break;
  }
  switch (op) {
    case kOpDrawSync: {
      const u16 token = static_cast<u16>(a[0]);
      GXDrawSyncCallback callback;
      {
        std::lock_guard lock(s.guard);
        s.token = token;
        callback = s.syncCallback;
      }
      if (callback != nullptr) CallCpu([&] { callback(token); });
      break;
    }
    case kOpViewport:
      for (int i = 0; i < 6; ++i) gp.viewport[i] = AsFloat(a[i]);
      break;
    case kOpScissor:
      for (int i = 0; i < 4; ++i) gp.scissor[i] = static_cast<s32>(a[i]);
      break;
    case kOpScissorOffset:
      gp.scissorOffset[0] = static_cast<s32>(a[0]);
      gp.scissorOffset[1] = static_cast<s32>(a[1]);
      break;
    case kOpProjection:
      for (int i = 0; i < 7; ++i) gp.projection[i] = AsFloat(a[i]);
      break;
    case kOpPosMtx:
      if (a[0] < 10)
        for (int i = 0; i < 12; ++i) gp.posMtx[a[0]][i] = AsFloat(a[1 + i]);
      break;
    case kOpNrmMtx:
      if (a[0] < 10)
        for (int i = 0; i < 9; ++i) gp.nrmMtx[a[0]][i] = AsFloat(a[1 + i]);
      break;
    case kOpCurrentMtx:
      gp.currentMtx = a[0] < 10 ? a[0] : 0;
      break;
    case kOpCull:
      gp.cull = a[0] & 3;
      break;
    case kOpClipMode:
      gp.clipDisabled = a[0] == GX_CLIP_DISABLE;
      break;
    case kOpDither:
      gp.dither = a[0] != 0;
      break;
    case kOpClearVtxDesc:
      for (u32& d : gp.vtxDesc) d = GX_NONE;
      break;
    case kOpVtxDesc:
      if (a[0] < GX_VA_MAX_ATTR) gp.vtxDesc[a[0]] = a[1] & 3;
      break;
    case kOpVtxAttrFmt:
      if (a[0] < GX_MAX_VTXFMT && a[1] < GX_VA_MAX_ATTR) gp.vat[a[0]][a[1]] = {a[2], a[3], a[4] & 31};
      break;
    case kOpBegin:
      BeginPrimitive(gp, a[0], a[1], a[2]);
      break;
    case kOpPosF: {
      const float pos[3] = {AsFloat(a[0]), AsFloat(a[1]), AsFloat(a[2])};
      ReceivePosition(gp, pos);
      break;
    }
    case kOpPosI: {
      const float scale = FixedScale(gp.vat[gp.primitiveFormat][GX_VA_POS].frac);
      const float pos[3] = {static_cast<float>(static_cast<s32>(a[0])) * scale,
                            static_cast<float>(static_cast<s32>(a[1])) * scale,
                            static_cast<float>(static_cast<s32>(a[2])) * scale};
      ReceivePosition(gp, pos);
      break;
    }
    case kOpNormal: {
      const float normal[3] = {AsFloat(a[0]), AsFloat(a[1]), AsFloat(a[2])};
      ReceiveNormal(gp, normal);
      break;
    }
    case kOpNormalI: {
      const float scale = FixedScale(a[3]);
      const float normal[3] = {static_cast<float>(static_cast<s32>(a[0])) * scale,
                               static_cast<float>(static_cast<s32>(a[1])) * scale,
                               static_cast<float>(static_cast<s32>(a[2])) * scale};
      ReceiveNormal(gp, normal);
      break;
    }
    case kOpColour: {
      u8 rgba[4];
      UnpackColour(a[0], rgba);
      ReceiveColour(gp, rgba);
      break;
    }
    case kOpColour16:
      ReceivePackedColour(gp, a[0]);
      break;
    case kOpTexF: {
      const float st[2] = {AsFloat(a[0]), AsFloat(a[1])};
      ReceiveTexCoord(gp, st, false);
      break;
    }
    case kOpTexI: {
      const float st[2] = {static_cast<float>(static_cast<s32>(a[0])), static_cast<float>(static_cast<s32>(a[1]))};
      ReceiveTexCoord(gp, st, true);
      break;
    }
    case kOpMatrixIndex:
      ReceiveMatrixIndex(gp, a[0]);
      break;
    case kOpIndex:
      ReceiveIndex(gp, a[0], a[1]);
      break;
    case kOpArray:
      if (a[2] < GX_VA_MAX_ATTR) {
        gp.arrays[a[2]].base = reinterpret_cast<const u8*>((u64{a[0]} << 32) | a[1]);
        gp.arrays[a[2]].stride = a[3];
      }
      break;
    case kOpCallList:
      CallDisplayList(gp, reinterpret_cast<const u8*>((u64{a[0]} << 32) | a[1]), a[2]);
      break;
    case kOpLight:
      LoadLight(gp, a[0], a + 1);
      break;
    case kOpNumChans:
      gp.numChans = a[0];
      break;
    case kOpChanCtrl:
      for (u32 c = 0; c < 4; ++c) {
        const bool colour = c < 2 && (a[0] == c || a[0] == c + 4);
        const bool alpha = c >= 2 && (a[0] == c || a[0] == c + 2);
        if (!colour && !alpha) continue;
        gp.channels[c].lighting = a[1] != 0;
        gp.channels[c].ambientSource = a[2];
        gp.channels[c].materialSource = a[3];
        gp.channels[c].lightMask = a[4] & 0xFF;
        gp.channels[c].diffuse = a[5];
        gp.channels[c].attenuation = a[6];
      }
      break;
    case kOpChanMat:
    case kOpChanAmb:
      for (u32 c = 0; c < 4; ++c) {
        const u32 colourOf = c & 1;
        const bool hit = a[0] == c || a[0] == colourOf + 4;
        if (!hit) continue;
        UnpackColour(a[1], op == kOpChanMat ? gp.channels[c].material : gp.channels[c].ambient);
      }
      break;
    case kOpNumTexGens:
      gp.numTexGens = a[0];
      break;
    case kOpTexCoordGen:
      if (a[0] < 8) gp.texGens[a[0]] = TexGen{a[1], a[2], a[3], a[5], a[4] != 0};
      break;
    case kOpTexMtx: {
      const u32 id = a[0], rows = a[1];
      float* m = nullptr;
      if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9 && (id - GX_TEXMTX0) % 3 == 0)
        m = gp.texMtx[(id - GX_TEXMTX0) / 3];
      else if (id >= GX_PTTEXMTX0 && id <= GX_PTTEXMTX19 && (id - GX_PTTEXMTX0) % 3 == 0)
        m = gp.postMtx[(id - GX_PTTEXMTX0) / 3];
      if (m != nullptr)
        for (u32 i = 0; i < rows * 4; ++i) m[i] = AsFloat(a[2 + i]);
      break;
    }
    case kOpTexCopySrc:
      for (int i = 0; i < 4; ++i) gp.texCopySrc[i] = a[i];
      break;
    case kOpTexCopyDst:
      gp.texCopyDst[0] = a[0];
      gp.texCopyDst[1] = a[1];
      gp.texCopyFormat = a[2];
      gp.texCopyHalve = a[3] != 0;
      break;
    case kOpCopyTex:
      CopyTexture(gp, reinterpret_cast<u8*>((u64{a[0]} << 32) | a[1]), a[2] != 0);
      break;
    case kOpNumIndStages:
      gp.numIndStages = a[0] > GX_MAX_INDTEXSTAGE ? GX_MAX_INDTEXSTAGE : a[0];
      break;
    case kOpIndOrder:
      if (a[0] < GX_MAX_INDTEXSTAGE) {
        gp.indStages[a[0]].coord = a[1];
        gp.indStages[a[0]].map = a[2];
      }
      break;
    case kOpIndScale:
      if (a[0] < GX_MAX_INDTEXSTAGE) {
        gp.indStages[a[0]].scale[0] = a[1] > GX_ITS_256 ? GX_ITS_256 : a[1];
        gp.indStages[a[0]].scale[1] = a[2] > GX_ITS_256 ? GX_ITS_256 : a[2];
      }
      break;
    case kOpIndMtx:
      if (a[0] >= GX_ITM_0 && a[0] <= GX_ITM_2) {
        for (int i = 0; i < 6; ++i) gp.indMtx[a[0] - GX_ITM_0][i] = AsFloat(a[1 + i]);
        gp.indMtxExp[a[0] - GX_ITM_0] = static_cast<s32>(a[7]);
      }
      break;
    case kOpTevIndirect:
      if (a[0] < 16) {
        TevStage& st = gp.stages[a[0]];
        st.indStage = a[1] & 3;
        st.indFormat = a[2] & 3;
        st.indBias = a[3] & 7;
        st.indMatrix = a[4] <= GX_ITM_2 ? a[4] : GX_ITM_OFF;
        st.indWrap[0] = a[5] <= GX_ITW_0 ? a[5] : GX_ITW_OFF;
        st.indWrap[1] = a[6] <= GX_ITW_0 ? a[6] : GX_ITW_OFF;
        st.indAddPrev = a[7] != 0;
        st.indUtcLod = a[8] != 0;
        st.indAlpha = a[9] & 3;
      }
      break;
    case kOpTevSwapMode:
      if (a[0] < 16) {
        gp.stages[a[0]].rasSwap = a[1] & 3;
        gp.stages[a[0]].texSwap = a[2] & 3;
      }
      break;
    case kOpTevSwapTable:
      if (a[0] < 4)
        for (int k = 0; k < 4; ++k) gp.swapTables[a[0]][k] = static_cast<u8>(a[1 + k] & 3);
      break;
    case kOpLoadTlut: {
      if (a[1] >= GX_MAX_TLUT) break;
      Tlut& t = gp.tluts[a[1]];
      const u8* lut = reinterpret_cast<const u8*>((u64{a[2]} << 32) | a[3]);
      t.format = a[4];
      t.entries = a[5] > 256 ? 256 : a[5];
      for (u32 i = 0; i < t.entries; ++i) t.values[i] = static_cast<u16>((lut[2 * i] << 8) | lut[2 * i + 1]);
      ++t.generation;
      break;
    }
    case kOpLoadTexObj:
      if (a[0] < 8) {
        std::memcpy(gp.texMaps[a[0]].words, a + 1, 32);
        gp.texMapLoaded[a[0]] = true;
      }
      break;
    case kOpInvalidateTex:
      ClearTextureCache();
      break;
    case kOpNumTevStages:
      gp.numTevStages = a[0] < 1 ? 1 : (a[0] > 16 ? 16 : a[0]);
      break;
    case kOpTevOrder:
      if (a[0] < 16) {
        gp.stages[a[0]].coord = a[1];
        gp.stages[a[0]].map = a[2];
        gp.stages[a[0]].channel = a[3];
      }
      break;
    case kOpTevColorIn:
    case kOpTevAlphaIn:
      if (a[0] < 16)
        for (int i = 0; i < 4; ++i)
          (op == kOpTevColorIn ? gp.stages[a[0]].colourIn : gp.stages[a[0]].alphaIn)[i] = a[1 + i];
      break;
    case kOpTevColorOp:
    case kOpTevAlphaOp:
      if (a[0] < 16)
        for (int i = 0; i < 5; ++i)
          (op == kOpTevColorOp ? gp.stages[a[0]].colourOp : gp.stages[a[0]].alphaOp)[i] = a[1 + i];
      break;
    case kOpTevReg:
      if (a[0] < 4)
        for (int i = 0; i < 4; ++i) gp.tevRegs[a[0]][i] = static_cast<s16>(a[1 + i]);
      break;
    case kOpTevKColor:
      if (a[0] < 4) UnpackColour(a[1], gp.kColours[a[0]]);
      break;
    case kOpTevKSel:
      if (a[0] < 16) (a[1] == 0 ? gp.stages[a[0]].kColourSel : gp.stages[a[0]].kAlphaSel) = a[2];
      break;
    case kOpAlphaCompare:
      for (int i = 0; i < 5; ++i) gp.alphaCompare[i] = a[i];
      break;
    case kOpZMode:
      gp.zEnable = a[0] != 0;
      gp.zFunc = a[1] & 7;
      gp.zUpdate = a[2] != 0;
      break;
    case kOpZCompLoc:
      gp.zBeforeTexture = a[0] != 0;
      break;
    case kOpBlend:
      for (int i = 0; i < 4; ++i) gp.blend[i] = a[i];
      break;
    case kOpColorUpdate:
      gp.colourUpdate = a[0] != 0;
      break;
    case kOpAlphaUpdate:
      gp.alphaUpdate = a[0] != 0;
      break;
    case kOpDstAlpha:
      gp.dstAlphaOn = a[0] != 0;
      gp.dstAlpha = static_cast<u8>(a[1]);
      break;
    case kOpPixelFmt:
      gp.pixelFormat = a[0] <= GX_PF_RGB565_Z16 ? a[0] : GX_PF_RGB8_Z24;
      break;
    case kOpDispCopySrc:
      for (int i = 0; i < 4; ++i) gp.copySrc[i] = a[i];
      break;
    case kOpDispCopyDst:
      gp.copyDst[0] = a[0];
      gp.copyDst[1] = a[1];
      break;
    case kOpDispCopyYScale:
      gp.yScale = AsFloat(a[0]);
      break;
    case kOpCopyClear:
      UnpackColour(a[0], gp.copyClear);
      gp.copyClearZ = a[1] & 0xFFFFFF;
      break;
    case kOpFog:
      gp.fogType = a[0];
      for (int i = 0; i < 4; ++i) gp.fog[i] = AsFloat(a[1 + i]);
      UnpackColour(a[5], gp.fogColour);
      break;
    case kOpCopyDisp:
      // Under the interrupt lock, as the video interface presents the picture.
      WithInterrupts([&] { CopyDisplay(gp, reinterpret_cast<u8*>((u64{a[0]} << 32) | a[1]), a[2] != 0); });
      break;
    default:
      break;
  }
  (void)n;
}

void EmitPointer(u16 op, const void* p, std::initializer_list<u32> more) {
  u32 args[8];
  const u64 v = reinterpret_cast<u64>(p);
  args[0] = static_cast<u32>(v >> 32);
  args[1] = static_cast<u32>(v);
  u32 n = 2;
  for (u32 m : more) args[n++] = m;
  Emit(op, args, n);
}

}  // namespace

void ExecuteCommand(u16 op, const u32* args, u32 n) { Execute(op, args, n); }

void RunLateCommands() {
  Interrupts lock;
  {
    std::lock_guard guard(F().guard);
    if (!F().late) return;
  }
  Flush(true);
}

}  // namespace console::gx

using namespace console::gx;

GXFifoObj* GXInit(void* base, u32 size) {
  Interrupts lock;
  Settle();  // the GP's thread finishes what was flushed; the rest is dropped
  Front& s = F();
  {
    std::lock_guard guard(s.guard);
    GXInitFifoBase(&s.fifo, base, size);
    s.cpu = &s.fifo;
    s.gpFifo = &s.fifo;
    SetFlushed(s, s.fifo.write, true);
    s.breakArmed = false;
    s.breakRaised = false;
    s.breakPoint = nullptr;
    s.reportedFull = false;
  }
  ResetGpState();
  for (int i = 0; i < 7; ++i) s.projection[i] = Gp().projection[i];
  return &s.fifo;
}

void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size) {
  if (fifo == nullptr) return;
  fifo->base = static_cast<u8*>(base);
  fifo->size = size & ~31u;
  fifo->read = fifo->base;
  fifo->write = fifo->base;
  fifo->wraps = 0;
}

void GXSetCPUFifo(GXFifoObj* fifo) {
  Interrupts lock;
  Front& s = F();
  if (fifo == nullptr) {
    // Detached: what waits is executed, later calls run at once.
    CatchUp();
    std::lock_guard guard(s.guard);
    s.cpu = nullptr;
    s.breakArmed = false;
    return;
  }
  if (fifo->base == nullptr || fifo->size < 64) return;
  Settle();
  std::lock_guard guard(s.guard);
  s.cpu = fifo;
  SetFlushed(s, fifo->read, true);
}
void GXSetGPFifo(GXFifoObj* fifo) {
  Interrupts lock;
  F().gpFifo = fifo;
}
GXFifoObj* GXGetCPUFifo() {
  Interrupts lock;
  return F().cpu;
}
void GXGetFifoPtrs(const GXFifoObj* fifo, void** read, void** write) {
  Interrupts lock;
  std::lock_guard guard(F().guard);
  if (read != nullptr) *read = fifo != nullptr ? fifo->read : nullptr;
  if (write != nullptr) *write = fifo != nullptr ? fifo->write : nullptr;
}
void* GXGetFifoBase(const GXFifoObj* fifo) { return fifo != nullptr ? fifo->base : nullptr; }
u32 GXGetFifoSize(const GXFifoObj* fifo) { return fifo != nullptr ? fifo->size : 0; }

void GXFlush() {
  Interrupts lock;
  Flush();
}
// The GP cannot finish while it is held at a breakpoint; these return then
// with the rest still queued.
void GXDrawDone() {
  Interrupts lock;
  CatchUp();
}
void GXPixModeSync() { GXDrawDone(); }

void GXAbortFrame() {
  Interrupts lock;
  Settle();  // what was flushed is executed first, as on the synchronous GP
  Front& s = F();
  {
    std::lock_guard guard(s.guard);
    // From a callback of the GP's thread, what the CPU wrote after the last
    // flush point stays: the synchronous GP would not have seen it yet.
    if (s.cpu != nullptr) {
      if (!tOnGpThread) s.flushed = s.cpu->write;
      s.cpu->read = s.flushed;
      s.released = s.flushed;
    }
    s.breakRaised = false;
  }
  Gp().primitive = 0;
  Gp().vertices.clear();
}

void GXSetDrawSync(u16 token) {
  Cmd(kOpDrawSync, token);
  GXFlush();
}
// The late GP has not yet executed what came after the last retrace, so the
// token read here lags, as the console's does while the chip is busy.
u16 GXReadDrawSync() {
  Interrupts lock;
  Flush();
  Settle();
  std::lock_guard guard(F().guard);
  return F().token;
}
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback) {
  Interrupts lock;
  std::lock_guard guard(F().guard);
  GXDrawSyncCallback old = F().syncCallback;
  F().syncCallback = callback;
  return old;
}

void GXEnableBreakPt(void* address) {
  Interrupts lock;
  Front& s = F();
  {
    std::lock_guard guard(s.guard);
    s.breakPoint = static_cast<u8*>(address);
    s.breakArmed = true;
    s.breakRaised = false;
  }
  Flush();
}
void GXDisableBreakPt() {
  Interrupts lock;
  Front& s = F();
  {
    std::lock_guard guard(s.guard);
    s.breakArmed = false;
    s.breakRaised = false;
  }
  Flush();
}
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback) {
  Interrupts lock;
  std::lock_guard guard(F().guard);
  GXBreakPtCallback old = F().breakCallback;
  F().breakCallback = callback;
  return old;
}

void GXGetGPStatus(BOOL* overHigh, BOOL* underLow, BOOL* readIdle, BOOL* commandIdle, BOOL* breakpoint) {
  Interrupts lock;
  const Front& s = F();
  std::lock_guard guard(F().guard);
  const u32 used = s.cpu != nullptr ? Used(*s.cpu) : 0;
  const u32 size = s.cpu != nullptr ? s.cpu->size : 0;
  if (overHigh) *overHigh = used > size / 4 * 3;
  if (underLow) *underLow = used < size / 4;
  if (readIdle) *readIdle = used == 0;
  if (commandIdle) *commandIdle = used == 0 && !s.executing;
  if (breakpoint) *breakpoint = s.breakArmed && s.cpu != nullptr && s.cpu->read == s.breakPoint;
}
u32 GXGetOverflowCount() {
  Interrupts lock;
  return F().cpu != nullptr ? F().cpu->wraps : 0;
}
void GXSetCurrentGXThread() {}

void GXSetProjection(const Mtx44 m, GXProjectionType type) {
  float v[7];
  v[0] = static_cast<float>(type);
  v[1] = m[0][0];
  v[3] = m[1][1];
  v[5] = m[2][2];
  v[6] = m[2][3];
  if (type == GX_PERSPECTIVE) {
    v[2] = m[0][2];
    v[4] = m[1][2];
  } else {
    v[2] = m[0][3];
    v[4] = m[1][3];
  }
  GXSetProjectionv(v);
}
void GXSetProjectionv(const float* values) {
  Interrupts lock;
  u32 a[7];
  for (int i = 0; i < 7; ++i) {
    a[i] = AsWord(values[i]);
    F().projection[i] = values[i];
  }
  Emit(kOpProjection, a, 7);
}
void GXGetProjectionv(float* values) {
  Interrupts lock;
  for (int i = 0; i < 7; ++i) values[i] = F().projection[i];
}
void GXLoadPosMtxImm(const Mtx m, u32 id) {
  u32 a[13];
  a[0] = id / 3;  // the console's matrix ids step by 3 words
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) a[1 + r * 4 + c] = AsWord(m[r][c]);
  Emit(kOpPosMtx, a, 13);
}
void GXLoadNrmMtxImm(const Mtx m, u32 id) {
  const float n[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
  GXLoadNrmMtxImm3x3(n, id);
}
void GXLoadNrmMtxImm3x3(const float m[3][3], u32 id) {
  u32 a[10];
  a[0] = id / 3;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[1 + r * 3 + c] = AsWord(m[r][c]);
  Emit(kOpNrmMtx, a, 10);
}
void GXSetCurrentMtx(u32 id) { Cmd(kOpCurrentMtx, id / 3); }

void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ) {
  const u32 a[6] = {AsWord(left), AsWord(top), AsWord(width), AsWord(height), AsWord(nearZ), AsWord(farZ)};
  Emit(kOpViewport, a, 6);
}
// Field jitter moves the viewport half a line on the console's interlaced
// fields; frames here are whole, so it draws as the plain viewport.
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ, u32) {
  GXSetViewport(left, top, width, height, nearZ, farZ);
}
void GXSetScissor(u32 left, u32 top, u32 width, u32 height) { Cmd(kOpScissor, left, top, width, height); }
void GXSetScissorBoxOffset(s32 x, s32 y) { Cmd(kOpScissorOffset, x, y); }
void GXSetCullMode(GXCullMode mode) { Cmd(kOpCull, mode); }
void GXSetClipMode(GXClipMode mode) { Cmd(kOpClipMode, mode); }
void GXSetDither(BOOL enable) { Cmd(kOpDither, enable != 0 ? 1u : 0u); }

namespace {
// The normal-binormal-tangent attribute shares the normal's descriptor,
// format and array.
GXAttr Slot(GXAttr attr) { return attr == GX_VA_NBT ? GX_VA_NRM : attr; }
}  // namespace

void GXClearVtxDesc() { Cmd(kOpClearVtxDesc); }
void GXSetVtxDesc(GXAttr attr, GXAttrType type) { Cmd(kOpVtxDesc, Slot(attr), type); }
void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac) {
  Cmd(kOpVtxAttrFmt, format, Slot(attr), count, type, frac);
}
void GXSetArray(GXAttr attr, const void* base, u8 stride) {
  EmitPointer(kOpArray, base, {static_cast<u32>(Slot(attr)), u32{stride}});
}
void GXInvalidateVtxCache() { Cmd(kOpState); }
void GXCallDisplayList(const void* list, u32 bytes) { EmitPointer(kOpCallList, list, {bytes}); }
void GXBeginDisplayList(void* list, u32 size) {
  Interrupts lock;
  Front& s = F();
  s.list = static_cast<u8*>(list);
  s.listSize = list != nullptr ? size : 0;
  s.listAt = 0;
  s.listOverflow = false;
  s.recording.store(list != nullptr, std::memory_order_relaxed);
}
u32 GXEndDisplayList() {
  Interrupts lock;
  Front& s = F();
  if (s.list == nullptr) return 0;
  while (s.listAt % 32 != 0 && !s.listOverflow) ListPut(s, GX_NOP, 1);
  const u32 size = s.listOverflow ? 0 : s.listAt;
  s.list = nullptr;
  s.recording.store(false, std::memory_order_relaxed);
  return size;
}
void GXDrawSphere(u8 numMajor, u8 numMinor) {
  if (numMajor == 0 || numMinor == 0) return;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  constexpr double kPi = 3.14159265358979323846;
  const auto put = [](double latitude, double longitude) {
    const float x = static_cast<float>(std::cos(latitude) * std::cos(longitude));
    const float y = static_cast<float>(std::cos(latitude) * std::sin(longitude));
    const float z = static_cast<float>(std::sin(latitude));
    GXPosition3f32(x, y, z);
    GXNormal3f32(x, y, z);
  };
  for (u32 band = 0; band < numMajor; ++band) {
    const double low = kPi * (static_cast<double>(band) / numMajor - 0.5);
    const double high = kPi * (static_cast<double>(band + 1) / numMajor - 0.5);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, static_cast<u16>(2 * (numMinor + 1)));
    for (u32 step = 0; step <= numMinor; ++step) {
      const double longitude = 2.0 * kPi * step / numMinor;
      put(high, longitude);
      put(low, longitude);
    }
    GXEnd();
  }
}
void GXBegin(GXPrimitive primitive, GXVtxFmt format, u16 vertices) {
  if (Recorded(static_cast<u8>(primitive | (format & 7u)), vertices)) return;
  Cmd(kOpBegin, primitive, format, vertices);
}
void GXPosition3f32(float x, float y, float z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpPosF, AsWord(x), AsWord(y), AsWord(z));
}
void GXPosition2f32(float x, float y) {
  if (Recorded(x, y)) return;
  Cmd(kOpPosF, AsWord(x), AsWord(y), AsWord(0.0f));
}
void GXPosition3s16(s16 x, s16 y, s16 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpPosI, static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(z));
}
void GXPosition2s16(s16 x, s16 y) {
  if (Recorded(x, y)) return;
  Cmd(kOpPosI, static_cast<s32>(x), static_cast<s32>(y), 0);
}
void GXNormal3f32(float x, float y, float z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpNormal, AsWord(x), AsWord(y), AsWord(z));
}
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
  if (Recorded(r, g, b, a)) return;
  Cmd(kOpColour, PackColour(GXColor{r, g, b, a}));
}
void GXColor1u32(u32 rgba) {
  if (Recorded(rgba)) return;
  Cmd(kOpColour, rgba);
}
void GXTexCoord2f32(float s, float t) {
  if (Recorded(s, t)) return;
  Cmd(kOpTexF, AsWord(s), AsWord(t));
}
void GXTexCoord2s16(s16 s, s16 t) {
  if (Recorded(s, t)) return;
  Cmd(kOpTexI, static_cast<s32>(s), static_cast<s32>(t));
}
void GXTexCoord2u8(u8 s, u8 t) {
  if (Recorded(s, t)) return;
  Cmd(kOpTexI, s, t);
}
void GXMatrixIndex1u8(u8 index) {
  if (Recorded(index)) return;
  Cmd(kOpMatrixIndex, index);
}
void GXPosition3u16(u16 x, u16 y, u16 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpPosI, u32{x}, u32{y}, u32{z});
}
void GXPosition3s8(s8 x, s8 y, s8 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpPosI, static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(z));
}
void GXPosition3u8(u8 x, u8 y, u8 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpPosI, u32{x}, u32{y}, u32{z});
}
void GXNormal3s16(s16 x, s16 y, s16 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpNormalI, static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(z), 14);
}
void GXNormal3s8(s8 x, s8 y, s8 z) {
  if (Recorded(x, y, z)) return;
  Cmd(kOpNormalI, static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(z), 6);
}
void GXColor3u8(u8 r, u8 g, u8 b) {
  if (Recorded(r, g, b)) return;
  Cmd(kOpColour, PackColour(GXColor{r, g, b, 255}));
}
void GXColor1u16(u16 packed) {
  if (Recorded(packed)) return;
  Cmd(kOpColour16, packed);
}
void GXTexCoord2u16(u16 s, u16 t) {
  if (Recorded(s, t)) return;
  Cmd(kOpTexI, u32{s}, u32{t});
}
void GXTexCoord2s8(s8 s, s8 t) {
  if (Recorded(s, t)) return;
  Cmd(kOpTexI, static_cast<s32>(s), static_cast<s32>(t));
}
void GXPosition1x8(u8 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexPos, index);
}
void GXPosition1x16(u16 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexPos, index);
}
void GXNormal1x8(u8 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexNormal, index);
}
void GXNormal1x16(u16 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexNormal, index);
}
void GXColor1x8(u8 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexColour, index);
}
void GXColor1x16(u16 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexColour, index);
}
void GXTexCoord1x8(u8 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexTex, index);
}
void GXTexCoord1x16(u16 index) {
  if (Recorded(index)) return;
  Cmd(kOpIndex, kIndexTex, index);
}

void GXSetNumChans(u8 count) { Cmd(kOpNumChans, count); }
void GXSetChanCtrl(GXChannelID channel, BOOL enable, GXColorSrc ambientSource, GXColorSrc materialSource,
                   u32 lightMask, GXDiffuseFn diffuse, GXAttnFn attenuation) {
  Cmd(kOpChanCtrl, channel, enable, ambientSource, materialSource, lightMask, diffuse, attenuation);
}
void GXLoadLightObjImm(const GXLightObj* object, GXLightID light) {
  if (object == nullptr || light == GX_LIGHT_NULL) return;
  u32 a[14];
  a[0] = static_cast<u32>(std::countr_zero(static_cast<u32>(light)));
  std::memcpy(a + 1, object->words, 13 * 4);
  Emit(kOpLight, a, 14);
}
void GXSetChanMatColor(GXChannelID channel, GXColor colour) { Cmd(kOpChanMat, channel, PackColour(colour)); }
void GXSetChanAmbColor(GXChannelID channel, GXColor colour) { Cmd(kOpChanAmb, channel, PackColour(colour)); }
void GXSetNumTexGens(u8 count) { Cmd(kOpNumTexGens, count); }
void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix) {
  GXSetTexCoordGen2(coord, type, source, matrix, FALSE, GX_PTIDENTITY);
}
void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix, BOOL normalize,
                       u32 postMatrix) {
  Cmd(kOpTexCoordGen, coord, type, source, matrix, normalize != 0 ? 1 : 0, postMatrix);
}
void GXLoadTexMtxImm(const float m[][4], u32 id, GXTexMtxType type) {
  if (m == nullptr) return;
  const u32 rows = type == GX_MTX2x4 && id < GX_PTTEXMTX0 ? 2 : 3;
  u32 a[14];
  a[0] = id;
  a[1] = rows;
  for (u32 r = 0; r < rows; ++r)
    for (u32 c = 0; c < 4; ++c) a[2 + r * 4 + c] = AsWord(m[r][c]);
  Emit(kOpTexMtx, a, 2 + rows * 4);
}

void GXLoadTlut(const GXTlutObj* tlut, u32 name) {
  if (tlut == nullptr) return;
  const u64 p = (u64{tlut->words[0]} << 32) | tlut->words[1];
  Cmd(kOpLoadTlut, 0, name, static_cast<u32>(p >> 32), static_cast<u32>(p), tlut->words[2] >> 16,
      tlut->words[2] & 0xFFFF);
}
void GXInitTlutObj(GXTlutObj* tlut, void* lut, GXTlutFmt format, u16 entries) {
  if (tlut == nullptr) return;
  const u64 p = reinterpret_cast<u64>(lut);
  tlut->words[0] = static_cast<u32>(p >> 32);
  tlut->words[1] = static_cast<u32>(p);
  tlut->words[2] = (static_cast<u32>(format) << 16) | entries;
}
u16 GXGetTlutObjNumEntries(const GXTlutObj* tlut) {
  return tlut != nullptr ? static_cast<u16>(tlut->words[2] & 0xFFFF) : 0;
}
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map) {
  if (obj == nullptr) return;
  u32 a[9];
  a[0] = map;
  std::memcpy(a + 1, obj->words, 32);
  Emit(kOpLoadTexObj, a, 9);
}
void GXInvalidateTexAll() { Cmd(kOpInvalidateTex); }

void GXSetNumTevStages(u8 count) { Cmd(kOpNumTevStages, count); }
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID channel) {
  Cmd(kOpTevOrder, stage, coord, map, channel);
}
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
  Cmd(kOpTevColorIn, stage, a, b, c, d);
}
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
  Cmd(kOpTevAlphaIn, stage, a, b, c, d);
}
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out) {
  Cmd(kOpTevColorOp, stage, op, bias, scale, clamp, out);
}
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out) {
  Cmd(kOpTevAlphaOp, stage, op, bias, scale, clamp, out);
}
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
  // Later stages take the previous stage's output where stage 0 takes the
  // rasterised colour.
  const GXTevColorArg ras = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
  const GXTevAlphaArg rasA = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
  switch (mode) {
    case GX_MODULATE:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, ras, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, rasA, GX_CA_ZERO);
      break;
    case GX_DECAL:
      GXSetTevColorIn(stage, ras, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, rasA);
      break;
    case GX_BLEND:
      GXSetTevColorIn(stage, ras, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, rasA, GX_CA_ZERO);
      break;
    case GX_REPLACE:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    default:  // GX_PASSCLR
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, ras);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, rasA);
      break;
  }
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
}
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 c) {
  Cmd(kOpTevReg, reg, static_cast<s32>(c.r), static_cast<s32>(c.g), static_cast<s32>(c.b), static_cast<s32>(c.a));
}
void GXSetTevKColor(GXTevKColorID id, GXColor colour) { Cmd(kOpTevKColor, id, PackColour(colour)); }
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) { Cmd(kOpTevKSel, stage, 0, sel); }
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) { Cmd(kOpTevKSel, stage, 1, sel); }

void GXSetNumIndStages(u8 count) { Cmd(kOpNumIndStages, count); }
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map) {
  Cmd(kOpIndOrder, stage, coord, map);
}
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT) {
  Cmd(kOpIndScale, stage, scaleS, scaleT);
}
void GXSetIndTexMtx(GXIndTexMtxID matrix, const float offset[2][3], s8 scaleExp) {
  if (offset == nullptr) return;
  Cmd(kOpIndMtx, matrix, AsWord(offset[0][0]), AsWord(offset[0][1]), AsWord(offset[0][2]),
      AsWord(offset[1][0]), AsWord(offset[1][1]), AsWord(offset[1][2]), static_cast<s32>(scaleExp));
}
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format,
                      GXIndTexBiasSel bias, GXIndTexMtxID matrix, GXIndTexWrap wrapS, GXIndTexWrap wrapT,
                      BOOL addPrev, BOOL utcLod, GXIndTexAlphaSel alphaSel) {
  Cmd(kOpTevIndirect, stage, indStage, format, bias, matrix, wrapS, wrapT, addPrev != 0 ? 1 : 0,
      utcLod != 0 ? 1 : 0, alphaSel);
}
void GXSetTevIndWarp(GXTevStageID stage, GXIndTexStageID indStage, BOOL signedOffsets, BOOL replaceMode,
                     GXIndTexMtxID matrix) {
  const GXIndTexWrap wrap = replaceMode != 0 ? GX_ITW_0 : GX_ITW_OFF;
  GXSetTevIndirect(stage, indStage, GX_ITF_8, signedOffsets != 0 ? GX_ITB_STU : GX_ITB_NONE, matrix, wrap,
                   wrap, FALSE, FALSE, GX_ITBA_OFF);
}
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
  Cmd(kOpTevSwapMode, stage, rasSel, texSel);
}
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha) {
  Cmd(kOpTevSwapTable, table, red, green, blue, alpha);
}
void GXSetTevDirect(GXTevStageID stage) {
  GXSetTevIndirect(stage, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, GX_ITW_OFF, GX_ITW_OFF, FALSE,
                   FALSE, GX_ITBA_OFF);
}

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
  Cmd(kOpAlphaCompare, comp0, ref0, op, comp1, ref1);
}
void GXSetZMode(BOOL enable, GXCompare func, BOOL update) { Cmd(kOpZMode, enable, func, update); }
void GXSetZCompLoc(BOOL beforeTexture) { Cmd(kOpZCompLoc, beforeTexture); }
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor source, GXBlendFactor destination, GXLogicOp op) {
  Cmd(kOpBlend, mode, source, destination, op);
}
void GXSetColorUpdate(BOOL enable) { Cmd(kOpColorUpdate, enable); }
void GXSetAlphaUpdate(BOOL enable) { Cmd(kOpAlphaUpdate, enable); }
void GXSetDstAlpha(BOOL enable, u8 alpha) { Cmd(kOpDstAlpha, enable, alpha); }
void GXSetPixelFmt(GXPixelFmt format, GXZFmt16) { Cmd(kOpPixelFmt, format); }
void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor colour) {
  Cmd(kOpFog, type, AsWord(startZ), AsWord(endZ), AsWord(nearZ), AsWord(farZ), PackColour(colour));
}
void GXSetLineWidth(u8, u32) { Cmd(kOpState); }

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height) { Cmd(kOpDispCopySrc, left, top, width, height); }
void GXSetDispCopyDst(u16 width, u16 height) { Cmd(kOpDispCopyDst, width, height); }
float GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
  return efbHeight == 0 ? 1.0f : static_cast<float>(xfbHeight) / static_cast<float>(efbHeight);
}
u32 GXSetDispCopyYScale(float scale) {
  Cmd(kOpDispCopyYScale, AsWord(scale));
  GXDrawDone();
  return static_cast<u32>(static_cast<float>(Gp().copySrc[3]) * scale);
}
void GXSetCopyFilter(BOOL, const u8[12][2], BOOL, const u8[7]) { Cmd(kOpState); }
void GXSetDispCopyGamma(GXGamma) { Cmd(kOpState); }
void GXSetFieldMode(BOOL, BOOL) { Cmd(kOpState); }
void GXSetCopyClear(GXColor colour, u32 z) { Cmd(kOpCopyClear, PackColour(colour), z); }
void GXCopyDisp(void* destination, BOOL clear) { EmitPointer(kOpCopyDisp, destination, {static_cast<u32>(clear)}); }
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
  Cmd(kOpTexCopySrc, left, top, width, height);
}
void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, BOOL mipmap) {
  Cmd(kOpTexCopyDst, width, height, format, mipmap != 0 ? 1 : 0);
}
void GXCopyTex(void* destination, BOOL clear) {
  EmitPointer(kOpCopyTex, destination, {static_cast<u32>(clear != 0 ? 1 : 0)});
}

namespace console::host {

u64 GXCommandCount() {
  Interrupts lock;
  return gCommands;
}

u64 GXBusyNanoseconds() {
  std::lock_guard lock(gBusy.guard);
  u64 ns = gBusy.nanoseconds;
  if (gBusy.depth != 0) {
    const auto open = BusyClock::Clock::now() - gBusy.since;
    ns += static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(open).count());
  }
  return ns;
}

GXPixelState GXPeekPixelState() {
  Interrupts lock;
  CatchUp();
  const GpState& gp = Gp();
  GXPixelState p{};
  p.zEnable = gp.zEnable;
  p.zUpdate = gp.zUpdate;
  p.zBeforeTexture = gp.zBeforeTexture;
  p.colourUpdate = gp.colourUpdate;
  p.alphaUpdate = gp.alphaUpdate;
  p.zFunc = gp.zFunc;
  p.cull = gp.cull;
  for (int i = 0; i < 4; ++i) p.blend[i] = gp.blend[i];
  for (int i = 0; i < 5; ++i) p.alphaCompare[i] = gp.alphaCompare[i];
  p.fogType = gp.fogType;
  for (int i = 0; i < 4; ++i) p.fog[i] = gp.fog[i];
  p.fogColour = GXColor{gp.fogColour[0], gp.fogColour[1], gp.fogColour[2], gp.fogColour[3]};
  for (int c = 0; c < 2; ++c) {
    const u8* m = gp.channels[c].material;
    p.material[c] = GXColor{m[0], m[1], m[2], gp.channels[c + 2].material[3]};
  }
  p.pixelFormat = gp.pixelFormat;
  p.clipDisabled = gp.clipDisabled;
  p.dither = gp.dither;
  return p;
}

bool GXPeekTexMap(GXTexMapID map, GXTexObj* obj) {
  Interrupts lock;
  CatchUp();
  if (map >= 8 || !Gp().texMapLoaded[map]) return false;
  if (obj != nullptr) *obj = Gp().texMaps[map];
  return true;
}

void PauseGp(bool paused) {
  Interrupts lock;
  {
    std::lock_guard guard(F().guard);
    F().paused = paused;
  }
  if (paused) Settle();  // the GP's thread ends the command it is in
  else Flush();
}

void GXSetLateGp(bool late) {
  Interrupts lock;
  {
    std::lock_guard guard(F().guard);
    F().late = late;
  }
  if (!late) Flush(true);
}

bool GXLateGp() {
  Interrupts lock;
  std::lock_guard guard(F().guard);
  return F().late;
}

void GXPoisonFreed(void* memory, std::size_t bytes) {
  if (memory != nullptr && GXLateGp()) std::memset(memory, 0xDB, bytes);
}

void GXSetGpThread(bool threaded) {
  Interrupts lock;
  Front& s = F();
  std::unique_lock guard(s.guard);
  if (threaded == s.threaded) return;
  if (threaded || !s.running) {
    s.threaded = threaded;
    // Not inside a drain of the synchronous GP (a callback turning the thread
    // on): that drain finishes what is flushed, and the thread starts at the
    // next flush point.
    if (threaded && !s.draining && CanRun(s)) StartThread();
    return;
  }
  // What is flushed is executed first; what a breakpoint or a pause holds
  // stays queued for the synchronous GP.
  WaitGp(guard, [&] { return Stopped(s); });
  s.threaded = false;
  s.quit = true;
  s.work.notify_all();
  WaitGp(guard, [&] { return !s.running; });
  s.quit = false;
}

}  // namespace console::host
