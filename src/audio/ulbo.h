#pragma once
// The audio interface registry: game code and the sound library's audio
// modules talk through named functions, classes and global variables that
// module interface tables declare. Handles resolve by interface id and
// checksum and heal to unresolved when their table is withdrawn. Operations
// ending in Fast take no lock: the caller holds the registry mutex (which is
// also the sound library's critical section) or is otherwise alone.
//
// On the host the table asset is only read: subscription builds host records
// for its descriptors (client lists, the name inside the asset, the key word)
// in fixed pools, so a handle whose table went away still points at valid
// memory and fails its key check.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "sound/snd_internal.h"

namespace Ulbo {

using Result = int;
inline constexpr Result RESULT_OK = 0;
inline constexpr Result RESULT_NOMEMORY = -1;
// The table is already subscribed (a second link would make the list a cycle).
inline constexpr Result RESULT_ALREADYSUBSCRIBED = -2;
inline constexpr Result RESULT_UNRESOLVED = -3;
inline constexpr Result RESULT_NOCLIENT = -4;
inline constexpr Result RESULT_NOTFOUND = -5;
inline constexpr Result RESULT_NODESCRIPTOR = -6;
inline constexpr Result RESULT_ALLOCATORSET = -7;

// One 32-bit value of a parameter block. Blocks hold their values big-endian
// (the module code reads them so): use FromInt/ToInt and FromFloat/ToFloat.
union Parameter {
  std::int32_t intVal;
  float floatVal;
};
Parameter FromInt(std::int32_t value);
Parameter FromFloat(float value);
std::int32_t ToInt(const Parameter& p);
float ToFloat(const Parameter& p);

struct InterfaceId {
  const char* pString;
  std::int16_t systemCrc;
  std::int16_t interfaceCrc;
};

struct InterfaceHandleData {
  void* mpPrivate = nullptr;
  int mKey = RESULT_UNRESOLVED;
};

class FunctionHandle : public InterfaceHandleData {
 public:
  Result SetFast(const InterfaceId* id);
};

class ClassHandle : public InterfaceHandleData {
 public:
  Result SetFast(const InterfaceId* id);
  Result Set(const InterfaceId* id);
};

class GlobalVariableHandle : public InterfaceHandleData {
 public:
  Result SetFast(const InterfaceId* id);
};

class Class;

// Clients are owned by their subscribers and must stay alive while subscribed.
struct FunctionClient {
  CListDNode reserved;
  void (*pClientFunc)(Parameter* params, void* data);
  void* pClientData;
};
struct ClassConstructorClient {
  CListDNode reserved;
  void (*pClientFunc)(Class* instance, Parameter* params, void* data);
  void* pClientData;
};
struct ClassDestructorClient {
  CListDNode reserved;
  void (*pClientFunc)(Class* instance, void* data);
  void* pClientData;
};

class System {
 public:
  static Result SetAllocator(KZ::Allocator::IAllocator* allocator);
  static Result Init();
  static Result Restore();
  static Result Lock();
  static Result Unlock();
  // Checks a table asset of `size` bytes: counts, descriptors and names
  // inside it (each name terminated inside), checksums usable as key words.
  // Callers that know the size run it before Subscribe.
  static bool Validate(const void* table, std::uint32_t size, char* message, std::uint32_t messageSize);
  // The table stays the caller's and in place until Unsubscribe.
  static Result Subscribe(void* table);
  static Result Unsubscribe(void* table);
  static bool IsInited();
};

class Function {
 public:
  static Result CallFast(FunctionHandle* handle, void* params);
  static Result SubscribeFast(FunctionHandle* handle, FunctionClient* client);
  static Result UnsubscribeFast(FunctionHandle* handle, FunctionClient* client);
};

class Class {
 public:
  static Result CreateInstance(ClassHandle* handle, void* params, Class** out);
  static Result CreateInstanceFast(ClassHandle* handle, void* params, Class** out);
  static Result SubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client);
  static Result UnsubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client);

  Result Release();
  Result ReleaseFast();
  Result GetRefCount(int* out) const;
  Result SetMemberData(void* params);
  Result SetMemberDataFast(void* params);
  Result SubscribeDestructorFast(ClassDestructorClient* client);
  Result UnsubscribeDestructorFast(ClassDestructorClient* client);
  Result SubscribeMemberDataFast(FunctionClient* client);
  Result UnsubscribeMemberDataFast(FunctionClient* client);

  void* mpClassDesc = nullptr;
  int mRefCount = 0;
  CListDStack mUpdateClients;
  CListDStack mDestroyClients;

 private:
  void DropReference();
};

class GlobalVariable {
 public:
  static Result SetFast(GlobalVariableHandle* handle, void* value);
  static Result SubscribeFast(GlobalVariableHandle* handle, FunctionClient* client);
  static Result UnsubscribeFast(GlobalVariableHandle* handle, FunctionClient* client);
};

// The core interface over a general allocator.
class ICoreToIAllocatorAdaptor : public KZ::Allocator::ICoreAllocator {
 public:
  ~ICoreToIAllocatorAdaptor() override = default;
  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;
  void Free(void* p, std::size_t size = 0) override;
  static ICoreToIAllocatorAdaptor* CreateInstance(KZ::Allocator::IAllocator* allocator);
};

// The general interface over a core allocator.
class IAllocatorToICoreAdaptor : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override;
  int Release() override;
  ~IAllocatorToICoreAdaptor() override = default;
};

// The mutex the sound library locks through once vectored to the registry.
void LockMutex();
void UnlockMutex();

// Registry state for tests: tables subscribed, descriptor records in use.
std::size_t SubscribedTables();
std::size_t DescriptorsInUse();
// Sets the key counter (tests of its wrap).
void SetUniqueKeyId(std::int16_t value);

}  // namespace Ulbo
