#pragma once
// Stand-ins for the game around the save library, for tests and `qmtool save
// run`: a text table that names each text by its id's name (with the
// parameters the library fills in), a game that answers every question from
// a script and records each call, and a worker thread that runs one turn at
// a time when told (so a run repeats exactly). Inline, header-only.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "framework/core/memcard_thread.h"
#include "savedata/memcard_interface.h"

namespace quillmoor::writers {

// The save library's texts: the id's name and its parameters.
inline const std::uint16_t* SaveTextStandIn(int id) {
  static const std::map<int, const char*> names = {
      {2, "LC_CONTINUE_WITHOUT_LOAD"},
      {3, "LC_RETRY"},
      {4, "LC_CONTINUE"},
      {5, "LC_CONTINUE_WITHOUT_SAVE"},
      {7, "LC_LOAD_FILE_NOT_FOUND %1 %2"},
      {9, "LC_DELETE_FILE"},
      {11, "LC_YES"},
      {12, "LC_NO"},
      {14, "LC_NO_MEMORY_CARD"},
      {15, "LC_WRONG_DEVICE"},
      {16, "LC_CORRUPT_CARD"},
      {17, "LC_DAMAGED_CARD"},
      {18, "LC_BOOTUP_INSUFFICIENT_SPACE_SINGLE_FILE_TYPE %1 %2 %3"},
      {20, "LC_BOOTUP_INSUFFICIENT_SPACE_MULTIPLE_FILE_TYPES_REQS %1 %2 %3"},
      {21, "LC_BOOTUP_INSUFFICIENT_SPACE_MULTIPLE_FILE_TYPES_END"},
      {24, "LC_FILE_EXISTS_OK_TO_PROCEED"},
      {25, "LC_SAVE_OVERWRITE_CONFIRM %1 %2"},
      {26, "LC_SAVE_READY"},
      {27, "LC_SAVE_WARNING"},
      {28, "LC_SAVE_ERROR"},
      {29, "LC_FILE_CORRUPT"},
      {30, "LC_LOAD_READY"},
      {31, "LC_LOAD_WARNING"},
      {32, "LC_LOAD_ERROR"},
      {34, "LC_FORMAT_WARNING"},
      {36, "LC_DELETE_CONFIRM"},
      {37, "LC_DELETE_WARNING"},
      {38, "LC_DELETE_FAILED"},
      {40, "LC_SAVE_INSUFFICIENT_INODE"},
      {41, "LC_SAVE_INSUFFICIENT_BLOCK %1"},
      {56, "LC_BOOTUP_INSUFFICIENT_SYSTEM_START"},
      {60, "LC_CUSTOM_DELETE_SCREEN %1"},
      {61, "LC_HOME_INSUFFICIENT_EITHER %1 %2 %3 %4"},
      {62, "LC_CONTINUE_WITHOUT_DELETE"},
      {63, "LC_BOOTUP_INSUFFICIENT_HOME_START"},
      {64, "LC_BOOTUP_INSUFFICIENT_SYSTEM_MULTIPLE_FILE_TYPES_REQS %1 %2"},
      {65, "LC_SAVE_INSUFFICIENT_SYSTEM_INODES"},
      {66, "LC_RETURN_TO_WII_MENU"},
  };
  static const std::map<int, std::vector<std::uint16_t>> texts = [] {
    std::map<int, std::vector<std::uint16_t>> out;
    for (const auto& [key, name] : names) {
      std::vector<std::uint16_t> units;
      for (const char* p = name; *p != 0; ++p) units.push_back(static_cast<unsigned char>(*p));
      units.push_back(0);
      out[key] = units;
    }
    return out;
  }();
  const auto it = texts.find(id);
  return it != texts.end() ? it->second.data() : nullptr;
}

inline std::string SaveTextToString(const std::uint16_t* text) {
  std::string out;
  for (int i = 0; text != nullptr && text[i] != 0; ++i) {
    const std::uint16_t u = text[i];
    if (u == '\n') {
      out += "\\n";
    } else if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\x%04X", u);
      out += hex;
    }
  }
  return out;
}

