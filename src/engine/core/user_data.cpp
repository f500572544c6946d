/*
 * Attaches a list of named arrays to objects of seven engine classes through their plug-in
 * registries. Attaching stores the offset each class gives the list, and the accessors use that
 * offset to find the list inside an object. The registered callbacks empty the list at
 * construction, fill it from a stream, deep-copy it and free it. Reading and copying zero each new
 * block before filling it, so a list abandoned half-way can still be released by the one cleanup
 * routine.
 */
#include "engine/core/user_data.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/code_removed.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/light.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"
#include "engine/core/world.h"

namespace {

// Indexed by ZpUserDataClass; -1 marks a class the plug-in is not registered with.
std::int32_t classOffsets[zpUSERDATANUMCLASSES] = {-1, -1, -1, -1, -1, -1, -1};
std::int32_t numOpens = 0;

// Smallest stored array: name length, format and element count.
constexpr std::uint32_t kMinArrayBytes = 12;

void* Allocate(std::size_t size, std::uint32_t hint) {
  return ZwEngineInstance->memoryFunctions.zwmalloc(size, hint);
}
void Free(void* p) {
  if (p != nullptr) ZwEngineInstance->memoryFunctions.zwfree(p);
}

// Bytes per element in memory (a string element is a pointer).
std::size_t ElementBytes(std::int32_t format) {
  switch (format) {
    case zpINTUSERDATA:
      return sizeof(std::int32_t);
    case zpREALUSERDATA:
      return sizeof(float);
    case zpSTRINGUSERDATA:
      return sizeof(char*);
    default:
      return 0;
  }
}

ZpUserDataList* ListAt(void* object, std::int32_t offset) { return _zwPluginData<ZpUserDataList>(object, offset); }

// Also handles partly filled lists, because unread entries are all zero and own nothing. It leaves
// the list empty, so calling it twice does no harm.
void DestroyList(ZpUserDataList* list) {
  for (std::int32_t i = 0; i < list->numArrays && list->arrays != nullptr; ++i) {
    ZpUserDataArray& a = list->arrays[i];
    Free(a.name);
    if (a.format == zpSTRINGUSERDATA && a.data != nullptr) {
      char** strings = static_cast<char**>(a.data);
      // The strings have to go before the block that holds their pointers.
      for (std::int32_t j = 0; j < a.numElements; ++j) Free(strings[j]);
    }
    Free(a.data);
  }
  Free(list->arrays);
  list->numArrays = 0;
  list->arrays = nullptr;
}

// A stored text of `length` bytes, kept terminated (the stored bytes need not
// hold a terminator). Null for a length of 0 or less.
bool ReadText(ZwChunkPayloadReader& in, std::int32_t length, char** out) {
  *out = nullptr;
  // An absent text counts as success, with the output left null.
  if (length <= 0) return true;
  // Checked before allocating, so a corrupt length cannot ask for more memory than the payload
  // could fill.
  if (!in.Holds(static_cast<std::uint32_t>(length), 1)) return false;
  auto* text = static_cast<char*>(Allocate(static_cast<std::size_t>(length) + 1, zpMEMHINT_USERDATA));
  if (text == nullptr) return false;
  *out = text;
  // The block already belongs to *out, so on failure DestroyList frees it through the list.
  if (!in.Raw(text, static_cast<std::uint32_t>(length))) return false;
  text[length] = '\0';
  return true;
}

// Stored order is name length, name, format, element count, elements. On failure, whatever was
// allocated stays in the array for the caller to destroy.
bool ReadArray(ZwChunkPayloadReader& in, ZpUserDataArray* a) {
  std::int32_t nameLength;
  if (!in.Int32(&nameLength) || !ReadText(in, nameLength, &a->name)) return false;
  if (!in.Int32(&a->format) || !in.Int32(&a->numElements)) return false;
  const std::size_t elementBytes = ElementBytes(a->format);
  if (elementBytes == 0 || a->numElements < 0) return false;
  const auto count = static_cast<std::uint32_t>(a->numElements);
  // Every stored element takes at least 4 bytes (a value or a length).
  if (!in.Holds(count, 4)) return false;
  // An array without elements is valid: it keeps its name and format, and its data stays null.
  if (count == 0) return true;
  a->data = Allocate(elementBytes * count, zpMEMHINT_USERDATA);
  if (a->data == nullptr) return false;
  // Floats are read as 32-bit patterns by the same call as integers.
  if (a->format != zpSTRINGUSERDATA) return in.Int32s(static_cast<std::int32_t*>(a->data), count);
  char** strings = static_cast<char**>(a->data);
  // Strings not read yet must be null, or DestroyList would free garbage after a failure in the
  // loop.
  std::memset(strings, 0, sizeof(char*) * count);
  for (std::uint32_t j = 0; j < count; ++j) {
    std::int32_t length;
    if (!in.Int32(&length) || !ReadText(in, length, &strings[j])) return false;
  }
  return true;
}

// Fills a list that must be empty on entry. With 40 bytes left after the count, 3 arrays may fit
// (36 bytes) while 4 are refused (48 bytes).
bool ReadList(ZwChunkPayloadReader& in, ZpUserDataList* list) {
  std::int32_t count;
  if (!in.Int32(&count) || count < 0 || !in.Holds(static_cast<std::uint32_t>(count), kMinArrayBytes)) return false;
  if (count == 0) return true;
  auto* arrays = static_cast<ZpUserDataArray*>(
      Allocate(sizeof(ZpUserDataArray) * static_cast<std::size_t>(count), zpMEMHINT_USERDATA));
  if (arrays == nullptr) return false;
  std::memset(arrays, 0, sizeof(ZpUserDataArray) * static_cast<std::size_t>(count));
  // The list takes ownership before any array is read, so a failure in the loop leaves everything
  // reachable for DestroyList.
  list->arrays = arrays;
  list->numArrays = count;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!ReadArray(in, &arrays[i])) return false;
  }
  return true;
}

