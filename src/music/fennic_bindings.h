#pragma once
// The music engine's bindings: the sound binding that makes one track
// implementation per music track, the track implementations over the sound
// library, the platform binding (clock, debug print, file loads, the
// periodic task of task passes) and the allocator binding.
#include <cstdint>
#include <new>
#include <utility>

#include "music/fennic.h"
#include "platform/allocator/allocator.h"
#include "sound/snd.h"

namespace Fennic {

// One loaded sub-bank of a bank track.
struct FENNICSUBBANKSTATUS {
  FENNICSUBBANKINFO info;
  std::int32_t subbanknum;  // -1: the slot is free
  std::int32_t ready;
  std::int32_t external;  // attached from outside: never removed or freed here
  std::int32_t bankhandle;
  char* filedata;
  std::int32_t lastplaytime;
};

// One play request of a track implementation.
struct FENNICQUEUEINFO {
  std::uint32_t duration;
  std::int32_t requesthandle;  // -1: free
  std::uint32_t timeremaining;
  std::int32_t node;
  std::int32_t beat;
};

class IFennicTrack {
 public:
  virtual ~IFennicTrack();
  virtual void SetTrackInfo(FENNICTRACKINFO* info) { mTrackInfo = info; }
  virtual void UpdateStatus() = 0;
  virtual int Stop() = 0;
  virtual int Pause(int on) = 0;
  virtual int CheckStatus() = 0;
  virtual int GetFennicStatus(FENNICSTATUS* status) = 0;
  virtual int ReadyForNewRequest() = 0;
  virtual int TimeRemaining(int request) = 0;
  virtual int TimeBuffered() = 0;
  virtual int Play(int node, unsigned offset, int beat, int option, unsigned length) = 0;
  virtual int GetVolume() { return mVolume; }
  virtual int SetVolume(int v) = 0;
  virtual int GetDryLevel() { return mDryLevel; }
  virtual int SetDryLevel(int level) = 0;
  virtual int GetFXSendLevel(int) { return mFXSendLevel; }
  virtual int SetFXSendLevel(int bus, int level) = 0;
  virtual int GetPitchMult() = 0;
  virtual int SetPitchMult(int mult) = 0;
  virtual int GetStretchMult() = 0;
  virtual int SetStretchMult(int mult) = 0;
  virtual int GetHandle() { return mHandle; }
  virtual void* GetPlayOpts() { return mPlayOpts; }
  virtual void SetName(const char* name) = 0;
  virtual void SetFilePath(char*) {}
  virtual int StreamCache(char* mem, int size) = 0;
  virtual int ModifyHold(int ms) = 0;
  virtual int GetNumSubBanks() { return mTrackInfo ? static_cast<int>(mTrackInfo->numsubbanks.get()) : 0; }
  virtual int GetMaxSubBanks() { return mMaxSubBanks; }
  virtual FENNICSUBBANKSTATUS* GetSubBankPtr(int) { return nullptr; }
  virtual FENNICSUBBANKSTATUS* GetAvailSubBankPtr() { return nullptr; }
  virtual int AddSubBank(int, void*) { return FENNICERR_BAD; }
  virtual int AddSubBankDone(int) { return FENNICERR_BAD; }
  virtual int DetachSubBankHeader(int, int) { return FENNICERR_BAD; }
  virtual int RemoveSubBank(int) { return FENNICERR_BAD; }

  std::int32_t mHandle = -1;
  std::int32_t mStatusCode = 0;
  std::int32_t mFXSendLevel = 0;
  std::int32_t mDryLevel = 127;
  std::int32_t mVolume = 127;
  std::int32_t mMaxRequests = 1;
  std::int32_t mActiveRequests = 0;
  std::int32_t mUpdateStatus = 1;
  void* mPlayOpts = nullptr;
  FENNICSTATUS mStatus{};
  FENNICTRACKINFO* mTrackInfo = nullptr;
  std::int32_t mMaxSubBanks = 0;
  FENNICSUBBANKSTATUS* mSubBanks = nullptr;

