/*
 * Routes the memory of kit objects and of Bullet through replaceable hooks. An hkBaseObject is
 * allocated by the thread memory, which asks the installed hkMemory manager or, without one, the
 * system hooks directly. A block has to be freed by the allocator that made it, so a count of live
 * objects bars changes of manager or hooks while it is not zero. Scratch memory comes from a fixed
 * stack, with the hooks as its fallback.
 */
#include "physkit/memory.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace physkit {

void* DefaultSystemMalloc(std::size_t size, std::size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  // 20 bytes at alignment 16 become 32. A request for zero bytes still gets a block of one
  // alignment unit.
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void DefaultSystemFree(void* p) { std::free(p); }

namespace {
std::atomic<int> g_liveObjects{0};
hkMemory* g_memory = nullptr;
hkThreadMemory g_threadMemory(nullptr);
// The scratch stack: blocks of [offset, offset + size), each headed by the
// offset it started from.
alignas(16) unsigned char g_stack[hkThreadMemory::kStackSize];
// Stays a multiple of 16, so that each head and the memory after it are 16-byte aligned.
int g_stackTop = 0;

// Bullet's hooks read the kit's hooks at each call, so a change of the kit's
// hooks reaches Bullet as well.
void* bulletAlloc(std::size_t size, int alignment) {
  // An alignment of zero or less falls back to that of a pointer.
  return hkSystemMalloc(size, alignment > 0 ? static_cast<std::size_t>(alignment) : sizeof(void*));
}
void* bulletAllocPlain(std::size_t size) { return hkSystemMalloc(size, 16); }
void bulletFree(void* p) {
  if (p) hkSystemFree(p);
}
}  // namespace

void InstallBulletAllocator() {
  // The static's initializer runs once, so both init and SetSystemMemoryHooks can call this
  // freely.
  static const bool installed = [] {
    btAlignedAllocSetCustomAligned(bulletAlloc, bulletFree);
    btAlignedAllocSetCustom(bulletAllocPlain, bulletFree);
    return true;
  }();
  (void)installed;
}

bool SetSystemMemoryHooks(hkSystemMallocFunc mallocFunc, hkSystemFreeFunc freeFunc) {
  // An installed manager also blocks the change, since it may hold blocks from the present hooks.
  // A null hook, once past this test, selects the default one.
  if (g_liveObjects.load() != 0 || g_memory != nullptr) return false;
  hkSystemMalloc = mallocFunc ? mallocFunc : DefaultSystemMalloc;
  hkSystemFree = freeFunc ? freeFunc : DefaultSystemFree;
  InstallBulletAllocator();
  return true;
}

int LiveObjectCount() { return g_liveObjects.load(); }

}  // namespace physkit

hkSystemMallocFunc hkSystemMalloc = physkit::DefaultSystemMalloc;
hkSystemFreeFunc hkSystemFree = physkit::DefaultSystemFree;

void* hkBaseObject::operator new(std::size_t size) {
  void* p = hkThreadMemory::getInstance().allocateChunk(static_cast<int>(size), HK_MEMORY_CLASS_BASE);
  if (!p) {
    // Kit objects are made with plain new, which cannot report failure.
    std::fprintf(stderr, "physkit: out of memory allocating %zu bytes\n", size);
    std::abort();
  }
  // Counted only after the allocation succeeded; the matching operator delete takes it off again.
  ++physkit::g_liveObjects;
  return p;
}

void* hkBaseObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = hkThreadMemory::getInstance().allocateChunk(static_cast<int>(size), HK_MEMORY_CLASS_BASE);
  if (p != nullptr) ++physkit::g_liveObjects;
  return p;
}

// Only reached when a constructor of an object made by the nothrow form
// fails, which kit constructors never do; the size is not known here.
void hkBaseObject::operator delete(void* p, const std::nothrow_t&) noexcept {
  if (!p) return;
  --physkit::g_liveObjects;
  hkThreadMemory::getInstance().deallocateChunk(p, 0, HK_MEMORY_CLASS_BASE);
}

void hkBaseObject::operator delete(void* p, std::size_t size) {
  if (!p) return;
  --physkit::g_liveObjects;
  hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(size), HK_MEMORY_CLASS_BASE);
}

void hkReferencedObject::removeReference() const {
  // The object may be gone after this line, so nothing here may touch it afterwards.
  if (--m_referenceCount == 0) delete this;
}

