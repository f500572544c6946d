#pragma once
// User data: named arrays of integers, floats or strings that artists attach
// to engine objects. The plug-in extends seven classes with a list of such
// arrays, reads the lists from extension chunk 0x11F, copies them when
// objects are cloned and frees them with the objects.
#include <cstdint>

#include "engine/core/class_registration.h"

struct ZwFrame;

enum : std::uint32_t {
  zpID_USERDATAPLUGIN = 0x11F,
  zpMEMHINT_USERDATA = 0x3011F,
  zpMEMHINT_USERDATASTRING = 0x30002,
};

enum ZpUserDataFormat : std::int32_t {
  zpNAUSERDATAFORMAT = 0,
  zpINTUSERDATA = 1,
  zpREALUSERDATA = 2,
  zpSTRINGUSERDATA = 3,
};

struct ZpUserDataArray {
  char* name;           // owned, or null
  std::int32_t format;  // ZpUserDataFormat
  std::int32_t numElements;
  void* data;  // integers, floats or owned string pointers; or null
};

struct ZpUserDataList {
  std::int32_t numArrays;
  ZpUserDataArray* arrays;
};

// The classes the plug-in extends, in the order it registers with them.
enum ZpUserDataClass : std::int32_t {
  zpUSERDATAGEOMETRY = 0,
  zpUSERDATAWORLDSECTOR,
  zpUSERDATAFRAME,
  zpUSERDATACAMERA,
  zpUSERDATALIGHT,
  zpUSERDATAMATERIAL,
  zpUSERDATATEXTURE,
  zpUSERDATANUMCLASSES,
};

// Registers the engine plug-in, then with each class in the order above its
// extension and stream callbacks; false at the first negative offset.
bool _zpUserDataPluginAttachTo(const ZwClassRegistration (&classes)[zpUSERDATANUMCLASSES]);
// The same over the engine's own classes: geometry, world sectors, frames,
// cameras, lights, materials and textures.
bool ZpUserDataPluginAttach();

// The list an object of a class carries; null while the plug-in is not attached.
ZpUserDataList* _zpUserDataList(void* object, ZpUserDataClass cls);

// 4 for the three formats, 0 for any other value.
std::int32_t ZpUserDataGetFormatSize(std::int32_t format);

// Arrays of the frame whose data is not null.
std::int32_t ZwFrameGetUserDataArrayCount(ZwFrame* frame);
// Array `index` of the frame, or null when index is not below the array count.
ZpUserDataArray* ZwFrameGetUserDataArray(ZwFrame* frame, std::int32_t index);

// Extension callbacks (destination first for the copy).
void* UserDataObjectConstruct(void* object, std::int32_t offset, std::int32_t size);
void* UserDataObjectDestruct(void* object, std::int32_t offset, std::int32_t size);
void* UserDataObjectCopy(void* dst, const void* src, std::int32_t offset, std::int32_t size);
// Reads the list; a payload that does not hold a whole, valid list leaves the
// object without user data. The stream is left at the sub-chunk's end and
// returned either way, so the object loads without the extension.
ZwStream* UserDataObjectStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset,
                                   std::int32_t size);
// Writing user data is not part of this system: both stop the program.
ZwStream* UserDataObjectStreamWrite(ZwStream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                    std::int32_t size);
std::int32_t UserDataObjectGetSize(const void* object, std::int32_t offset, std::int32_t size);