// Null comes back both for null input and for a failed allocation, so callers test the source
// first to tell them apart.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(Allocate(length + 1, zpMEMHINT_USERDATASTRING));
  if (copy != nullptr) ZwEngineInstance->stringFunctions.zwstrcpy(copy, text);
  return copy;
}

void* UserDataOpen(void* instance, std::int32_t, std::int32_t) {
  ++numOpens;
  return instance;
}

void* UserDataClose(void* instance, std::int32_t, std::int32_t) {
  --numOpens;
  return instance;
}

}  // namespace

// The engine plug-in comes first, then each class gets the extension and its stream callbacks. A
// class without a stream registration function counts as a failure.
bool _zpUserDataPluginAttachTo(const ZwClassRegistration (&classes)[zpUSERDATANUMCLASSES]) {
  if (ZwEngineRegisterPlugin(0, zpID_USERDATAPLUGIN, &UserDataOpen, &UserDataClose) < 0) return false;
  for (std::int32_t i = 0; i < zpUSERDATANUMCLASSES; ++i) {
    const ZwClassRegistration& c = classes[i];
    classOffsets[i] = c.registerPlugin(static_cast<std::int32_t>(sizeof(ZpUserDataList)), zpID_USERDATAPLUGIN,
                                       &UserDataObjectConstruct, &UserDataObjectDestruct, &UserDataObjectCopy);
    if (classOffsets[i] < 0) return false;
    // Registered by address, so the entry must outlive the engine; the static array does.
    _zwEngineResetOffsetAtTerm(&classOffsets[i]);  // a later engine life registers anew
    if (c.registerPluginStream == nullptr ||
        c.registerPluginStream(zpID_USERDATAPLUGIN, &UserDataObjectStreamRead, &UserDataObjectStreamWrite,
                               &UserDataObjectGetSize) < 0)
      return false;
  }
  return true;
}

// The class must be the object's real one: the offset is applied without a check of the object's
// type.
ZpUserDataList* _zpUserDataList(void* object, ZpUserDataClass cls) {
  if (object == nullptr || cls < 0 || cls >= zpUSERDATANUMCLASSES || classOffsets[cls] < 0) return nullptr;
  return ListAt(object, classOffsets[cls]);
}

// Differs from ElementBytes for strings, which there take the size of a pointer, 8 bytes on a
// 64-bit build.
std::int32_t ZpUserDataGetFormatSize(std::int32_t format) {
  return format == zpINTUSERDATA || format == zpREALUSERDATA || format == zpSTRINGUSERDATA ? 4 : 0;
}

// Can be lower than the number of valid indices. With 3 arrays of which the middle one has no
// elements, this gives 2, yet index 2 still reaches the third.
std::int32_t ZwFrameGetUserDataArrayCount(ZwFrame* frame) {
  const ZpUserDataList* list = _zpUserDataList(frame, zpUSERDATAFRAME);
  if (list == nullptr) return 0;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < list->numArrays; ++i) count += list->arrays[i].data != nullptr ? 1 : 0;
  return count;
}

ZpUserDataArray* ZwFrameGetUserDataArray(ZwFrame* frame, std::int32_t index) {
  ZpUserDataList* list = _zpUserDataList(frame, zpUSERDATAFRAME);
  if (list == nullptr || index < 0 || index >= list->numArrays) return nullptr;
  return &list->arrays[index];
}

