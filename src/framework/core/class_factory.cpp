/*
 * Turns class ids found in data into objects. A class must be registered before MakeNew can find
 * its id, construct the object from the packet and hand it the same packet again for its
 * attributes. The table is allocated once and never freed, so it outlasts static destructors as
 * well.
 */
#include "framework/core/class_factory.h"

#include "foundation/reg_arr.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/attribute_packet.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

namespace {

// Created on first use, so classes may register from static initialisers.
RegArr<CClassFactory::SClassInfo, std::uint32_t>& Registry() {
  static RegArr<CClassFactory::SClassInfo, std::uint32_t>* registry =
      new RegArr<CClassFactory::SClassInfo, std::uint32_t>();
  return *registry;
}

}  // namespace

void CClassFactory::RegisterClass(std::uint32_t classId, const char* name, MakeNewFunc makeNewFunc,
                                  std::uint32_t size) {
  if (makeNewFunc == nullptr) {
    CAttributePacket::ReportChannel().Print("ClassFactory: class 0x%08X (%.64s) has no factory; not registered\n",
                                            classId, name != nullptr ? name : "");
    return;
  }
  SClassInfo* info = Registry().Insert(classId);
  if (info == nullptr) return;  // the first registration stays
  *info = SClassInfo{makeNewFunc, name, size};
}

bool CClassFactory::UnRegisterClass(std::uint32_t classId) { return Registry().Remove(classId); }

const CClassFactory::SClassInfo* CClassFactory::GetClassInfo(std::uint32_t classId) {
  auto& registry = Registry();
  const int index = registry.FindIndex(classId);
  if (index < 0) return nullptr;
  // Points into the registry's own array, so do not keep it across a registration or removal,
  // which may shift the records.
  return &registry.mArr.m_arr[index].mData;
}

std::uint32_t CClassFactory::GetNumClasses() { return Registry().Size(); }

CAttributeHandler* CClassFactory::MakeNew(std::uint32_t classId, const CAttributePacket& packet) {
  const SClassInfo* info = GetClassInfo(classId);
  if (info == nullptr) return nullptr;
  CAttributeHandler* handler = info->makeNewFunc(packet);
  // Called after construction because a virtual call inside a base constructor would not reach the
  // derived class's override.
  if (handler != nullptr) handler->HandleAttributes(packet);
  return handler;
}

}  // namespace PXD
