// The kit's memory manager and the per-thread front end the kit allocates
// its chunks through.
#pragma once

#include "physkit/base.h"

class hkOstream;

// The memory manager. The base serves every chunk from hkSystemMalloc; a
// game subclass replaces the operations. The object itself lives in
// hkSystemMalloc memory and goes back through hkSystemFree when its last
// reference is removed.
class hkMemory : public hkReferencedObject {
 public:
  hkMemory() = default;
  ~hkMemory() override = default;

  virtual void allocateChunkBatch(void** blocksOut, int nblocks, int nbytes);
  virtual void deallocateChunkBatch(void** blocks, int nblocks, int nbytes);
  virtual void* allocateChunk(int nbytes, int cl);
  virtual void deallocateChunk(void* p, int nbytes, int cl);
  virtual void* allocateRuntimeBlock(int nbytes, int cl);
  virtual void deallocateRuntimeBlock(void* p, int nbytes, int cl);
  virtual void preAllocateRuntimeBlock(int nbytes, int cl);
  virtual void provideRuntimeBlock(void* p, int nbytes);
  virtual void freeRuntimeBlocks();
  virtual void printStatistics(hkOstream* out);
  virtual int getAllocatedSize(int nbytes);
  virtual bool isOk() const;
  virtual void getStatSynopsis(char* buffer, int bufferSize);

  static void* operator new(std::size_t size) { return hkSystemMalloc(size, 16); }
  static void operator delete(void* p) { hkSystemFree(p); }
  static void* operator new(std::size_t, void* where) { return where; }
  static void operator delete(void*, void*) {}

  // The manager the kit was initialised with (hkBaseSystem::init), or null.
  static hkMemory* getInstance();
};

// The thread's memory: forwards chunks to the memory manager it was made
// for, or to hkSystemMalloc when it has none.
class hkThreadMemory {
 public:
  explicit hkThreadMemory(hkMemory* mainMemory) : m_memory(mainMemory) {}

  void* allocateChunk(int nbytes, int cl);
  void deallocateChunk(void* p, int nbytes, int cl);
  hkMemory* getMainMemory() const { return m_memory; }
  // Scratch for the length of one call: blocks are given back in the
  // reverse order they were taken (16-byte aligned; past the stack's
  // kStackSize bytes they come from hkSystemMalloc). Stepping thread only.
  static constexpr int kStackSize = 65536;
  void* allocateStack(int nbytes);
  void deallocateStack(void* p);

  // The front end of the memory manager the kit was initialised with.
  static hkThreadMemory& getInstance();

 private:
  hkMemory* m_memory;
};

// Start and end of the kit. init keeps a reference to the memory manager
// (null means hkSystemMalloc serves everything); it fails while kit objects
// made under an earlier manager are still alive, since they could not be
// given back to the right one.
class hkBaseSystem {
 public:
  static hkResult init(hkMemory* memoryManager);
  static hkResult quit();
};
