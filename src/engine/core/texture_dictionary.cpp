/*
 * Creates, fills, searches and destroys containers that hold textures through links embedded in
 * the textures themselves. A dictionary is built empty by the create call or from a chunk stream,
 * which reads a count and then hands each texture to the same add call that other code uses. The
 * list of dictionaries, the current dictionary and the free list the records come from sit in the
 * texture module's globals, so creation fails while those are absent. Plug-in data is constructed,
 * read and destructed through one registry shared by every dictionary.
 */
#include "engine/core/texture_dictionary.h"

#include <cstddef>

#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

ZwPluginRegistry texDictTKList = ZwPluginRegistryInitializer(sizeof(ZwTexDictionary));

ZwTexDictionary* dummyTexDict = nullptr;

namespace {

constexpr std::uint32_t kStructBytes = 4;

// Steps back from the embedded link to the texture that contains it, so the list needs no nodes of
// its own. The link must be a real element, not the list's terminator.
ZwTexture* TextureOf(ZwLLLink* link) {
  return ZwLLLinkGetData<ZwTexture>(link, offsetof(ZwTexture, lInDictionary));
}

// Folds only the 26 ASCII letters, whatever the locale; other bytes must match exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Destroys what a failed read made: every texture added so far, then the dictionary.
ZwTexDictionary* FailRead(ZwTexDictionary* dictionary) {
  ZwTexDictionaryDestroy(dictionary);
  return nullptr;
}

}  // namespace

bool _zwTexDictionaryNamesEqual(const char* a, const char* b) {
  // Two null names are equal; a null name never equals a string, not even an empty one.
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *b != '\0') {
    if (Upper(*a) != Upper(*b)) return false;
    ++a;
    ++b;
  }
  // At least one name has ended here, so this holds only when both have. "Sky" against "SKY2"
  // compares the terminator with '2' and gives false.
  return *a == *b;
}

ZwTexDictionary* ZwTexDictionaryCreate() {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return nullptr;
  auto* dict = static_cast<ZwTexDictionary*>(ZwFreeListAlloc(g->texDictFreeList, zwMEMHINT_TEXDICTIONARY));
  if (dict == nullptr) return nullptr;
  dict->object.type = zwTEXDICTIONARYOBJECTTYPE;
  dict->object.subType = 0;
  dict->object.flags = 0;
  dict->object.privateFlags = 0;
  dict->object.parent = nullptr;
  ZwLinkListAddLLLink(&g->texDictList, &dict->lInInstance);
  ZwLinkListInitialize(&dict->texturesInDict);
  // Plug-in constructors run last, so they see a record whose header and lists are already set up.
  _zwPluginRegistryInitObject(&texDictTKList, dict);
  return dict;
}

std::int32_t ZwTexDictionaryDestroy(ZwTexDictionary* dictionary) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  // Without this, ZwTexDictionaryGetCurrent would go on returning the freed record.
  if (g != nullptr && g->currentTexDict == dictionary) g->currentTexDict = nullptr;
  // Each texture leaves the dictionary before its reference goes, so one that
  // other owners still hold does not point into the freed dictionary.
  ZwLLLink* const end = ZwLinkListGetTerminator(&dictionary->texturesInDict);
  for (ZwLLLink* l = ZwLinkListGetFirstLLLink(&dictionary->texturesInDict); l != end;) {
    // Taken before the unlinking and the destroy call, after which this link can no longer be
    // followed.
    ZwLLLink* next = l->next;
    ZwTexture* texture = TextureOf(l);
    ZwLLLinkRemove(&texture->lInDictionary);
    texture->dict = nullptr;
    ZwTextureDestroy(texture);
    l = next;
  }
  // Plug-in destructors run after the textures have gone but before the record is unlinked and
  // given back.
  _zwPluginRegistryDeInitObject(&texDictTKList, dictionary);
  ZwLLLinkRemove(&dictionary->lInInstance);
  if (dictionary == dummyTexDict) dummyTexDict = nullptr;
  if (g != nullptr) ZwFreeListFree(g->texDictFreeList, dictionary);
  return 1;
}

// Moves the texture in without adding a reference: the dictionary takes over the caller's, and
// ZwTexDictionaryDestroy gives it up. Names are not checked for duplicates.
ZwTexture* ZwTexDictionaryAddTexture(ZwTexDictionary* dictionary, ZwTexture* texture) {
  // A non-null dict means the link is in some list, so the two must change together. Adding to the
  // same dictionary again just moves the texture to the front.
  if (texture->dict != nullptr) ZwLLLinkRemove(&texture->lInDictionary);
  texture->dict = dictionary;
  ZwLinkListAddLLLink(&dictionary->texturesInDict, &texture->lInDictionary);
  return texture;
}