 protected:
  IFennicTrack();
};

class IFennicToSnd {
 public:
  virtual ~IFennicToSnd() = default;
  virtual int CreateStreamTrack(IFennicTrack** out, int maxrequests, float seconds, int bytesperms) = 0;
  virtual int CreateBankTrack(IFennicTrack** out, int maxsubbanks) = 0;
  virtual void GetDefaultPlayOpts(void* opts) = 0;

  static IFennicToSnd* sndimp;
};

// The sound binding over the sound library: registers the engine's timer
// pass as a 100 Hz client while it exists.
class FennicToSnd : public IFennicToSnd {
 public:
  FennicToSnd();
  ~FennicToSnd() override;
  int CreateStreamTrack(IFennicTrack** out, int maxrequests, float seconds, int bytesperms) override;
  int CreateBankTrack(IFennicTrack** out, int maxsubbanks) override;
  void GetDefaultPlayOpts(void* opts) override;
};

// What both sound-library implementations share.
class FennicTrackSnd : public IFennicTrack {
 public:
  FennicTrackSnd();
  void UpdateStatus() override { mUpdateStatus = 1; }
  int Pause(int on) override;
  int GetFennicStatus(FENNICSTATUS* status) override;
  int ReadyForNewRequest() override;
  int TimeBuffered() override { return mStatus.timebuffered; }
  int SetDryLevel(int) override { return 0; }
  int SetFXSendLevel(int, int) override { return 0; }
  int GetPitchMult() override { return mSndPlayOpts.pitchmult; }
  int GetStretchMult() override { return mSndPlayOpts.timemult; }
  void SetName(const char* name) override;
  int StreamCache(char*, int) override { return 0; }
  int ModifyHold(int) override { return -1; }

 protected:
  // -8 outside the range, -1 when v is the current value, 0 when it must be applied.
  int CheckVolume(int v) const;
  int CheckPitch(int mult) const;
  int CheckStretch(int mult) const;
  // Bar and beat lengths and the playing beat from the playing node.
  void FillBeats();

  char mName[16] = {};
  char mPath[128] = {};
  SNDPLAYOPTS mSndPlayOpts{};
  std::int32_t mPitchMult = 4096;
  char* mBuffer = nullptr;
};

// A track that plays its nodes' file data back to back through one stream
// of the sound library, with up to mMaxRequests requests queued on it.
class FennicTrackSndStream : public FennicTrackSnd {
 public:
  explicit FennicTrackSndStream(int maxrequests);
  ~FennicTrackSndStream() override;
  int Stop() override;
  int CheckStatus() override;
  int GetFennicStatus(FENNICSTATUS* status) override;
  int TimeRemaining(int request) override;
  int Play(int node, unsigned offset, int beat, int option, unsigned length) override;
  int SetVolume(int v) override;
  int SetDryLevel(int level) override;
  int SetFXSendLevel(int bus, int level) override;
  int SetPitchMult(int mult) override;
  int SetStretchMult(int mult) override;
  void SetFilePath(char* path) override;
  int StreamCache(char* mem, int size) override;
  int ModifyHold(int ms) override;
  // -188 when a stream is attached already.
  virtual int AttachStreamInstance(int handle, char* mem);
  // The stream's handle (its memory handed back in mem), -43 without one.
  virtual int DetachStreamInstance(char*& mem);

 private:
  FENNICQUEUEINFO* mRequests = nullptr;  // newest first
  char* mCacheMem = nullptr;
  std::int32_t mCacheSize = 0;
};

// A track that plays patches of its sub-banks, one request at a time.
class FennicTrackSndBank : public FennicTrackSnd {
 public:
  explicit FennicTrackSndBank(int maxsubbanks);
  ~FennicTrackSndBank() override;
  int Stop() override;
  int CheckStatus() override;
  int TimeRemaining(int request) override;
  int Play(int node, unsigned offset, int beat, int option, unsigned length) override;
  int SetVolume(int v) override;
  int SetDryLevel(int level) override;
  int SetFXSendLevel(int bus, int level) override;
  int SetPitchMult(int mult) override;
  int SetStretchMult(int mult) override;
  FENNICSUBBANKSTATUS* GetSubBankPtr(int subbank) override;
  FENNICSUBBANKSTATUS* GetAvailSubBankPtr() override;
  int AddSubBank(int subbank, void* data) override;
  int AddSubBankDone(int subbank) override;
  int DetachSubBankHeader(int subbank, int status) override;
  int RemoveSubBank(int subbank) override;
  virtual int AttachSubBank(int subbank, int bankhandle);
  virtual int DetachSubBank(int subbank);

