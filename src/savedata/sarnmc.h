#pragma once
// The save library's synchronisation interfaces: it asks the game for its
// worker thread and its mutex through these, reference-counted objects that
// destroy themselves on their last release.
namespace Sarnmc {

class IMutex {
 public:
  virtual IMutex* CreateInstance() = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual ~IMutex() = default;
};

class IThread {
 public:
  using ThreadFunction = int (*)(void*);

  virtual IThread* CreateInstance() = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual void SetStackSize(unsigned int size) = 0;
  virtual void Begin(ThreadFunction fn) = 0;
  virtual int WaitForEnd(int timeout) = 0;
  virtual void Sleep(int ms) = 0;
  virtual void SetPriority(int priority) = 0;
  virtual ~IThread() = default;
  virtual void SetStackAddress(void* address) = 0;
  virtual void* GetStackAddress() = 0;
};

}  // namespace Sarnmc