// A worker thread that runs between two sleeps only when Turn() lets it: one
// turn of the library's worker loop per call, so the order of everything
// the worker and the game thread do is fixed. Made by CreateInstance of the
// prototype, whose Turn() drives the thread it made.
class LockstepThread final : public Sarnmc::IThread {
 public:
  LockstepThread() : mShared(new Shared) {}
  IThread* CreateInstance() override { return new LockstepThread(mShared); }
  int AddRef() override { return ++mRefCount; }
  int Release() override {
    if (--mRefCount > 0) return mRefCount;
    delete this;
    return 0;
  }
  void SetStackSize(unsigned int size) override { mShared->stackSize = size; }
  void Begin(ThreadFunction fn) override {
    std::unique_lock lock(mShared->mutex);
    mShared->running = true;
    mShared->atSleep = false;
    mShared->free = false;
    mShared->thread = std::thread([shared = mShared, fn] {
      fn(nullptr);
      std::lock_guard lock(shared->mutex);
      shared->running = false;
      shared->changed.notify_all();
    });
    mShared->changed.wait(lock, [&] { return mShared->atSleep || !mShared->running; });
  }
  int WaitForEnd(int) override {
    {
      std::lock_guard lock(mShared->mutex);
      mShared->free = true;
      mShared->changed.notify_all();
    }
    if (mShared->thread.joinable()) mShared->thread.join();
    return 0;
  }
  // On the worker: wait for the next turn.
  void Sleep(int) override {
    std::unique_lock lock(mShared->mutex);
    mShared->atSleep = true;
    mShared->changed.notify_all();
    mShared->changed.wait(lock, [&] { return mShared->grants > 0 || mShared->free; });
    if (mShared->grants > 0) --mShared->grants;
    mShared->atSleep = false;
  }
  void SetPriority(int) override {}
  void SetStackAddress(void*) override {}
  void* GetStackAddress() override { return nullptr; }
  ~LockstepThread() override {
    if (mShared.use_count() == 1 && mShared->thread.joinable()) WaitForEnd(-1);
  }

  // On the game thread: one turn of the worker, returning once it sleeps again.
  void Turn() {
    std::unique_lock lock(mShared->mutex);
    if (!mShared->running || mShared->free) return;
    ++mShared->grants;
    mShared->changed.notify_all();
    mShared->changed.wait(lock, [&] { return (mShared->atSleep && mShared->grants == 0) || !mShared->running; });
  }
  unsigned StackSize() const { return mShared->stackSize; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    int grants = 0;
    bool atSleep = false;
    bool running = false;
    bool free = false;
    unsigned stackSize = 0;
  };
  explicit LockstepThread(std::shared_ptr<Shared> shared) : mShared(std::move(shared)) {}
  std::shared_ptr<Shared> mShared;
  int mRefCount = 1;
};

// The game: answers each question with the next choice of its script (none
// left: the question stays), hands out buffers on LoadReady, and records
// every call as a line.
class ScriptedSaveGame final : public SarnmcIface::IGameInterface {
 public:
  std::vector<int> answers;
  std::size_t nextAnswer = 0;
  bool cancelLoadReady = false;
  std::vector<std::uint8_t> header, body;  // LoadReady's buffers
  std::vector<std::string> log;
  int finished = 0;  // final callbacks seen
  bool waitingForAnswer = false;
  bool noAnswerLeft = false;
  std::string lastMessage;
  int shown = 0;
  // A hook run inside LoadDone (a request made from the callback).
  void (*onLoadDone)(ScriptedSaveGame*) = nullptr;
  void* user = nullptr;

  // Before each Update: the pending answer, if any.
  void Answer(SarnmcIface::MemcardInterface* memcard) {
    if (!waitingForAnswer) return;
    if (nextAnswer >= answers.size()) {
      noAnswerLeft = true;
      return;
    }
    const int choice = answers[nextAnswer++];
    waitingForAnswer = false;
    Line("answer %d", choice);
    memcard->MessageDone(static_cast<SarnmcIface::MessageChoices>(choice));
  }

  void ShowMessage(const std::uint16_t* text, std::uint32_t numOptions, const std::uint16_t** options) override {
    std::string line = "message \"" + SaveTextToString(text) + "\"";
    for (std::uint32_t i = 0; i < numOptions; ++i) line += (i == 0 ? " options \"" : " \"") + SaveTextToString(options[i]) + "\"";
    log.push_back(line);
    lastMessage = SaveTextToString(text);
    ++shown;
    waitingForAnswer = numOptions > 0;
  }
  void ClearMessage() override {
    log.push_back("clear");
    waitingForAnswer = false;
  }
  void BootupCheckDone(SarnmcIface::CardStatus status, SarnmcIface::BootupCheckResults results) override {
    Line("BootupCheckDone status %d card %d found %d blocks %u", status, results.mFirstGoodCard,
         results.mEntryFound ? 1 : 0, results.mNumBlocksNeeded);
    ++finished;
  }
  void SaveDone(const char* entryName) override {
    Line("SaveDone \"%s\"", entryName);
    ++finished;
  }
  SarnmcIface::TaskStatus LoadReady(const char* entryName, std::uint32_t headerSize, std::uint32_t bodySize,
                                    char*& headerOut, char*& bodyOut) override {
    Line("LoadReady \"%s\" header %u body %u", entryName, headerSize, bodySize);
    if (cancelLoadReady) return SarnmcIface::TASK_CANCEL;
    header.assign(headerSize, 0);
    body.assign(bodySize, 0);
    headerOut = header.empty() ? nullptr : reinterpret_cast<char*>(header.data());
    bodyOut = body.empty() ? nullptr : reinterpret_cast<char*>(body.data());
    return SarnmcIface::TASK_CONTINUE;
  }
  void LoadDone(const char* entryName) override {
    Line("LoadDone \"%s\"", entryName);
    ++finished;
    if (onLoadDone != nullptr) onLoadDone(this);
  }
  void Retry(SarnmcIface::CardStatus status) override {
    Line("Retry status %d", status);
    ++finished;
  }
  void Failed(SarnmcIface::TaskResult result, SarnmcIface::CardStatus status) override {
    Line("Failed result %d status %d", result, status);
    ++finished;
  }

