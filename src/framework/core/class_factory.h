#pragma once
// Registry of the classes that data can create: class id (the name hash of the
// class name), name, factory function and object size, sorted by id.
#include <cstdint>

namespace PXD {

class CAttributeHandler;
class CAttributePacket;

class CClassFactory {
 public:
  using MakeNewFunc = CAttributeHandler* (*)(const CAttributePacket& packet);

  struct SClassInfo {
    MakeNewFunc makeNewFunc;
    const char* pClassName;
    std::uint32_t size;
  };

  // Adds a class; a second registration of the same id is ignored (the first
  // stays), and so is a null factory.
  static void RegisterClass(std::uint32_t classId, const char* name, MakeNewFunc makeNewFunc, std::uint32_t size);
  // Removes a class; false when it was not registered.
  static bool UnRegisterClass(std::uint32_t classId);
  // The class's record, or null.
  static const SClassInfo* GetClassInfo(std::uint32_t classId);
  static std::uint32_t GetNumClasses();

  // Null for an unknown id or when the factory makes nothing; otherwise the
  // new object after its HandleAttributes(packet).
  static CAttributeHandler* MakeNew(std::uint32_t classId, const CAttributePacket& packet);
};

}  // namespace PXD