// Searches newest first, so of two textures named "sky" the one added later is returned. The
// result carries no new reference.
ZwTexture* ZwTexDictionaryFindNamedTexture(ZwTexDictionary* dictionary, const char* name) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&dictionary->texturesInDict);
  for (ZwLLLink* l = ZwLinkListGetFirstLLLink(&dictionary->texturesInDict); l != end; l = l->next) {
    ZwTexture* texture = TextureOf(l);
    if (_zwTexDictionaryNamesEqual(texture->name, name)) return texture;
  }
  return nullptr;
}

// Stops early when the callback returns null, yet returns the dictionary either way. The next link
// is read before the call, so the callback may remove or destroy the texture it is given, but not
// the one after it.
ZwTexDictionary* ZwTexDictionaryForAllTextures(ZwTexDictionary* dictionary, ZwTextureCallBack callback,
                                               void* data) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&dictionary->texturesInDict);
  for (ZwLLLink* l = ZwLinkListGetFirstLLLink(&dictionary->texturesInDict); l != end;) {
    ZwLLLink* next = l->next;
    if (callback(TextureOf(l), data) == nullptr) break;
    l = next;
  }
  return dictionary;
}

ZwTexDictionary* ZwTexDictionaryGetCurrent() {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  return g != nullptr ? g->currentTexDict : nullptr;
}

ZwTexDictionary* ZwTexDictionarySetCurrent(ZwTexDictionary* dictionary) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g != nullptr) g->currentTexDict = dictionary;
  return dictionary;
}

// Reads the structure, the textures and then the dictionary's extension data, in that order. Null
// means failure, with everything built so far released.
ZwTexDictionary* ZwTexDictionaryStreamRead(ZwStream* stream) {
  std::uint32_t length = 0, version = 0;
  if (!ZwStreamFindChunk(stream, zwID_STRUCT, &length, &version)) return nullptr;
  if (!_zwStreamVersionAccepted(version)) {
    _zwErrorRecord(0, _zwerror(E_ZW_BADVERSION));
    return nullptr;
  }
  // The structure is one 4-byte word; a shorter chunk is refused, the surplus
  // of a longer one skipped.
  if (length < kStructBytes) {
    _zwErrorRecord(0, _zwerror(E_ZW_READ));
    return nullptr;
  }
  std::uint8_t bytes[kStructBytes];
  if (ZwStreamRead(stream, bytes, kStructBytes) != kStructBytes) return nullptr;
  if (length > kStructBytes && ZwStreamSkip(stream, length - kStructBytes) == nullptr) return nullptr;
  // Assembled byte by byte as little-endian, so the host's byte order does not matter.
  const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // Bytes 03 00 02 00 give the word 0x00020003: 3 textures, made for device 2.
  const std::uint32_t count = word & 0xFFFFu;
  const std::uint32_t dictionaryDevice = word >> 16;

  std::uint16_t deviceId = 0;
  if (!_zwDeviceSystemRequest(&ZwEngineInstance->device, zwDEVICESYSTEMGETID, &deviceId, nullptr, 0)) deviceId = 0;
  const std::uint32_t device = deviceId & 0xFFu;
  // An id of 0 on either side matches anything, which includes a failed device query. Device 6
  // refuses a dictionary made for 8 but takes one marked 0. The dictionary does not exist yet, so
  // nothing needs releasing.
  if (device != 0 && dictionaryDevice != 0 && device != dictionaryDevice) return nullptr;

  ZwTexDictionary* dict = ZwTexDictionaryCreate();
  if (dict == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t textureLength = 0;
    if (!ZwStreamFindChunk(stream, zwID_TEXTURENATIVE, &textureLength, &version)) return FailRead(dict);
    ZwTexture* texture = nullptr;
    // The native reader takes a signed length, so a larger value would turn negative in the cast.
    if (textureLength > 0x7FFFFFFFu ||
        !ZwEngineInstance->standardFunctions[zwSTANDARDNATIVETEXTUREREAD](
            stream, &texture, static_cast<std::int32_t>(textureLength)) ||
        texture == nullptr) {
      return FailRead(dict);
    }
    if (_zwPluginRegistryReadDataChunks(&textureTKList, stream, texture) == nullptr) {
      // The texture is not in the dictionary yet, so FailRead would not reach it.
      ZwTextureDestroy(texture);
      return FailRead(dict);
    }
    // Each texture goes to the front, so the list ends up in reverse stream order.
    ZwTexDictionaryAddTexture(dict, texture);
  }
  if (_zwPluginRegistryReadDataChunks(&texDictTKList, stream, dict) == nullptr) return FailRead(dict);
  return dict;
}

std::int32_t ZwTexDictionaryRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                           ZwPluginObjectConstructor constructCB,
                                           ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&texDictTKList, size, pluginID, constructCB, destructCB, copyCB);
}

// These read callbacks are reached in the last step of ZwTexDictionaryStreamRead, when all the
// textures are already in the dictionary.
std::int32_t ZwTexDictionaryRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                                 ZwPluginDataChunkWriteCallBack writeCB,
                                                 ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&texDictTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZwTexDictionaryGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&texDictTKList, pluginID);
}