  std::string Joined() const {
    std::string out;
    for (const std::string& line : log) out += line + "\n";
    return out;
  }

 private:
  template <typename... Args>
  void Line(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    log.emplace_back(text);
  }
};

// Memory of the library from the C heap, counting live blocks.
class SaveRunAllocator final : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    std::size_t alignment = 16;
    for (const KZ::TagValuePair* t = &tags; t != nullptr; t = t->mNext) {
      if (t->mTag == KZ::kTagAlignment && t->mValue.u > alignment) alignment = t->mValue.u;
    }
    if (refuse || refuseAfter == 0 || size > largest) return nullptr;
    if (refuseAfter > 0) --refuseAfter;
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p != nullptr) ++live;
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int live = 0;
  int refs = 1;
  bool refuse = false;
  int refuseAfter = -1;  // when not negative: blocks still given before every request is refused
  std::size_t largest = static_cast<std::size_t>(-1);  // larger blocks are refused, as by a small heap
};

// The library over a scripted game, one frame at a time: each frame hands
// the game's pending answer over, calls Update with the frame's time and
// lets the worker run one turn (lockstep) or leaves it running freely.
class SaveRun {
 public:
  static constexpr std::uint32_t kFrameMs = 16;

  explicit SaveRun(bool lockstep = true) : mLockstep(lockstep) {}
  ~SaveRun() { Stop(); }
  SaveRun(const SaveRun&) = delete;
  SaveRun& operator=(const SaveRun&) = delete;

  bool Start(const SarnmcIface::GameInfo& info) {
    gameInfo = info;
    system.mAllocator = &allocator;
    system.mThread = mLockstep ? static_cast<Sarnmc::IThread*>(&lockstep) : &realThread;
    system.mMutex = &mutex;
    system.mGetStrCallback = &SaveTextStandIn;
    memcard = SarnmcIface::MemcardInterface::CreateInstance(&system, &game, &gameInfo);
    return memcard != nullptr;
  }
  void Stop() {
    if (memcard != nullptr) SarnmcIface::MemcardInterface::DestroyInstance();
    memcard = nullptr;
  }
  void Frame(std::uint32_t ms = kFrameMs) {
    game.Answer(memcard);
    memcard->Update(ms);
    clockMs += ms;
    if (mLockstep) {
      lockstep.Turn();
    } else {
      // A frame moves the virtual clock, when it runs, as the game's frames
      // do; the worker's sleeps wait for it.
      console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(static_cast<OSTime>(ms))));
      std::this_thread::yield();
    }
  }
  // Frames until `done` holds or `maxFrames` ran out; false on the latter.
  template <typename Done>
  bool RunUntil(Done done, int maxFrames = 200000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // Frames until the game has seen `callbacks` final callbacks and the
  // library is idle again, or a question has no answer left.
  bool RunToEnd(int callbacks = 1, int maxFrames = 200000) {
    return RunUntil(
        [&] { return (game.finished >= callbacks && memcard->GetCurrentTask() == SarnmcIface::TASK_NONE) ||
                     game.noAnswerLeft; },
        maxFrames);
  }

  SaveRunAllocator allocator;
  LockstepThread lockstep;
  TULM::Framework::MemcardThread realThread;
  TULM::Framework::MemcardMutex mutex;
  Sarnmc::SystemInterface system;
  ScriptedSaveGame game;
  SarnmcIface::GameInfo gameInfo;
  SarnmcIface::MemcardInterface* memcard = nullptr;
  std::uint64_t clockMs = 0;

 private:
  bool mLockstep;
};

}  // namespace quillmoor::writers
