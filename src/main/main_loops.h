#pragma once
// The three main loops: the one-time loop that reads the command line, the
// front end (menus) and the game (a level), and the frame they share.
#include <cstdint>

#include "foundation/string.h"
#include "main/main_loop.h"

namespace TULM::MainLoop {

// The one-time loop: reads the arguments on opening and hands over at once.
class InitOnceMainLoop : public IMainLoop {
 public:
  explicit InitOnceMainLoop(std::uint32_t next) : m_next(next) {}
  void Open(std::uint32_t prevLoop) override;
  void Close() override {}
  int Poll() override { return kMainLoopSwitch; }
  std::uint32_t GetNext() override { return m_next; }
  void SetNext(std::uint32_t next) override { m_next = next; }
  const char* GetMapName() override;
  const char* GetStreamList() override;
  void Init(ZwChunkHeaderInfo&, ZwStream*) override {}

 private:
  std::uint32_t m_next;
  String m_mapName;
  String m_streamList;
};

class FrontendMainLoop : public IMainLoop {
 public:
  explicit FrontendMainLoop(std::uint32_t next) : m_next(next) {}
  void Open(std::uint32_t prevLoop) override;
  void Close() override;
  int Poll() override;
  std::uint32_t GetNext() override { return m_next; }
  void SetNext(std::uint32_t next) override { m_next = next; }
  const char* GetMapName() override;
  const char* GetStreamList() override;
  void Init(ZwChunkHeaderInfo&, ZwStream*) override {}

  // The front-end screen starts a level.
  void LaunchMap(const char* mapName, const char* stream);
  void Exit() { m_exiting = 1; }
  bool IsExiting() const { return m_exiting != 0; }
  bool CanExit() const { return m_exiting != 0 && !m_mapName.empty(); }
  // The front-end stream is still loading behind the loading screen.
  bool IsLoading() const { return m_loading != 0; }

 private:
  void LaunchFrontEnd();

  std::uint32_t m_next;
  std::int32_t m_zBitDepth = 0;
  std::int32_t m_loading = 0;
  std::int32_t m_exiting = 0;
  String m_mapName;
  String m_streamList;
};

class GameMainLoop : public IMainLoop {
 public:
  static constexpr std::size_t kMapNameLength = 64;
  static constexpr std::size_t kStreamListLength = 256;

  explicit GameMainLoop(std::uint32_t next) : m_next(next) {}
  void Open(std::uint32_t prevLoop) override;
  void Close() override;
  int Poll() override;
  std::uint32_t GetNext() override { return m_next; }
  void SetNext(std::uint32_t next) override { m_next = next; }
  const char* GetMapName() override { return m_mapName[0] != '\0' ? m_mapName : nullptr; }
  const char* GetStreamList() override { return m_streamList[0] != '\0' ? m_streamList : nullptr; }
  // Makes sure the platform object exists.
  void Init(ZwChunkHeaderInfo&, ZwStream*) override;

  // The shutdown manager has finished its closing sequence.
  void Exit() { m_exit = 1; }
  // The level's streams are still loading (the start gate still stands).
  bool IsLoading() const { return m_loading != 0; }
  bool CanExit() const;
  bool MenuExit();
  bool MenuRestart();
  bool MenuShutdown();

 private:
  void StartGame(std::uint32_t prevLoop);

  std::uint32_t m_next;
  std::int32_t m_exit = 0;
  std::int32_t m_shutdown = 0;
  std::int32_t m_loading = 0;
  std::int32_t m_zBitDepth = 0;
  char m_mapName[kMapNameLength + 1] = {};
  char m_streamList[kStreamListLength + 1] = {};
};

// Creates the shutdown manager (fixed pools bypassed) unless it exists.
void ShutdownSetup();
// Loads every stream of a '*'-separated list of the map: "map\stream".
bool LoadMap(const char* pMapName, const char* pStreamList);

}  // namespace TULM::MainLoop

namespace PXD::MainLoop {

// The frame that the front-end and game loops run.
void Poll();
// Deferred deletions and the purge of message memory.
void Reset();

}  // namespace PXD::MainLoop
