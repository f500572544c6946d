#pragma once
// The save library's worker thread and mutex: thin reference-counted
// wrappers over the core thread library's thread and recursive mutex.
#include "platform/thread/mutex.h"
#include "platform/thread/thread.h"
#include "savedata/sarnmc.h"

namespace TULM::Framework {

class MemcardMutex : public Sarnmc::IMutex {
 public:
  MemcardMutex();
  // A new mutex with a reference count of 1.
  Sarnmc::IMutex* CreateInstance() override;
  int AddRef() override;
  // Destroys the object on reaching 0; returns the count.
  int Release() override;
  // Waits without time limit; nothing without a mutex.
  void Lock() override;
  void Unlock() override;
  ~MemcardMutex() override;

  int GetRefCount() const { return m_refCount; }

 private:
  KZ::Thread::Mutex* m_pMutex;
  int m_refCount = 1;
};

class MemcardThread : public Sarnmc::IThread {
 public:
  MemcardThread();
  Sarnmc::IThread* CreateInstance() override;
  int AddRef() override;
  int Release() override;
  void SetStackSize(unsigned int size) override;
  // Starts the thread on `fn` with a null argument, then yields once.
  void Begin(ThreadFunction fn) override;
  // Negative: without time limit; 0: no wait; else milliseconds. The
  // thread's status afterwards.
  int WaitForEnd(int timeout) override;
  void Sleep(int ms) override;
  // 0 maps to core priority 0, p to (p + 3) * 255 / 6 + 128; a thread that
  // is not running keeps the value for its start.
  void SetPriority(int priority) override;
  ~MemcardThread() override;
  void SetStackAddress(void* address) override;
  void* GetStackAddress() override;

  static int ToCorePriority(int priority) { return priority == 0 ? 0 : (priority + 3) * 255 / 6 + 128; }
  const KZ::Thread::ThreadParameters* GetThreadParameters() const { return m_pThreadParameters; }
  int GetRefCount() const { return m_refCount; }

 private:
  KZ::Thread::Thread* m_pThread;
  KZ::Thread::ThreadParameters* m_pThreadParameters;
  int m_refCount = 1;
};

}  // namespace TULM::Framework
