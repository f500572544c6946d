/*
 * Puts the core library's thread and mutex behind the save library's interfaces. Each object owns
 * its native handle and starts with a count of 1; CreateInstance makes a separate object instead
 * of sharing this one. Stack settings gather in a parameter block that Begin hands over, so they
 * must be set before it to affect the start.
 */
#include "framework/core/memcard_thread.h"

#include "console/os.h"

namespace TULM::Framework {

MemcardMutex::MemcardMutex() : m_pMutex(KZ::Thread::MutexFactory::CreateMutex()) {}

MemcardMutex::~MemcardMutex() {
  if (m_pMutex != nullptr) KZ::Thread::MutexFactory::DestroyMutex(m_pMutex);
}

Sarnmc::IMutex* MemcardMutex::CreateInstance() { return new MemcardMutex; }
int MemcardMutex::AddRef() { return ++m_refCount; }

int MemcardMutex::Release() {
  if (m_refCount > 0 && --m_refCount == 0) {
    delete this;
    return 0;
  }
  return m_refCount;
}

void MemcardMutex::Lock() {
  if (m_pMutex != nullptr) m_pMutex->Lock(KZ::Thread::kTimeoutNone);
}

void MemcardMutex::Unlock() {
  if (m_pMutex != nullptr) m_pMutex->Unlock();
}

MemcardThread::MemcardThread()
    : m_pThread(KZ::Thread::ThreadFactory::CreateThread()), m_pThreadParameters(new KZ::Thread::ThreadParameters) {}

MemcardThread::~MemcardThread() {
  if (m_pThread != nullptr) KZ::Thread::ThreadFactory::DestroyThread(m_pThread);
  delete m_pThreadParameters;
}

Sarnmc::IThread* MemcardThread::CreateInstance() { return new MemcardThread; }
int MemcardThread::AddRef() { return ++m_refCount; }

int MemcardThread::Release() {
  if (m_refCount > 0 && --m_refCount == 0) {
    delete this;
    return 0;
  }
  return m_refCount;
}

void MemcardThread::SetStackSize(unsigned int size) {
  if (m_pThreadParameters != nullptr) m_pThreadParameters->mnStackSize = static_cast<int>(size);
}

void MemcardThread::SetStackAddress(void* address) {
  if (m_pThreadParameters != nullptr) m_pThreadParameters->mpStack = address;
}

void* MemcardThread::GetStackAddress() {
  return m_pThreadParameters != nullptr ? m_pThreadParameters->mpStack : nullptr;
}

void MemcardThread::Begin(ThreadFunction fn) {
  if (m_pThread == nullptr || fn == nullptr) return;
  m_pThread->Begin(fn, nullptr, m_pThreadParameters, KZ::Thread::Thread::GetGlobalRunnableFunctionUserWrapper());
  // Gives the new thread a chance to run first, but does not guarantee that fn has begun when
  // Begin returns.
  KZ::Thread::ThreadSleep(KZ::Thread::kTimeoutImmediate);
}

int MemcardThread::WaitForEnd(int timeout) {
  if (m_pThread == nullptr) return KZ::Thread::Thread::kStatusNone;
  // The core library waits until a point in time, so a positive timeout is added to the current
  // thread time: 500 at time 10000 gives 10500. A negative one passes both tests and keeps this
  // value.
  KZ::Thread::ThreadTime deadline = KZ::Thread::kTimeoutNone;
  if (timeout == 0) deadline = KZ::Thread::kTimeoutImmediate;
  if (timeout > 0) deadline = KZ::Thread::GetThreadTime() + static_cast<KZ::Thread::ThreadTime>(timeout);
  return m_pThread->WaitForEnd(deadline);
}

void MemcardThread::Sleep(int ms) {
  if (ms > 0) {
    OSSleepTicks(OSMillisecondsToTicks(ms));
  } else {
    KZ::Thread::ThreadSleep(KZ::Thread::kTimeoutImmediate);
  }
}

void MemcardThread::SetPriority(int priority) {
  const int core = ToCorePriority(priority);
  // The block is written only when there is no thread or the thread refuses the value. Priority 1
  // arrives here as 4 * 255 / 6 + 128 = 298.
  if ((m_pThread == nullptr || !m_pThread->SetPriority(core)) && m_pThreadParameters != nullptr)
    m_pThreadParameters->mnPriority = core;
}

}  // namespace TULM::Framework
