// Basic types of the physics kit facade, reference-counted objects and the
// kit's memory hooks.
#pragma once

#include <cstddef>
#include <new>
#include <cstdint>

typedef float hkReal;
typedef bool hkBool;
typedef std::int8_t hkInt8;
typedef std::uint8_t hkUint8;
typedef std::int16_t hkInt16;
typedef std::uint16_t hkUint16;
typedef std::int32_t hkInt32;
typedef std::uint32_t hkUint32;
typedef std::uint64_t hkUint64;
typedef std::uintptr_t hkUlong;

enum hkResult { HK_SUCCESS = 0, HK_FAILURE = 1 };

// Memory classes the kit tags its chunks with. The array class is 21.
enum hkMemoryClass {
  HK_MEMORY_CLASS_BASE = 0,
  HK_MEMORY_CLASS_SHAPE = 4,
  HK_MEMORY_CLASS_ENTITY = 5,
  HK_MEMORY_CLASS_PHANTOM = 6,
  HK_MEMORY_CLASS_WORLD = 7,
  HK_MEMORY_CLASS_ARRAY = 21,
};

// The kit's system allocation hooks. Every kit object and every allocation
// Bullet makes underneath goes through them; the default is the C library
// (aligned_alloc / free). Set them (physkit::SetSystemMemoryHooks) before the
// first kit object is made and leave them until the last is gone.
typedef void* (*hkSystemMallocFunc)(std::size_t size, std::size_t alignment);
typedef void (*hkSystemFreeFunc)(void* p);
extern hkSystemMallocFunc hkSystemMalloc;
extern hkSystemFreeFunc hkSystemFree;

namespace physkit {
// The C library defaults of the hooks.
void* DefaultSystemMalloc(std::size_t size, std::size_t alignment);
void DefaultSystemFree(void* p);
// Routes Bullet's allocator through the hooks (idempotent; every world,
// body and phantom calls it).
void InstallBulletAllocator();
// Sets the system hooks (a null function restores that default) and routes
// Bullet's aligned and plain allocation hooks through them. Refused (false,
// nothing changes) while kit objects or an initialised memory manager live,
// since their blocks would go back to the wrong allocator. The hooks must
// not allocate through operator new before they can serve: a program's
// first operator new may be what installs them.
bool SetSystemMemoryHooks(hkSystemMallocFunc mallocFunc, hkSystemFreeFunc freeFunc);
// Kit objects alive now (made through hkBaseObject's operator new).
int LiveObjectCount();
}  // namespace physkit

// Root of the kit's heap objects: they are allocated through the thread
// memory when the kit has been initialised with a memory manager, otherwise
// through hkSystemMalloc.
class hkBaseObject {
 public:
  virtual ~hkBaseObject() = default;

  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);
  static void* operator new(std::size_t, void* where) { return where; }
  static void operator delete(void*, void*) {}
  // The same allocation, null when it fails.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

// A kit object with a reference count, 1 when made; the last
// removeReference deletes it.
class hkReferencedObject : public hkBaseObject {
 public:
  hkReferencedObject() = default;
  hkReferencedObject(const hkReferencedObject&) = delete;
  hkReferencedObject& operator=(const hkReferencedObject&) = delete;

  void addReference() const { ++m_referenceCount; }
  void removeReference() const;
  int getReferenceCount() const { return m_referenceCount; }

 private:
  mutable int m_referenceCount = 1;
};