 private:
  std::int32_t mPatchNum = -1;
  std::int32_t mFXBus = 0;
  FENNICQUEUEINFO mRequest{0, -1, 0, -1, -1};
};

enum SynchMode { FILELOAD_SYNC = 0, FILELOAD_ASYNC = 1 };

class IFennicToSarn {
 public:
  using AbortFn = void (*)(const char* format, ...);
  using PrintFn = int (*)(const char* format, ...);

  virtual ~IFennicToSarn() = default;
  virtual void SetAbortMessageFunc(AbortFn f) { fennicabortmsg = f; }
  virtual void SetDebugPrintFunc(PrintFn f) { fennicprintf = f; }
  virtual void SetLogPrintFunc(PrintFn f) { fenniclogf = f; }
  virtual unsigned GetMilliseconds() = 0;
  virtual int GetMinStreamBufferSize(int requests) = 0;
  virtual char* LoadFile(const char* name, int& op, int size) = 0;
  virtual int LoadFileDone(int op, char*& buffer) = 0;
  virtual char* LoadFileSync(const char* name, int size) = 0;
  virtual int FileExists(const char* name) = 0;
  virtual int FileSize(const char* name) = 0;
  virtual void SetSynchMode(SynchMode mode) { synchmode = mode; }
  virtual SynchMode GetSynchMode() { return synchmode; }

  AbortFn fennicabortmsg = nullptr;
  PrintFn fennicprintf = nullptr;
  PrintFn fenniclogf = nullptr;
  SynchMode synchmode = FILELOAD_SYNC;

  static IFennicToSarn* sarnimp;
};

// The platform binding over the core runtime: its timer, synchronous file
// calls, and a periodic task running the engine's task passes.
class FennicToSarn6 : public IFennicToSarn {
 public:
  FennicToSarn6();
  ~FennicToSarn6() override;
  unsigned GetMilliseconds() override;
  int GetMinStreamBufferSize(int requests) override;
  char* LoadFile(const char* name, int& op, int size) override;
  int LoadFileDone(int op, char*& buffer) override;
  char* LoadFileSync(const char* name, int size) override;
  int FileExists(const char* name) override;
  int FileSize(const char* name) override;
};

// Adds loads through the core runtime's asynchronous file loader.
class FennicToSarn6Async : public FennicToSarn6 {
 public:
  char* LoadFile(const char* name, int& op, int size) override;
  int LoadFileDone(int op, char*& buffer) override;
};

// The engine's memory through an allocator interface.
class FennicToIAllocator {
 public:
  static void* Alloc(std::uint32_t size);
  static void Free(void* p);

  static KZ::Allocator::IAllocator* memimp;
  static KZ::TagValuePair memimptags;
};

}  // namespace Fennic

Fennic::IFennicToSnd* FENNIC_vectortosnd();
Fennic::IFennicToSarn* FENNIC_vectortosarn6async();
void FENNIC_setallocator(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags);
// Installs bindings made with FENNICI_new (the engine deletes them at
// shutdown); the previous one is deleted.
void FENNIC_setsndimp(Fennic::IFennicToSnd* imp);
void FENNIC_setsarnimp(Fennic::IFennicToSarn* imp);
// The engine allocator's hooks (null when no allocator binding is installed).
void* FENNICI_memalloc(std::uint32_t size);
void FENNICI_memfree(void* p);

// Objects of the engine (bindings, track implementations) live in engine memory.
template <typename T, typename... Args>
T* FENNICI_new(Args&&... args) {
  void* p = FENNICI_memalloc(sizeof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void FENNICI_delete(T* p) {
  if (!p) return;
  p->~T();
  FENNICI_memfree(p);
}