// Must run before any other callback on the object, since they all begin by reading or freeing
// this list.
void* UserDataObjectConstruct(void* object, std::int32_t offset, std::int32_t) {
  ZpUserDataList* list = ListAt(object, offset);
  list->numArrays = 0;
  list->arrays = nullptr;
  return object;
}

void* UserDataObjectDestruct(void* object, std::int32_t offset, std::int32_t) {
  DestroyList(ListAt(object, offset));
  return object;
}

// Makes a deep copy, so the two objects share no memory and can be destroyed in either order. Null
// means an allocation failed; the part copied so far stays in the destination's list, in a state
// DestroyList accepts.
void* UserDataObjectCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  ZpUserDataList* to = ListAt(dst, offset);
  const ZpUserDataList* from = _zwPluginData<ZpUserDataList>(src, offset);
  // The destination's old arrays are released first, even when the source has none to copy.
  DestroyList(to);
  if (from->numArrays <= 0) return dst;
  auto* arrays = static_cast<ZpUserDataArray*>(
      Allocate(sizeof(ZpUserDataArray) * static_cast<std::size_t>(from->numArrays), zpMEMHINT_USERDATA));
  if (arrays == nullptr) return nullptr;
  std::memset(arrays, 0, sizeof(ZpUserDataArray) * static_cast<std::size_t>(from->numArrays));
  to->arrays = arrays;
  to->numArrays = from->numArrays;
  for (std::int32_t i = 0; i < from->numArrays; ++i) {
    const ZpUserDataArray& a = from->arrays[i];
    ZpUserDataArray& b = arrays[i];
    b.format = a.format;
    b.numElements = a.numElements;
    if (a.name != nullptr && (b.name = CopyText(a.name)) == nullptr) return nullptr;
    // The name, format and element count are already copied by now; only the data stays null.
    if (a.data == nullptr || a.numElements <= 0) continue;
    const std::size_t bytes = ElementBytes(a.format) * static_cast<std::size_t>(a.numElements);
    if (bytes == 0) continue;
    b.data = Allocate(bytes, zpMEMHINT_USERDATA);
    if (b.data == nullptr) return nullptr;
    if (a.format == zpSTRINGUSERDATA) {
      const char* const* in = static_cast<const char* const*>(a.data);
      char** out = static_cast<char**>(b.data);
      std::memset(out, 0, bytes);
      for (std::int32_t j = 0; j < a.numElements; ++j) {
        // A null string stays null in the copy and is not taken for a failed allocation.
        if (in[j] != nullptr && (out[j] = CopyText(in[j])) == nullptr) return nullptr;
      }
    } else {
      std::memcpy(b.data, a.data, bytes);
    }
  }
  return dst;
}

ZwStream* UserDataObjectStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset,
                                   std::int32_t) {
  ZpUserDataList* list = ListAt(object, offset);
  DestroyList(list);  // a second chunk replaces the first
  ZwChunkPayloadReader in(stream, length);
  // Leaves a whole list or none: one bad array discards those read before it.
  if (!ReadList(in, list)) DestroyList(list);
  // The registry carries on with the object's next sub-chunk whatever the
  // list read gave; only a stream that ends early stops it.
  return in.Finish();
}

ZwStream* UserDataObjectStreamWrite(ZwStream*, std::int32_t, const void*, std::int32_t, std::int32_t) {
  // The call does not return, so no result is given.
  _zwCodeRemoved("rpusrdat", 957);
}

std::int32_t UserDataObjectGetSize(const void*, std::int32_t, std::int32_t) { _zwCodeRemoved("rpusrdat", 986); }

bool ZpUserDataPluginAttach() {
  // The order must match ZpUserDataClass, because the position becomes the index into
  // classOffsets. If the frame entry moved, the frame accessors would apply another class's
  // offset.
  static const ZwClassRegistration classes[zpUSERDATANUMCLASSES] = {
      {&ZpGeometryRegisterPlugin, &ZpGeometryRegisterPluginStream},
      {&ZpWorldSectorRegisterPlugin, &ZpWorldSectorRegisterPluginStream},
      {&ZwFrameRegisterPlugin, &ZwFrameRegisterPluginStream},
      {&ZwCameraRegisterPlugin, &ZwCameraRegisterPluginStream},
      {&ZpLightRegisterPlugin, &ZpLightRegisterPluginStream},
      {&ZpMaterialRegisterPlugin, &ZpMaterialRegisterPluginStream},
      {&ZwTextureRegisterPlugin, &ZwTextureRegisterPluginStream},
  };
  return _zpUserDataPluginAttachTo(classes);
}
