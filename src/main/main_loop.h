#pragma once
// The program runs as a sequence of main loops (the one-time loop, the front
// end, the game); the manager polls the current one and carries out switches.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/static_array.h"

struct ZwChunkHeaderInfo;
struct ZwStream;

namespace TULM {

// Poll results of a loop.
enum MainLoopResult : int {
  kMainLoopStay = 0,
  kMainLoopExit = 1,    // leave the main loop and end the program
  kMainLoopSwitch = 2,  // switch to the loop's successor
};

class IMainLoop {
 public:
  virtual ~IMainLoop() = default;
  // The loop becomes current; prevLoop is the id of the loop that was left
  // (0 for the first one).
  virtual void Open(std::uint32_t prevLoop) = 0;
  virtual void Close() = 0;
  virtual int Poll() = 0;
  virtual std::uint32_t GetNext() = 0;
  virtual void SetNext(std::uint32_t next) = 0;
  virtual const char* GetMapName() = 0;     // null when there is none
  virtual const char* GetStreamList() = 0;  // null when there is none
  // Receives the init chunk (0x71D) of a stream.
  virtual void Init(ZwChunkHeaderInfo& header, ZwStream* stream) = 0;
};

class MainLoopManager : public Singleton<MainLoopManager> {
 public:
  static constexpr unsigned kMaxLoops = 16;

  struct Record {
    std::uint32_t id;
    IMainLoop* pLoop;
  };

  static std::uint32_t IdFromName(const char* name);

  // Appends {id, loop}; false when all records are taken. A second record
  // under a used id is kept but never found.
  bool Register(std::uint32_t id, IMainLoop* loop);
  IMainLoop* Get(std::uint32_t id) const;
  std::uint32_t GetId(const IMainLoop* loop) const;
  IMainLoop* GetCurrent() const { return m_pCurrent; }
  // Makes the loop registered under id current and opens it (previous id 0).
  void OpenSystem(std::uint32_t id);
  // One program iteration: false when the program is to end.
  bool Poll();

 private:
  IMainLoop* m_pCurrent = nullptr;
  StaticArray<Record, kMaxLoops> m_loopArr;
};

}  // namespace TULM