void hkMemory::allocateChunkBatch(void** blocksOut, int nblocks, int nbytes) {
  // A block that cannot be had is left as null in blocksOut and the loop goes on, so the caller
  // must look at each entry.
  for (int i = 0; i < nblocks; ++i) blocksOut[i] = allocateChunk(nbytes, HK_MEMORY_CLASS_BASE);
}
void hkMemory::deallocateChunkBatch(void** blocks, int nblocks, int nbytes) {
  for (int i = 0; i < nblocks; ++i) deallocateChunk(blocks[i], nbytes, HK_MEMORY_CLASS_BASE);
}
void* hkMemory::allocateChunk(int nbytes, int) {
  // A negative size would turn into a huge one in the cast, so it is refused first.
  return nbytes < 0 ? nullptr : hkSystemMalloc(static_cast<std::size_t>(nbytes), 16);
}
void hkMemory::deallocateChunk(void* p, int, int) {
  if (p) hkSystemFree(p);
}
// Runtime blocks are plain chunks in this base manager. It keeps no pool, which is why the calls
// that would fill or empty one do nothing.
void* hkMemory::allocateRuntimeBlock(int nbytes, int cl) { return allocateChunk(nbytes, cl); }
void hkMemory::deallocateRuntimeBlock(void* p, int nbytes, int cl) { deallocateChunk(p, nbytes, cl); }
void hkMemory::preAllocateRuntimeBlock(int, int) {}
void hkMemory::provideRuntimeBlock(void*, int) {}
void hkMemory::freeRuntimeBlocks() {}
void hkMemory::printStatistics(hkOstream*) {}
int hkMemory::getAllocatedSize(int nbytes) { return nbytes; }
bool hkMemory::isOk() const { return true; }
void hkMemory::getStatSynopsis(char* buffer, int bufferSize) {
  if (buffer && bufferSize > 0) buffer[0] = '\0';
}
hkMemory* hkMemory::getInstance() { return physkit::g_memory; }

void* hkThreadMemory::allocateChunk(int nbytes, int cl) {
  // deallocateChunk makes the same choice, so m_memory must not change between the two calls for
  // one block.
  if (m_memory) return m_memory->allocateChunk(nbytes, cl);
  return nbytes < 0 ? nullptr : hkSystemMalloc(static_cast<std::size_t>(nbytes), 16);
}
void hkThreadMemory::deallocateChunk(void* p, int nbytes, int cl) {
  if (!p) return;
  if (m_memory)
    m_memory->deallocateChunk(p, nbytes, cl);
  else
    hkSystemFree(p);
}
hkThreadMemory& hkThreadMemory::getInstance() { return physkit::g_threadMemory; }

hkResult hkBaseSystem::init(hkMemory* memoryManager) {
  if (physkit::g_liveObjects.load() != 0) return HK_FAILURE;
  // The new manager is referenced before the old one is released, so that installing the current
  // manager again cannot destroy it.
  if (memoryManager) memoryManager->addReference();
  if (physkit::g_memory) physkit::g_memory->removeReference();
  physkit::g_memory = memoryManager;
  physkit::g_threadMemory = hkThreadMemory(memoryManager);
  physkit::InstallBulletAllocator();
  return HK_SUCCESS;
}

hkResult hkBaseSystem::quit() {
  // The system hooks stay as they are; only the manager is dropped.
  if (physkit::g_liveObjects.load() != 0) return HK_FAILURE;
  if (physkit::g_memory) physkit::g_memory->removeReference();
  physkit::g_memory = nullptr;
  physkit::g_threadMemory = hkThreadMemory(nullptr);
  return HK_SUCCESS;
}

void* hkThreadMemory::allocateStack(int nbytes) {
  // Rounds up to a multiple of 16 and treats a negative size as 0: 20 bytes become 32, which take
  // 48 with the head.
  const int size = ((nbytes < 0 ? 0 : nbytes) + 15) & ~15;
  if (size + 16 <= kStackSize - physkit::g_stackTop) {
    unsigned char* head = physkit::g_stack + physkit::g_stackTop;
    *reinterpret_cast<int*>(head) = physkit::g_stackTop;
    physkit::g_stackTop += size + 16;
    return head + 16;
  }
  // The stack has no room left. deallocateStack tells such a block from a stack block by its
  // address.
  return hkSystemMalloc(static_cast<std::size_t>(size == 0 ? 16 : size), 16);
}

void hkThreadMemory::deallocateStack(void* p) {
  auto* b = static_cast<unsigned char*>(p);
  if (b >= physkit::g_stack && b < physkit::g_stack + kStackSize) {
    // Going back to where this block began also drops the blocks taken after it, so stack blocks
    // must be freed in reverse order. A first block of 20 bytes moves the top from 0 to 48, and
    // this puts it back to 0.
    physkit::g_stackTop = *reinterpret_cast<int*>(b - 16);
    return;
  }
  if (p) hkSystemFree(p);
}
