/*
 * Keeps a movie's on-screen objects, moves them through their timelines and draws them. A handle
 * (VyxCIH) stays put while the record behind it, pData, is made, replaced or destroyed; display
 * lists link the handles by ascending depth and hold one reference to each. Frame controls place,
 * move and remove instances, while a longer jump first gathers its frames in a pseudo list and
 * merges the result. Scripts can run in the middle of these steps and remove the instance at work,
 * which is why code takes extra references and fetches Sprite() again.
 */
#include "uiplayer/vyx_instance.h"

#include <cmath>
#include <cstring>

#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_text_field.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"

namespace TULM::Vyx {

using namespace VyxLayout;

namespace {

// Words of the movie image are read unsigned, while ids and clip depths can be negative:
// 0xFFFFFFFF becomes -1.
std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

float ReadFloat(const unsigned char* p) {
  const std::uint32_t bits = VyxRead32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

VyxMatrix ReadMatrix(const unsigned char* p) {
  VyxMatrix m;
  m.a = ReadFloat(p);
  m.b = ReadFloat(p + 4);
  m.c = ReadFloat(p + 8);
  m.d = ReadFloat(p + 12);
  m.tx = ReadFloat(p + 16);
  m.ty = ReadFloat(p + 20);
  return m;
}

VyxCXForm ReadCXForm(const unsigned char* p) {
  VyxnCXForm packed;
  packed.nScale = VyxRead32(p);
  packed.nBias = VyxRead32(p + 4);
  return VyxUnpackCXForm(packed);
}

VyxRect ReadRect(const unsigned char* p) {
  VyxRect r;
  r.fLeft = ReadFloat(p);
  r.fTop = ReadFloat(p + 4);
  r.fRight = ReadFloat(p + 8);
  r.fBottom = ReadFloat(p + 12);
  return r;
}

int CharacterKind(const unsigned char* character) {
  return character != nullptr ? Signed(VyxRead32(character + kCharType)) : 0;
}

// The value kind an instance of a character kind gets; 0 for kinds that
// are never instantiated.
int InstanceKindOf(int characterKind) {
  switch (characterKind) {
    case VyxCharacterType_Shape: return VyxVFT_CharacterShapeInst;
    case VyxCharacterType_Text: return VyxVFT_CharacterTextInst;
    case VyxCharacterType_Sprite: return VyxVFT_CharacterSpriteInst;
    case VyxCharacterType_StaticText: return VyxVFT_CharacterStaticTextInst;
    case VyxCharacterType_Morph: return VyxVFT_CharacterMorphInst;
    default: return 0;
  }
}

bool ValidTimelineDepth(int depth) { return depth >= 1 && depth <= kVyxMaxTimelineDepth; }

bool Interpreting() { return !gVyxActionInterpreter.mbShutDown; }

void FlushPendingReleases() {
  // Held back while the script stack has anything on it, so that a value a running script is
  // working with is not let go underneath it.
  if (gpValuesToRelease != nullptr && gVyxActionInterpreter.stack.GetCount() == 0) gpValuesToRelease->ReleaseValues();
}

// The six handler names in search order.
struct HandlerName {
  std::uint32_t mask;
  const char* name;
};
constexpr HandlerName kHandlerNames[] = {{VyxClipEvent::EnterFrame, "onEnterFrame"}, {VyxClipEvent::KeyUp, "onKeyUp"},
                                         {VyxClipEvent::KeyDown, "onKeyDown"},       {VyxClipEvent::Load, "onLoad"},
                                         {VyxClipEvent::Unload, "onUnload"},         {VyxClipEvent::Data, "onData"}};

// Member table of movie clips.
struct MemberCode {
  const char* name;
  int code;
};
// The codes are indices elsewhere: 100 to 127 select a slot of sMethods, 200 to 218 a word of
// kHandlerMasks, and PropertyOfCode and the member switches name them one by one. A code changed
// here has to change there too.
constexpr MemberCode kMembers[] = {
    {"_x", 1},           {"_y", 2},
    {"_xscale", 3},      {"_yscale", 4},
    {"_currentframe", 5}, {"_totalframes", 6},
    {"_alpha", 7},       {"_visible", 8},
    {"_width", 9},       {"_height", 10},
    {"_rotation", 11},   {"_target", 12},
    {"_framesloaded", 13}, {"_name", 14},
    {"_droptarget", 15}, {"_url", 16},
    {"_highquality", 17}, {"_focusrect", 18},
    {"_soundbuftime", 19}, {"_quality", 20},
    {"_xmouse", 21},     {"_ymouse", 22},
    {"extern", 23},      {"setInterval", 24},
    {"clearInterval", 25}, {"isNaN", 26},
    {"unescape", 27},    {"escape", 28},
    {"Boolean", 29},     {"attachMovie", 100},
    {"duplicateMovieClip", 101}, {"getURL", 102},
    {"gotoAndPlay", 103}, {"gotoAndStop", 104},
    {"loadMovie", 105},  {"loadVariables", 106},
    {"play", 107},       {"prevFrame", 108},
    {"removeMovieClip", 109}, {"stop", 110},
    {"getBytesLoaded", 111}, {"getBytesTotal", 112},
    {"nextFrame", 113},  {"createTextField", 114},
    {"getDepth", 115},   {"createEmptyMovieClip", 116},
    {"getBounds", 117},  {"hitTest", 118},
    {"removeTextField", 119}, {"swapDepths", 120},
    {"unloadMovie", 121}, {"setMask", 122},
    {"getNewTextFormat", 123}, {"getTextFormat", 124},
    {"setTextFormat", 125}, {"startDrag", 126},
    {"localToGlobal", 127}, {"onData", 200},
    {"onDragOut", 201},  {"onDragOver", 202},
    {"onEnterFrame", 203}, {"onKeyDown", 204},
    {"onKeyUp", 205},    {"onKillFocus", 206},
    {"onLoad", 207},     {"onMouseDown", 208},
    {"onMouseMove", 209}, {"onMouseUp", 210},
    {"onPress", 211},    {"onRelease", 212},
    {"onReleaseOutside", 213}, {"onRollOut", 214},
    {"onRollOver", 215}, {"onSetFocus", 216},
    {"onUnload", 217},   {"onMouseWheel", 218},
};
// Masks of the event-handler codes 200..218 (0: not handled).
constexpr std::uint32_t kHandlerMasks[] = {0x100,  0x10000, 0x8000, 0x2,    0x40,   0x80,   0,
                                           0x1,    0x10,    0x8,    0x20,   0x400,  0x800,  0x1000,
                                           0x4000, 0x2000,  0,      0x4,    0x80000};

// Names compare with case. 0 means not a built-in member, which is why no entry carries that code.
int MemberCodeOf(const char* name) {
  for (const MemberCode& m : kMembers) {
    if (std::strcmp(m.name, name) == 0) return m.code;
  }
  return 0;
}

// Handler codes that keep the input set.
bool IsInputHandler(int code) {
  switch (code) {
    case 201: case 202: case 204: case 205: case 208: case 209: case 210: case 211: case 212: case 213: case 214:
    case 215:
      return true;
    default:
      return false;
  }
}

// A missing argument reads as undefined, so methods can convert it without a null test.
VyxValue* Arg(int i, int count) { return i < count ? gVyxActionInterpreter.stackAt(i) : VyxGetUndefined(); }

VyxCIH* AsInstance(VyxValue* v) { return v != nullptr && v->isCIH(false) ? static_cast<VyxCIH*>(v) : nullptr; }

// Cosine of the angle of the matrix's first row: a = 3, b = 4 gives 3 / 5 = 0.6. A row of length
// zero has no direction and counts as unrotated.
float GetCosAngle(const VyxMatrix& m) {
  const float length = std::sqrt(m.a * m.a + m.b * m.b);
  return length != 0.0f ? m.a / length : 1.0f;
}

// An exact test: any remainder a rotation leaves in b or c sends the callers down the rotated
// path.
bool AxisAligned(const VyxMatrix& m) { return m.b == 0.0f && m.c == 0.0f; }

VyxDynamicCharacter* NewDynamicSprite() {
  auto* dynamic = new VyxDynamicCharacter();
  if (dynamic == nullptr) return nullptr;
  VyxWrite32(dynamic->bytes + kCharType, VyxCharacterType_Sprite);
  return dynamic;
}

}  // namespace

void VyxDropDynamicCharacter(VyxDynamicCharacter* dynamic) {
  if (dynamic != nullptr && --dynamic->nRefs == 0) delete dynamic;
}

// ---------------------------------------------------------------------------
// Records.

VyxCharacterSpriteInstBase::~VyxCharacterSpriteInstBase() {
  // Children go first. For a script-made clip pCharacter points into the dynamic block, so that
  // block is dropped last.
  displayList.clear(false);
  VyxDropDynamicCharacter(mpDynamic);
}

// DestroyData calls this while the record is still attached to its handle; the destructor's own
// clear then finds nothing left.
void VyxCharacterSpriteInstBase::PreDestroy() { displayList.clear(false); }

void VyxCharacterAnimationInst::PreDestroy() { displayList.clear(false); }

int VyxCharacterSpriteInstBase::FrameCount() const {
  const VyxMovieView movie = Movie();
  return movie.movie != nullptr ? movie.FrameCount() : 0;
}

// Resolves a character id of this movie. An own character wins; otherwise the id is looked up
// among the imports and the exporting file, if loaded, is searched by name. *image receives the
// movie the character belongs to, because ids used inside it count in that movie.
unsigned char* VyxCharacterSpriteInstBase::Character(int index, VyxMovieImage** image) const {
  *image = pImage;
  if (pImage == nullptr) return nullptr;
  if (unsigned char* own = pImage->GetCharacter(index)) return own;
  const int import = pImage->IsImport(index);
  if (import < 0 || gpLoader == nullptr) return nullptr;
  const KZStringC file(pImage->ImportFile(import));
  // This reference ends on return, so the character and image handed back last only as long as
  // something else holds the file, such as the importing movie's list of imports.
  VyxSharedPtr<VyxFile> from = gpLoader->IsLoaded(file);
  if (!from) return nullptr;
  *image = &from->GetImage();
  return from->FindExport(pImage->ImportName(import));
}

// ---------------------------------------------------------------------------
// The handle.

VyxCIH::VyxCIH(int tag, VyxCIH* parent, int depth, const char* name)
    : VyxValueGC(tag, DisplayInstanceTag{}), mHash(8), mpParent(parent), msName(name != nullptr ? name : ""),
      mnDepth(depth) {
  // The handle counts its parent; DestroyGCPointers gives that reference back.
  if (mpParent != nullptr) mpParent->AddRef();
  // Rooted from birth: the collector marks from values with a root count, so an instance is kept
  // until ClearCIH or clear() takes the root away.
  setGCRoot(1);
}

VyxCIH::~VyxCIH() {
  if (pData != nullptr) {
    delete pData;
    pData = nullptr;
  }
  // A handle deleted while still linked would leave its neighbours pointing at it. remove() mends
  // the links and releases nothing.
  if (pOwnerList != nullptr) pOwnerList->remove(this);
}

void VyxCIH::SetParent(VyxCIH* parent) {
  // The new parent is counted before the old one is released, so setting the same parent again
  // cannot delete it.
  if (parent != nullptr) parent->AddRef();
  VyxCIH* old = mpParent;
  mpParent = parent;
  if (old != nullptr) old->Release();
}

void VyxCIH::decZombieCount() {
  if (mnZombieCounter == 0) return;
  // When the last count goes from an instance parked in the zombie vector (state 1), that vector
  // is gone through again.
  if (--mnZombieCounter == 0 && mnZombieState == 1) VyxUpdateZombieVector(false);
}

VyxMovieView VyxCIH::GetMovie() const {
  if (const VyxCharacterSpriteInstBase* sprite = Sprite()) return sprite->Movie();
  return VyxMovieView();
}

// Climbs to the nearest loaded movie or level, or to the top of the chain. The step limit ends the
// walk should the parents form a loop; the instance itself is the answer then.
VyxCIH* VyxCIH::GetRoot() {
  VyxCIH* at = this;
  for (int steps = 0; at != nullptr && steps < 4096; ++steps) {
    if (at->IsAnimation() || at->IsLevel() || at->mpParent == nullptr) return at;
    at = at->mpParent;
  }
  return this;
}

int VyxCIH::GetCurrentFrame() const {
  const VyxCharacterSpriteInstBase* sprite = Sprite();
  return sprite != nullptr ? sprite->nFrame : 0;
}

bool VyxCIH::IsPlaying() const {
  const VyxCharacterSpriteInstBase* sprite = Sprite();
  return sprite != nullptr && sprite->bIsPlaying;
}

void VyxCIH::SetPlaying(bool playing) {
  if (VyxCharacterSpriteInstBase* sprite = Sprite()) sprite->bIsPlaying = playing;
}

void VyxCIH::PreDestroy() {
  if (pData != nullptr) pData->PreDestroy();
}

// A marked child marks its parent and a marked clip its children, so a tree on display is reached
// as a whole from any of its members.
void VyxCIH::RegisterReferences() {
  mHash.RegisterReferences(this);
  VyxGC::Mark(mpParent);
  if (VyxCharacterSpriteInstBase* sprite = Sprite()) sprite->displayList.RegisterReferences();
}

void VyxCIH::DestroyGCPointers() {
  mHash.DestroyGCPointers();
  if (pData != nullptr) pData->mbGCPointersDestroyed = true;
  SetParent(nullptr);
}

void VyxCIH::DestroyData() {
  VyxCharacterInst* data = pData;
  if (data == nullptr) return;
  // The children are removed while pData is still set. It is cleared before the delete, so
  // whatever the record's destructor sets off finds a handle without a record.
  data->PreDestroy();
  mHash.DestroyGCPointers();
  data->mbGCPointersDestroyed = true;
  pData = nullptr;
  delete data;
}

// ---------------------------------------------------------------------------
// Display lists.

VyxCIH* VyxDisplayList::findInst(int depth, const char* name, VyxCIH** previous) const {
  // A name is matched first, at any depth, but only against handles no longer defined: shells that
  // instantiateCharacter may fill again.
  if (name != nullptr && name[0] != 0) {
    VyxCIH* before = nullptr;
    for (VyxCIH* at = mpFirst; at != nullptr; before = at, at = at->pNext) {
      if (!at->getIsDefined() && std::strcmp(at->GetName().c_str(), name) == 0) {
        *previous = before;
        return at;
      }
    }
  }
  // Then by depth. With instances at 1, 4 and 9, asking for 4 returns that one with *previous at
  // 1; asking for 6 returns null with *previous at 4, the place to insert after.
  VyxCIH* before = nullptr;
  VyxCIH* at = mpFirst;
  while (at != nullptr && at->GetDepth() < depth) {
    before = at;
    at = at->pNext;
  }
  *previous = before;
  return at != nullptr && at->GetDepth() == depth ? at : nullptr;
}

// Takes the list's own reference and links the instance after previous, or at the head when that
// is null. The caller picks previous so that depths stay ascending; findInst, mergeState and mask
// drawing count on that order.
void VyxDisplayList::insert(VyxCIH* previous, VyxCIH* instance) {
  instance->AddRef();
  instance->pOwnerList = this;
  instance->pPrev = previous;
  instance->pNext = previous != nullptr ? previous->pNext : mpFirst;
  if (instance->pNext != nullptr) instance->pNext->pPrev = instance;
  if (previous != nullptr) {
    previous->pNext = instance;
  } else {
    mpFirst = instance;
  }
}

// With an instance already at this depth the new one goes right before it; nothing is displaced.
void VyxDisplayList::insert(int depth, VyxCIH* instance) {
  VyxCIH* previous = nullptr;
  findInst(depth, nullptr, &previous);
  instance->SetDepth(depth);
  insert(previous, instance);
}

void VyxDisplayList::remove(VyxCIH* instance) {
  // The owner test makes a second removal do nothing. The list's reference is not released here;
  // that is left to the caller.
  if (instance == nullptr || instance->pOwnerList != this) return;
  if (instance->pPrev != nullptr) {
    instance->pPrev->pNext = instance->pNext;
  } else {
    mpFirst = instance->pNext;
  }
  if (instance->pNext != nullptr) instance->pNext->pPrev = instance->pPrev;
  instance->pPrev = instance->pNext = nullptr;
  instance->pOwnerList = nullptr;
}

int VyxDisplayList::Count() const {
  int n = 0;
  for (VyxCIH* at = mpFirst; at != nullptr; at = at->pNext) ++n;
  return n;
}

// Returns the instance for a depth, making it if need be; *isNew is true only when a fresh record
// was built. With replace the current one is removed first. Without it a defined instance comes
// back untouched, and an undefined handle of the same name is filled again, so that references
// scripts still hold work once more.
VyxCIH* VyxDisplayList::instantiateCharacter(int depth, unsigned char* character, VyxMovieImage* image,
                                             const char* name, VyxCIH* parent, bool replace, int clipDepth,
                                             bool* isNew) {
  *isNew = false;
  VyxCIH* previous = nullptr;
  VyxCIH* found = findInst(depth, name, &previous);
  VyxCIH* reuse = nullptr;
  if (found != nullptr) {
    if (replace) {
      removeObject(found);
      // The removal, and the scripts that may run with it, can change what comes before this
      // depth, so the insertion point is looked up again.
      findInst(depth, nullptr, &previous);
    } else if (found->getIsDefined()) {
      return found;
    } else if (std::strcmp(found->GetName().c_str(), name != nullptr ? name : "") == 0) {
      reuse = found;
    }
  }
  const int kind = InstanceKindOf(CharacterKind(character));
  if (kind == 0) return nullptr;
  VyxCharacterInst* record = nullptr;
  if (kind == VyxVFT_CharacterSpriteInst) {
    auto* sprite = new VyxCharacterSpriteInstBase();
    if (sprite != nullptr) {
      // -1 makes the first tick step to frame 0 and run its controls; bJustLoaded makes that tick
      // queue the load event.
      sprite->nFrame = -1;
      sprite->bJustLoaded = true;
      sprite->bIsPlaying = true;
    }
    record = sprite;
  } else if (kind == VyxVFT_CharacterTextInst) {
    record = new VyxCharacterTextInst(character);
  } else {
    record = new VyxCharacterInst();
  }
  if (record == nullptr) return nullptr;
  VyxCharacterSpriteInstBase* parentSprite = parent != nullptr ? parent->Sprite() : nullptr;
  record->nCreatedOnFrame = parentSprite != nullptr ? parentSprite->nFrame : -1;
  record->pCharacter = character;
  record->pImage = image;
  record->nClipDepth = clipDepth;
  VyxCIH* instance = reuse;
  if (instance != nullptr) {
    instance->setVtblIndex(kind);
    instance->setIsDefined(true);
    instance->SetData(record);
    if (instance->GetDepth() != depth) {
      // insert takes a new reference before the one that remove left behind is released, so the
      // handle survives the move.
      remove(instance);
      insert(depth, instance);
      instance->Release();
    }
  } else {
    instance = VyxNewGC<VyxCIH>(kind, nullptr, depth, name);
    if (instance == nullptr) {
      delete record;
      return nullptr;
    }
    instance->SetData(record);
    insert(previous, instance);
  }
  *isNew = true;
  // mergeState compares this frame to tell an object kept across a jump from another one placed at
  // the same depth.
  instance->mnCreatedOnFrame = parentSprite != nullptr ? (record->nCreatedOnFrame & VyxCIH::kNotCreatedOnFrame)
                                                       : VyxCIH::kNotCreatedOnFrame;
  // The common prototype for a start; associateInstToClass may put a registered class's prototype
  // in its place.
  if (kind == VyxVFT_CharacterSpriteInst) instance->GetNativeHashVirtual()->Set__Proto__(gpGlobalMovieclipPrototype);
  if (name != nullptr && name[0] != 0) {
    instance->SetName(name);
    if (parent != nullptr) {
      const KZStringC member(name);
      VyxValue* held = parent->GetNativeHashVirtual()->Lookup(&member);
      // The clip becomes a member of its parent under its name, unless another instance already
      // holds that name.
      if (held == nullptr || !held->isCIH(false)) parent->GetNativeHashVirtual()->Set(&member, instance);
    }
  }
  if (kind == VyxVFT_CharacterSpriteInst && gpPool != nullptr) gpPool->addNewInst(instance);
  instance->SetParent(parent);
  // A field bound to a variable shows it (or, for a "$" name, the name) from the start.
  if (kind == VyxVFT_CharacterTextInst) static_cast<VyxCharacterTextInst*>(record)->SetText(instance);
  return instance;
}

// Places or updates an instance in a fixed order: transforms, clip actions, the initialize and
// construct events, the members of initObject, and last the class constructor, which thus finds
// the rest in place. Null comes back when no instance could be made.
VyxCIH* VyxDisplayList::placeObject(VyxCIH* existing, int depth, unsigned char* character, VyxMovieImage* image,
                                    const char* name, VyxCIH* parent, bool replace, int clipDepth, float ratio,
                                    const VyxCXForm* cxform, const VyxMatrix* matrix,
                                    const unsigned char* clipActions, VyxValue* initObject) {
  bool isNew = false;
  VyxCIH* instance = existing;
  if (instance == nullptr) {
    instance = instantiateCharacter(depth, character, image, name, parent, replace, clipDepth, &isNew);
  }
  if (instance == nullptr) return nullptr;
  if (cxform != nullptr) instance->cxform = *cxform;
  if (matrix != nullptr) instance->matrix = *matrix;
  VyxCharacterSpriteInstBase* sprite = instance->Sprite();
  if (clipActions != nullptr && sprite != nullptr) sprite->pClipActions = clipActions;
  if (instance->getVtblIndex() == VyxVFT_CharacterMorphInst && instance->GetData() != nullptr) {
    instance->GetData()->fRatio = ratio;
  }
  if (isNew && sprite != nullptr && sprite->pClipActions != nullptr) {
    // Clip-action caches, then the initialize and construct events at once.
    const unsigned char* set = sprite->pClipActions;
    const int count = Signed(VyxRead32(set));
    const unsigned char* blocks = VyxRef(set + 4);
    bool keys = false;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t flags = VyxRead32(blocks + i * kEventBlockSize);
      // The union of the blocks' flags lets HasEvent answer without walking them.
      sprite->nObjectClipActions |= flags & VyxClipEvent::kCached;
      if ((flags & VyxClipEvent::kKeys) != 0) keys = true;
    }
    if (keys && gpPool != nullptr) gpPool->inputSet.add(instance);
    // queueClipEvents asks HasEvent first, so both bits are raised for the two calls and then
    // cleared, which keeps these events from running a second time.
    sprite->nObjectClipActions |= VyxClipEvent::Initialize | VyxClipEvent::Construct;
    // These streams run at once and may remove the clip; the reference keeps the handle meanwhile,
    // and the record is fetched anew below since it may be gone.
    instance->AddRef();
    instance->queueClipEvents(VyxClipEvent::Initialize, gNullInput, true);
    instance->queueClipEvents(VyxClipEvent::Construct, gNullInput, true);
    if (instance->Sprite() != nullptr) {
      instance->Sprite()->nObjectClipActions &= ~(VyxClipEvent::Initialize | VyxClipEvent::Construct);
    }
    instance->Release();
    if (!instance->getIsDefined() || instance->GetData() == nullptr) return instance;
  }
  if (sprite != nullptr && initObject != nullptr && initObject->getIsDefined()) {
    VyxNativeHash* from = initObject->GetNativeHashVirtual();
    if (from != nullptr) {
      for (VyxHashItem* item = from->GetFirstItem(); item != nullptr; item = from->GetNextItem(item)) {
        // Copying either of these would swap the clip's links to its own class for those of the
        // object passed in.
        if (item->Key == "__proto__" || item->Key == "prototype") continue;
        gVyxActionInterpreter.setVariable(instance, &item->Key, item->mValue);
      }
    }
  }
  if (isNew && sprite != nullptr && sprite->bCreatedDynamic == 0) instance->associateInstToClass();
  return instance;
}

// Carries out a place control of a frame. The Character flag asks for a new object, Move for a
// change to the one at the depth; with neither, nothing happens. Transforms are decoded up front
// but used only when their flag is set.
void VyxDisplayList::placeObject(const unsigned char* control, VyxCIH* parent) {
  VyxCharacterSpriteInstBase* owner = parent != nullptr ? parent->Sprite() : nullptr;
  if (owner == nullptr) return;
  const std::uint32_t flags = VyxRead32(control + kPlaceFlags);
  const int depth = Signed(VyxRead32(control + kPlaceDepth));
  if (!ValidTimelineDepth(depth)) return;
  const int id = Signed(VyxRead32(control + kPlaceCharacter));
  const VyxCXForm cx = ReadCXForm(control + kPlaceCXForm);
  const VyxMatrix m = ReadMatrix(control + kPlaceMatrix);
  const float ratio = (flags & VyxPlaceObjectFlag_Ratio) != 0 ? ReadFloat(control + kPlaceRatio) : 0.0f;
  const unsigned char* actions =
      (flags & VyxPlaceObjectFlag_Actions) != 0 ? VyxRef(control + kPlaceActions) : nullptr;
  auto placeNew = [&]() {
    VyxMovieImage* image = nullptr;
    unsigned char* character = owner->Character(id, &image);
    if (character == nullptr) return;
    const char* name = (flags & VyxPlaceObjectFlag_Name) != 0 ? VyxRefText(control + kPlaceName) : nullptr;
    placeObject(nullptr, depth, character, image, name, parent, false, Signed(VyxRead32(control + kPlaceClipDepth)),
                ratio, (flags & VyxPlaceObjectFlag_CXForm) != 0 ? &cx : nullptr,
                (flags & VyxPlaceObjectFlag_Matrix) != 0 ? &m : nullptr, actions, nullptr);
  };
  if ((flags & VyxPlaceObjectFlag_Character) != 0) {
    VyxCIH* previous = nullptr;
    VyxCIH* there = findInst(depth, nullptr, &previous);
    // An undefined handle does not count as an object; placeNew then fills it again if the names
    // agree.
    if (there != nullptr && there->getIsDefined()) {
      // An object already at the depth is kept and only re-positioned.
      if (there->mbASChange) return;
      if ((flags & VyxPlaceObjectFlag_CXForm) != 0) there->cxform = cx;
      if ((flags & VyxPlaceObjectFlag_Matrix) != 0) there->matrix = m;
      return;
    }
    placeNew();
    return;
  }
  if ((flags & VyxPlaceObjectFlag_Move) == 0) return;
  VyxCIH* previous = nullptr;
  VyxCIH* there = findInst(depth, nullptr, &previous);
  // A move with nothing to move places the character instead.
  if (there == nullptr) {
    placeNew();
    return;
  }
  // mbASChange means a script has moved the object; while it is set, the timeline leaves its
  // transform, ratio and actions alone.
  if (there->mbASChange) return;
  if ((flags & VyxPlaceObjectFlag_CXForm) != 0) there->cxform = cx;
  if ((flags & VyxPlaceObjectFlag_Matrix) != 0) there->matrix = m;
  if ((flags & VyxPlaceObjectFlag_Ratio) != 0 && there->GetData() != nullptr) there->GetData()->fRatio = ratio;
  if (actions != nullptr && there->Sprite() != nullptr) there->Sprite()->pClipActions = actions;
}

void VyxDisplayList::removeObject(const unsigned char* control) {
  const int depth = Signed(VyxRead32(control + kRemoveDepth));
  if (!ValidTimelineDepth(depth)) return;
  VyxCIH* previous = nullptr;
  removeObject(findInst(depth, nullptr, &previous));
}

// Acts only when this very instance is what the list finds at its depth.
void VyxDisplayList::removeClonedObject(VyxCIH* instance) {
  if (instance == nullptr) return;
  VyxCIH* previous = nullptr;
  VyxCIH* there = findInst(instance->GetDepth(), nullptr, &previous);
  if (there == instance) removeObject(there);
}

// An undefined or foreign instance is left alone. The name goes first, then the links, then
// Remove() runs the unload handlers and tears the record down; the list's reference is dropped
// last because it may be the final one.
void VyxDisplayList::removeObject(VyxCIH* instance) {
  if (instance == nullptr || !instance->getIsDefined() || instance->pOwnerList != this) return;
  VyxCIH* parent = instance->GetParent();
  if (parent != nullptr && !instance->GetName().IsEmpty()) {
    VyxNativeHash* hash = parent->GetNativeHashVirtual();
    // The name may belong to another instance by now, and that entry must stay.
    if (hash->Lookup(&instance->GetName()) == instance) hash->Unset(&instance->GetName());
  }
  remove(instance);
  instance->Remove();
  instance->Release();
}

void VyxCIH::Remove() {
  // A movie still on its way to this target must not be attached to a removed instance.
  if (gpLinker != nullptr) gpLinker->CancelLoad(this);
  ClearCIH(Interpreting());
  if (gpPool != nullptr) {
    // Repeated until the queue stops shrinking, so the instance is cleared from it even if one
    // call takes out a single entry.
    while (true) {
      const int before = gpPool->m_pVyxActionPool.GetDequeSize();
      gpPool->m_pVyxActionPool.RemoveActionFor(this);
      if (gpPool->m_pVyxActionPool.GetDequeSize() == before) break;
    }
  }
  // removeObject still holds the list's reference here, so a count above 1 means someone else has
  // the handle, which now reads as undefined. A zombie stays defined.
  if (getRefCount() > 1 && mnZombieState != 1) setIsDefined(false);
}

// Empties the handle but leaves it allocated. The pool's entries for it go first, then the unload
// handlers run, then the record is destroyed or parked in the zombie vector. On a parked or
// undefined handle it does nothing. VyxAttachAnimation uses it to free a target for the next
// movie.
void VyxCIH::ClearCIH(bool runUnload) {
  if (mnZombieState == 1 || !getIsDefined()) return;
  if (gpPool != nullptr) {
    // The sets below may own the last other reference. setRefCount takes this guard off again
    // without the deletion that Release could start.
    AddRef();
    gpPool->inputSet.remove(this);
    gpPool->listenerSet.remove(this);
    if (gpPool->pOnPress == this) gpPool->pOnPress = VyxGetUndefined();
    if (gpPool->pOnRollOver == this) gpPool->pOnRollOver = VyxGetUndefined();
    gpPool->removeNewInsts(this);
    if (IsAnimation()) gpPool->removeTimerFunctions(this);
    setRefCount(getRefCount() - 1);
  }
  if (pData != nullptr) {
    if (runUnload && IsSprite()) {
      // Unload streams run straight away inside this call; queued, they would be thrown out by
      // Remove(). The function a script stored as onUnload is called by hand below, hence false
      // for runHandlers.
      queueClipEvents(VyxClipEvent::Unload, gNullInput, false);
      const KZStringC name("onUnload");
      VyxValue* handler = mHash.Lookup(&name);
      if (handler != nullptr && handler->isScriptFunction() && Interpreting()) {
        const int token = gVyxActionInterpreter.PrepareForExecution();
        gVyxActionInterpreter.callFunction(this, handler, 0);
        gVyxActionInterpreter.stackPop();
        gVyxActionInterpreter.CleanupAfterExecution(token);
      }
    }
    // A loaded movie with a zombie count above zero keeps its record and file reference although
    // its children and members go. Level 0 is excluded. With the vector full the record is
    // destroyed at once and the state becomes 2.
    if (pData != nullptr && Interpreting() && mnZombieCounter > 0 && IsAnimation() && VyxFindLevel(0) != this) {
      if (gpZombieVector != nullptr && !gpZombieVector->IsVectorFull()) {
        Sprite()->displayList.clear(true);
        mHash.DestroyGCPointers();
        FlushPendingReleases();
        mbASChange = false;
        mbHasClass = false;
        AddRef();  // the zombie vector's reference
        gpZombieVector->PushValue(this);
        mnZombieState = 1;
        VyxPartialGarbageCollection();
        return;
      }
      mnZombieState = 2;
    }
    // Undoes the root count set in the constructor.
    decGCRoot();
    DestroyData();
  }
  mbASChange = false;
  mbHasClass = false;
}

void VyxDisplayList::clear(bool releaseRoots) {
  while (mpFirst != nullptr) {
    // The head is taken afresh on each round, since unload handlers may change the list between
    // removals.
    VyxCIH* child = mpFirst;
    child->AddRef();
    removeObject(child);
    // removeObject ignores a child that is not defined. Unless it is unlinked here, the head would
    // never change and the loop would not end.
    if (child->pOwnerList == this) {
      // A cleared child is unlinked all the same, with the list's reference.
      remove(child);
      child->Release();
    }
    if (releaseRoots) {
      child->setGCRoot(0);
      child->ClearCIH(true);
    }
    FlushPendingReleases();
    child->Release();
  }
}

void VyxDisplayList::RegisterReferences() {
  for (VyxCIH* at = mpFirst; at != nullptr; at = at->pNext) VyxGC::Mark(at);
}

// ---------------------------------------------------------------------------
// Frame jumps: frames replayed into a pseudo list, merged into the live one.

struct VyxPseudoData_t {
  // Null for a move that found no placing control for its depth in the replayed frames.
  unsigned char* pCharacter = nullptr;
  VyxMovieImage* pImage = nullptr;
  // This and the next two point straight into the movie image; null means no such part was given.
  const unsigned char* matrix = nullptr;
  const unsigned char* ncxform = nullptr;
  const unsigned char* pActions = nullptr;
  float fRatio = 0.0f;
  std::uint32_t eFlags = 0;
  int nFrameCreated = 0;
  int nClipDepth = -1;
};

// One depth of the jump's outcome: with control info an object to place or move, without it a
// removal.
struct VyxPseudoCIH_t : VyxNonGCObject {
  const unsigned char* pControl = nullptr;
  VyxPseudoData_t* pControlInfo = nullptr;
  VyxPseudoCIH_t* pNext = nullptr;
  int nDepth = 0;
};

// Nodes in ascending depth, one per depth, owned by the list. The order lets mergeState walk it in
// step with the live display list.
struct VyxPseudoDisplayList {
  VyxPseudoCIH_t* pHead = nullptr;
  VyxCIH* pParentCIH = nullptr;

  ~VyxPseudoDisplayList() {
    while (pHead != nullptr) {
      VyxPseudoCIH_t* node = pHead;
      pHead = node->pNext;
      Free(node);
    }
  }
  static void Free(VyxPseudoCIH_t* node) {
    if (node->pControlInfo != nullptr) gpNonGCPoolManager->Deallocate(node->pControlInfo, sizeof(VyxPseudoData_t));
    delete node;
  }
  VyxPseudoCIH_t* Find(int depth) const {
    for (VyxPseudoCIH_t* at = pHead; at != nullptr && at->nDepth <= depth; at = at->pNext) {
      if (at->nDepth == depth) return at;
    }
    return nullptr;
  }
  // Inserting at an occupied depth replaces the node there.
  void Insert(VyxPseudoCIH_t* node) {
    VyxPseudoCIH_t** link = &pHead;
    while (*link != nullptr && (*link)->nDepth < node->nDepth) link = &(*link)->pNext;
    if (*link != nullptr && (*link)->nDepth == node->nDepth) {
      VyxPseudoCIH_t* old = *link;
      node->pNext = old->pNext;
      Free(old);
    } else {
      node->pNext = *link;
    }
    *link = node;
  }
};

// Replays one frame's place and remove controls into the pseudo list without creating instances,
// so objects that come and go between the two frames are never built and run no scripts. Frame
// actions are not touched here; jumpToFrame queues those of the target frame.
void DoTemporaryFrameControls(VyxPseudoDisplayList* pseudo, int frame) {
  VyxCIH* owner = pseudo->pParentCIH;
  VyxCharacterSpriteInstBase* sprite = owner != nullptr ? owner->Sprite() : nullptr;
  if (sprite == nullptr || gpNonGCPoolManager == nullptr) return;
  const VyxMovieView movie = sprite->Movie();
  const int n = movie.ControlCount(frame);
  for (int i = 0; i < n; ++i) {
    const unsigned char* control = movie.Control(frame, i);
    const int type = Signed(VyxRead32(control + kCtlType));
    if (type == VyxControlType_PlaceObject2) {
      const int depth = Signed(VyxRead32(control + kPlaceDepth));
      if (!ValidTimelineDepth(depth)) continue;
      const std::uint32_t flags = VyxRead32(control + kPlaceFlags);
      const int id = (flags & VyxPlaceObjectFlag_Character) != 0 ? Signed(VyxRead32(control + kPlaceCharacter)) : -1;
      VyxPseudoCIH_t* there = pseudo->Find(depth);
      // A move joins the node already there. Say frame 2 places character 7 at depth 3 and frame 4
      // moves it: the node keeps character 7 and frame 2 but takes frame 4's matrix. After a
      // recorded removal, or with nothing there, the move gets a node of its own.
      if (there != nullptr && there->pControlInfo != nullptr && id == -1) {
        VyxPseudoData_t* info = there->pControlInfo;
        if ((flags & VyxPlaceObjectFlag_Matrix) != 0) info->matrix = control + kPlaceMatrix;
        if ((flags & VyxPlaceObjectFlag_CXForm) != 0) info->ncxform = control + kPlaceCXForm;
        if ((flags & VyxPlaceObjectFlag_Actions) != 0) info->pActions = VyxRef(control + kPlaceActions);
        if ((flags & VyxPlaceObjectFlag_Ratio) != 0) info->fRatio = ReadFloat(control + kPlaceRatio);
        info->eFlags |= flags;
        continue;
      }
      auto* node = new VyxPseudoCIH_t();
      if (node == nullptr) continue;
      void* block = gpNonGCPoolManager->Allocate(sizeof(VyxPseudoData_t));
      if (block == nullptr) {
        delete node;
        continue;
      }
      auto* info = ::new (block) VyxPseudoData_t();
      node->pControl = control;
      node->pControlInfo = info;
      node->nDepth = depth;
      if (id >= 0) info->pCharacter = sprite->Character(id, &info->pImage);
      info->matrix = (flags & VyxPlaceObjectFlag_Matrix) != 0 ? control + kPlaceMatrix : nullptr;
      info->ncxform = (flags & VyxPlaceObjectFlag_CXForm) != 0 ? control + kPlaceCXForm : nullptr;
      info->pActions = (flags & VyxPlaceObjectFlag_Actions) != 0 ? VyxRef(control + kPlaceActions) : nullptr;
      info->fRatio = (flags & VyxPlaceObjectFlag_Ratio) != 0 ? ReadFloat(control + kPlaceRatio) : 0.0f;
      info->eFlags = flags;
      info->nFrameCreated = frame & 0xFFFF;
      info->nClipDepth = Signed(VyxRead32(control + kPlaceClipDepth));
      pseudo->Insert(node);
    } else if (type == VyxControlType_RemoveObject2) {
      const int depth = Signed(VyxRead32(control + kRemoveDepth));
      if (!ValidTimelineDepth(depth)) continue;
      // Removals are recorded, not just dropped from the pseudo list, because the live list may
      // hold an object there from before the jump.
      auto* node = new VyxPseudoCIH_t();
      if (node == nullptr) continue;
      node->pControl = control;
      node->nDepth = depth;
      pseudo->Insert(node);
    } else if (type == VyxControlType_StartSound && frame == 0) {
      // Only sounds of the first frame are started by a replay, so a jump back plays them again.
      VyxMovieImage* image = nullptr;
      unsigned char* sound = sprite->Character(Signed(VyxRead32(control + kSoundControlID)), &image);
      if (CharacterKind(sound) == VyxCharacterType_Sound && gVyxFuncs.pfnStartSound != nullptr) {
        gVyxFuncs.pfnStartSound(gVyxHandleSlots.Get(VyxRead32(sound + kSoundID)), nullptr);
      }
    }
  }
}

// Turns a pseudo node into a live instance, replacing what is at the depth. The name comes from
// the control that created the node, since later moves change the info alone.
VyxCIH* VyxDisplayList::placePseudo(VyxPseudoCIH_t* node, VyxCIH* parent) {
  VyxPseudoData_t* info = node->pControlInfo;
  VyxCXForm cx;
  VyxMatrix m;
  if (info->ncxform != nullptr) cx = ReadCXForm(info->ncxform);
  if (info->matrix != nullptr) m = ReadMatrix(info->matrix);
  const char* name = (info->eFlags & VyxPlaceObjectFlag_Name) != 0 ? VyxRefText(node->pControl + kPlaceName) : nullptr;
  VyxCIH* placed = placeObject(nullptr, node->nDepth, info->pCharacter, info->pImage, name, parent, true,
                               info->nClipDepth, info->fRatio, info->ncxform != nullptr ? &cx : nullptr,
                               info->matrix != nullptr ? &m : nullptr, info->pActions, nullptr);
  if (placed != nullptr) {
    // instantiateCharacter stamped the parent's current frame, which jumpToFrame has already set
    // to the target. For an object placed on frame 4 during a jump to frame 9 the stamp is
    // corrected from 9 to 4.
    placed->mnCreatedOnFrame = info->nFrameCreated & VyxCIH::kNotCreatedOnFrame;
    if (placed->GetData() != nullptr) placed->GetData()->nCreatedOnFrame = info->nFrameCreated;
  }
  return placed;
}

VyxCIH* VyxDisplayList::AddToDisplayList(VyxPseudoCIH_t* node, VyxCIH* parent) {
  VyxPseudoData_t* info = node->pControlInfo;
  if (info == nullptr || info->pCharacter == nullptr) return nullptr;
  VyxCIH* root = parent->GetRoot();
  if (root != nullptr && root->Sprite() != nullptr && info->pImage != nullptr) {
    // The character's init actions are handled on the root movie before the instance is made.
    const int id = info->pImage->UnmapCharacter(info->pCharacter);
    if (id >= 0) ExecuteInitActions(root, id);
  }
  return placePseudo(node, parent);
}

// Brings the live list to the state in the pseudo list, walking both by depth. With forward the
// replay started from the current state, so a live object without a node is still wanted; after a
// jump back such an object has no place on the target frame and goes.
void VyxDisplayList::mergeState(VyxPseudoDisplayList* pseudo, VyxCIH* parent, bool forward) {
  VyxPseudoCIH_t* n = pseudo->pHead;
  VyxCIH* l = mpFirst;
  auto moveLike = [](VyxCIH* live, const VyxPseudoData_t* info) {
    if (live->mbASChange) return;
    if ((info->eFlags & VyxPlaceObjectFlag_CXForm) != 0 && info->ncxform != nullptr) live->cxform = ReadCXForm(info->ncxform);
    if ((info->eFlags & VyxPlaceObjectFlag_Matrix) != 0 && info->matrix != nullptr) live->matrix = ReadMatrix(info->matrix);
  };
  while (l != nullptr) {
    VyxCIH* next = l->pNext;
    // Depths from here up belong to scripts and are left out of timeline jumps.
    if (l->GetDepth() >= kVyxScriptDepthBase) break;
    if (n != nullptr && n->nDepth == l->GetDepth()) {
      VyxCharacterSpriteInstBase* sprite = l->Sprite();
      if (sprite != nullptr && sprite->bCreatedDynamic != 0) {
        // kept
      } else if (n->pControlInfo != nullptr) {
        const VyxPseudoData_t* info = n->pControlInfo;
        // Another creation frame means another object, even with the same character, so it is
        // rebuilt. Loaded movies are exempt.
        const bool otherFrame = info->nFrameCreated != (l->mnCreatedOnFrame & 0xFFFF) && !l->IsAnimation();
        if (otherFrame) {
          removeObject(l);
          AddToDisplayList(n, parent);
        } else if (info->pCharacter == nullptr) {
          moveLike(l, info);
        } else {
          // Shapes, texts and sprites with the same character stay and are only moved, which keeps
          // a clip's own play position. Other kinds are rebuilt.
          const bool same = (InstanceKindOf(CharacterKind(info->pCharacter)) == l->getVtblIndex() &&
                             (l->getVtblIndex() == VyxVFT_CharacterShapeInst ||
                              l->getVtblIndex() == VyxVFT_CharacterTextInst ||
                              l->getVtblIndex() == VyxVFT_CharacterSpriteInst) &&
                             l->GetData() != nullptr && l->GetData()->pCharacter == info->pCharacter) ||
                            l->IsAnimation();
          if (same) {
            moveLike(l, info);
          } else {
            removeObject(l);
            AddToDisplayList(n, parent);
          }
        }
      } else {
        removeObject(l);
      }
      n = n->pNext;
      l = next;
    } else if (n == nullptr || n->nDepth > l->GetDepth()) {
      if (!forward) removeObject(l);
      l = next;
    } else {
      // Nodes below the live object's depth have no live counterpart and are added.
      while (n != nullptr && n->nDepth < l->GetDepth()) {
        if (n->pControlInfo != nullptr) AddToDisplayList(n, parent);
        n = n->pNext;
      }
    }
  }
  for (; n != nullptr; n = n->pNext) {
    if (n->pControlInfo != nullptr) AddToDisplayList(n, parent);
  }
}

// frame is zero-based; one out of range or equal to the current frame changes nothing. A single
// step forward runs that frame's controls directly, other jumps go through a pseudo list.
void VyxCIH::jumpToFrame(int frame) {
  VyxCharacterSpriteInstBase* sprite = Sprite();
  if (sprite == nullptr) return;
  const int frames = sprite->FrameCount();
  if (frame < 0 || frame >= frames || frame == sprite->nFrame) return;
  AddRef();
  if (frame == sprite->nFrame + 1) {
    sprite->nFrame = frame;
    doFrameControls(&sprite->displayList, this, frame);
  } else {
    VyxPseudoDisplayList pseudo;
    pseudo.pParentCIH = this;
    const int old = sprite->nFrame;
    // A jump from 3 to 7 replays 3 to 7 on top of the live objects; a jump from 7 to 2 rebuilds
    // from 0 to 2.
    const int start = frame > old && old >= 0 ? old : 0;
    for (int f = start; f <= frame && f < frames; ++f) DoTemporaryFrameControls(&pseudo, f);
    sprite->nFrame = frame;
    sprite->displayList.mergeState(&pseudo, this, frame > old);
  }
  // Placing children may have run scripts that took the record away.
  if (Sprite() != nullptr) {
    Sprite()->nGotoAnded = frame;
    queueFrameActions(this, frame);
  }
  Release();
}

// ---------------------------------------------------------------------------
// Ticks and clip events.

void VyxDisplayList::tick() {
  // A child's tick may run scripts that remove it or its neighbours. The next child is therefore
  // read after the tick and held while the current one is released. If the child has left this
  // list, the walk ends for this round.
  for (VyxCIH* at = mpFirst; at != nullptr;) {
    at->AddRef();
    at->tick();
    VyxCIH* next = at->pOwnerList == this ? at->pNext : nullptr;
    if (next != nullptr) next->AddRef();
    at->Release();
    if (next != nullptr) next->Release();
    at = next;
  }
}

// One step of a clip: move the frame on if playing, queue enter-frame or load, then tick the
// children. The record is fetched again after steps that may run scripts.
void VyxCIH::tick() {
  VyxCharacterSpriteInstBase* sprite = Sprite();
  if (sprite == nullptr) return;
  sprite->nGotoAnded = 0;
  if (sprite->bIsPlaying) {
    const int frames = sprite->FrameCount();
    if (sprite->bCreatedDynamic != 0 || frames == 0) {
      sprite->nFrame = 0;
    } else {
      const int next = sprite->nFrame + 1;
      // A one-frame clip goes from -1 to 0 on its first tick and rests there.
      if (frames == 1 && next == 1) {
        sprite->nFrame = 0;
      } else if (next >= frames) {
        // Past the end: with five frames, frame 4 is followed by frame 0, reached as a jump back
        // so that timeline objects absent from frame 0 go.
        jumpToFrame(0);
      } else {
        sprite->nFrame = next;
        doFrameControls(&sprite->displayList, this, next);
        sprite = Sprite();
        if (sprite == nullptr) return;
        // Negative while the actions of a frame reached by playing are queued, positive once they
        // are; jumpToFrame stores the positive value from the start.
        sprite->nGotoAnded = -next;
        queueFrameActions(this, next);
        sprite->nGotoAnded = next;
      }
    }
    sprite = Sprite();
    if (sprite == nullptr) return;
  }
  // A sprite's enter-frame event starts with its second tick; the first one belongs to load.
  if (!(IsSprite() && sprite->bJustLoaded) && HasEvent(VyxClipEvent::EnterFrame)) {
    queueClipEvents(VyxClipEvent::EnterFrame, gNullInput, true);
  }
  sprite = Sprite();
  if (sprite == nullptr) return;
  if (sprite->bJustLoaded) {
    queueClipEvents(VyxClipEvent::Load, gNullInput, true);
    if (Sprite() != nullptr) Sprite()->bJustLoaded = false;
  }
  if (Sprite() != nullptr) Sprite()->displayList.tick();
}

// Looks in three places: cached clip-action flags, handlers set on the instance, and those of its
// immediate prototype. Prototypes further up are not asked.
bool VyxCIH::HasEvent(std::uint32_t mask) {
  if (const VyxCharacterSpriteInstBase* sprite = Sprite()) {
    if ((sprite->nObjectClipActions & mask) != 0) return true;
  }
  if ((mHash.GetEventHandlers() & mask) != 0) return true;
  VyxValue* proto = mHash.Get__Proto__();
  VyxNativeHash* protoHash = proto != nullptr ? proto->GetNativeHashVirtual() : nullptr;
  return protoHash != nullptr && (protoHash->GetEventHandlers() & mask) != 0;
}

void VyxCIH::SetEventHandler(std::uint32_t mask) { mHash.SetEventHandlers(mHash.GetEventHandlers() | mask); }
void VyxCIH::RemoveEventHandler(std::uint32_t mask) { mHash.SetEventHandlers(mHash.GetEventHandlers() & ~mask); }

// Searches the handler names, inherited ones included, and records the hits on the instance
// itself, where HasEvent finds them. True when a key handler turned up that was not recorded
// before; the caller then adds the clip to the input set.
bool VyxCIH::FindAndSetEvents() {
  bool keys = false;
  for (const HandlerName& h : kHandlerNames) {
    if ((mHash.GetEventHandlers() & h.mask) != 0) continue;
    const KZStringC name(h.name);
    VyxValue* found = findChild(&name, this);
    if (found != nullptr && found->getIsDefined()) {
      SetEventHandler(h.mask);
      if ((h.mask & VyxClipEvent::kKeys) != 0) keys = true;
    }
  }
  return keys;
}

// Delivers one event to the clip-action streams and, with runHandlers, to the matching handler
// function. The branches compare mask for equality, so it has to carry a single event bit for them
// to match.
bool VyxCIH::queueClipEvents(std::uint32_t mask, std::uint32_t key, bool runHandlers) {
  if (IsText() || gpPool == nullptr || !HasEvent(mask)) return false;
  bool any = false;
  VyxActionQueueC& queue = gpPool->m_pVyxActionPool;
  if (VyxCharacterSpriteInstBase* sprite = Sprite(); sprite != nullptr && sprite->pClipActions != nullptr) {
    const unsigned char* set = sprite->pClipActions;
    const int count = Signed(VyxRead32(set));
    const unsigned char* blocks = VyxRef(set + 4);
    for (int i = 0; i < count && Sprite() != nullptr; ++i) {
      const unsigned char* block = blocks + i * kEventBlockSize;
      const std::uint32_t flags = VyxRead32(block);
      if ((flags & mask) == 0) continue;
      const unsigned char* stream = VyxRef(block + kEventBlockStream);
      if (mask == VyxClipEvent::EnterFrame) {
        any |= queue.AddActionFront(stream, this, gNullInput);
      } else if (mask == VyxClipEvent::KeyPress) {
        // The key code sits above bit 16 of key: for code 13, key is 13 << 17 = 1703936, and the
        // shift gives back 13 to compare with the block's second word.
        if (VyxRead32(block + 4) == (key >> 17)) any |= queue.AddActionFront(stream, this, key);
      } else if (mask == VyxClipEvent::Unload || mask == VyxClipEvent::Initialize || mask == VyxClipEvent::Construct) {
        // These three cannot wait: unload precedes the teardown of the clip, and the other two
        // have to be done before the class constructor runs.
        if (Interpreting()) VyxRunStream(stream, this);
        any = true;
      } else {
        any |= queue.AddActionBack(stream, this, key);
      }
    }
  }
  if (runHandlers) {
    for (const HandlerName& h : kHandlerNames) {
      if ((h.mask & mask) == 0) continue;
      const KZStringC name(h.name);
      if (VyxValue* own = mHash.Lookup(&name)) {
        any |= queue.AddFunctionFront(this, own, 0, key);
      } else {
        VyxValue* found = findChild(&name, this);
        if (found != nullptr && found->isScriptFunction()) {
          // An inherited handler runs as a copy bound to this instance, so
          // that its names resolve here and not in the movie that made it.
          auto* function = static_cast<VyxScriptFunctionBase*>(found);
          VyxScriptFunctionBase* bound = function->GetOwner() != this ? function->Duplicate(this) : nullptr;
          if (bound != nullptr) {
            // The copy was made just for this call; the root count keeps the collector from taking
            // it while it waits in the queue.
            bound->setGCRoot(1);
            found = bound;
          }
          found->AddRef();
          any |= mask == VyxClipEvent::Load ? queue.AddFunctionBack(this, found, 0, key)
                                            : queue.AddFunctionFront(this, found, 0, key);
          found->Release();  // a copy the queue refused goes now
        }
      }
      break;
    }
  }
  return any;
}

// Links a placed clip to the script class registered under its export name, then runs that class's
// constructor on it. Without an export entry or a registered class the clip keeps the common
// prototype.
void VyxCIH::associateInstToClass() {
  VyxCharacterSpriteInstBase* sprite = Sprite();
  if (sprite == nullptr || sprite->pImage == nullptr) return;
  mHash.Set__Proto__(gpGlobalMovieclipPrototype);
  const int id = sprite->pImage->UnmapCharacter(sprite->pCharacter);
  unsigned char* main = sprite->pImage->GetMainCharacter();
  const int nExports = Signed(VyxRead32(main + kAnimExportCount));
  const unsigned char* exports = VyxRef(main + kAnimExports);
  bool keys = false;
  for (int e = 0; e < nExports && id >= 0 && gpObjRegistrationHash != nullptr; ++e) {
    const std::int32_t exported = Signed(VyxRead32(exports + e * kExportSize + 4));
    // Export ids may be stored negated; the sign is ignored here, as in findCharacterInLibrary.
    if ((exported < 0 ? -exported : exported) != id) continue;
    const KZStringC name(VyxRefText(exports + e * kExportSize));
    VyxValue* registered = gpObjRegistrationHash->Lookup(&name);
    if (registered == nullptr || !registered->getIsDefined()) break;
    VyxNativeHash* classHash = registered->GetNativeHashVirtual();
    VyxValue* prototype = classHash != nullptr ? classHash->GetPrototype() : nullptr;
    if (prototype != nullptr && prototype->getIsDefined()) mHash.Set__Proto__(prototype);
    AddRef();
    // Ticked before the constructor, so that a new clip has moved to its first frame and has its
    // children when the constructor looks for them.
    tick();
    mbHasClass = true;
    mbInCtor = true;
    if (Interpreting()) {
      const int token = gVyxActionInterpreter.PrepareForExecution();
      gVyxActionInterpreter.callFunction(this, registered, 0);
      gVyxActionInterpreter.stackPop();
      gVyxActionInterpreter.CleanupAfterExecution(token);
    }
    mbInCtor = false;
    // After the constructor, which may have assigned handlers of its own.
    keys = FindAndSetEvents();
    Release();
    break;
  }
  if (keys && gpPool != nullptr) gpPool->inputSet.add(this);
}

// ---------------------------------------------------------------------------
// Drawing and bounds.

namespace {

// Masks in force while a list is drawn, ordered by descending clip depth so that the next to
// expire is at the end: adding 12 to 20 and 9 gives 20, 12, 9.
struct SortedArrayMask {
  static constexpr int kMax = 32;
  VyxCIH* aMasks[kMax] = {};
  int nElements = 0;

  int ClipDepth(int i) const { return aMasks[i]->GetData() != nullptr ? aMasks[i]->GetData()->nClipDepth : -1; }
  // Descending clip depth; false when full.
  bool Insert(VyxCIH* mask) {
    if (nElements >= kMax) return false;
    const int depth = mask->GetData()->nClipDepth;
    int at = nElements;
    while (at > 0 && ClipDepth(at - 1) < depth) {
      aMasks[at] = aMasks[at - 1];
      --at;
    }
    aMasks[at] = mask;
    ++nElements;
    return true;
  }
};

bool sReportedMaskOverflow = false;

// A push the context refuses is followed by neither an append nor a pop, so its stacks stay
// balanced; the child is then drawn without that part of its transform.
void DrawChild(VyxCIH* child, VyxRenderingContext* context, VyxMaskRenderOperation op) {
  const bool cx = context->pushColourTransform();
  if (cx) context->appendColourTransform(child->cxform);
  const bool mx = context->pushVertexMatrix();
  if (mx) context->appendVertexMatrix(child->matrix);
  child->render(context, op);
  if (mx) context->popVertexMatrix();
  if (cx) context->popColourTransform();
}

}  // namespace

// Children are drawn from low to high depth. One with a clip depth of 0 or more is a mask: it is
// added when reached and subtracted before the first child deeper than its clip depth. A mask at
// depth 3 with clip depth 8 covers the children at 4 to 8 and is taken off before 9.
void VyxDisplayList::render(VyxRenderingContext* context, VyxMaskRenderOperation op) {
  SortedArrayMask masks;
  for (VyxCIH* child = mpFirst; child != nullptr; child = child->pNext) {
    if (!child->getIsDefined() || child->IsLevel() || child->GetData() == nullptr) continue;
    if (child->GetData()->nClipDepth >= 0) {
      // With the array full the mask is not drawn at all, since an added mask that is not listed
      // would never be subtracted.
      if (masks.Insert(child)) {
        DrawChild(child, context, VyxMaskRenderOperation_Add);
      } else if (!sReportedMaskOverflow) {
        sReportedMaskOverflow = true;
        if (gVyxFuncs.pfnDebugPrint != nullptr) {
          gVyxFuncs.pfnDebugPrint("VyxDisplayList: more than %d masks in one list; the rest are not applied\n",
                                  SortedArrayMask::kMax);
        }
      }
      continue;
    }
    while (masks.nElements > 0 && masks.ClipDepth(masks.nElements - 1) < child->GetDepth()) {
      DrawChild(masks.aMasks[masks.nElements - 1], context, VyxMaskRenderOperation_Subtract);
      --masks.nElements;
    }
    DrawChild(child, context, op);
  }
  // Masks reaching beyond the last child are taken off here, so none carries over into the
  // parent's list.
  for (int i = 0; i < masks.nElements; ++i) DrawChild(masks.aMasks[i], context, VyxMaskRenderOperation_Subtract);
}

void VyxCIH::render(VyxRenderingContext* context, VyxMaskRenderOperation op) {
  if (!mbIsVisible || pData == nullptr) return;
  if (VyxCharacterSpriteInstBase* sprite = Sprite()) {
    if (sprite->nIsCustomControl == 0) {
      const KZStringC type("_type");
      // Decided at the first draw and kept: 1 for a clip with a _type member of its own, a control
      // the game draws, 2 for a plain clip. A _type set later has no effect.
      sprite->nIsCustomControl = mHash.Lookup(&type) != nullptr ? 1 : 2;
    }
    if (sprite->nIsCustomControl == 2) {
      sprite->displayList.render(context, op);
      return;
    }
    const KZStringC typeName("_type");
    const KZStringC targetName("_target");
    VyxValue* type = mHash.Lookup(&typeName);
    VyxValue* target = gVyxActionInterpreter.getVariable(this, nullptr, targetName, 0, 0, 0);
    if (target == nullptr) target = VyxGetUndefined();
    target->AddRef();
    KZStringC typeText;
    KZStringC targetText;
    if (type != nullptr) type->toString(typeText);
    target->toString(targetText);
    void* unit = nullptr;
    VyxCIH* first = sprite->displayList.First();
    // The unit handed to the game is the handle of the first child's shape, null when the first
    // child is something else.
    if (first != nullptr && first->GetData() != nullptr &&
        CharacterKind(first->GetData()->pCharacter) == VyxCharacterType_Shape) {
      unit = gVyxHandleSlots.Get(VyxRead32(first->GetData()->pCharacter + kShapeID));
    }
    KZStringC parameters;
    // Without an update callback the control's own underscore members are joined as text: _label =
    // OK and _style = wide give _label=OK&_style=wide, in the order of the hash. With a callback
    // the text stays empty.
    if (gVyxFuncs.pfnCustomControlUpdate == nullptr) {
      for (VyxHashItem* item = mHash.GetFirstItem(); item != nullptr; item = mHash.GetNextItem(item)) {
        const char* key = item->Key.c_str();
        if (key[0] != '_' || item->Key == "__proto__" || item->Key == "_type") continue;
        if (item->mValue == nullptr || item->mValue->isNativeFunction()) continue;
        KZStringC value;
        item->mValue->toString(value);
        if (!parameters.IsEmpty()) parameters += "&";
        parameters += key;
        parameters += "=";
        parameters += value.c_str();
      }
    } else {
      gVyxFuncs.pfnCustomControlUpdate(unit);
    }
    if (gVyxFuncs.pfnCustomControlRender != nullptr) {
      gVyxFuncs.pfnCustomControlRender(const_cast<char*>(typeText.c_str()), const_cast<char*>(targetText.c_str()),
                                       unit, parameters.c_str());
    }
    target->Release();
    return;
  }
  const unsigned char* character = pData->pCharacter;
  switch (getVtblIndex()) {
    case VyxVFT_CharacterShapeInst:
      if (gVyxFuncs.pfnDrawRenderingUnit != nullptr) {
        gVyxFuncs.pfnDrawRenderingUnit(gVyxHandleSlots.Get(VyxRead32(character + kShapeID)), op);
      }
      break;
    case VyxVFT_CharacterMorphInst: {
      if (!context->pushColourTransform()) break;
      // A morph is a cross-fade of two shapes: at ratio 0.25 the start shape is drawn with alpha
      // 0.75 and the end shape with 0.25. Each pass starts again from the saved transform.
      VyxCXForm saved = context->curCXForm;
      const unsigned char* shapes[2] = {VyxRef(character + kMorphStart), VyxRef(character + kMorphEnd)};
      const float alphas[2] = {1.0f - pData->fRatio, pData->fRatio};
      for (int i = 0; i < 2; ++i) {
        context->curCXForm = saved;
        context->curCXForm.scale[0] = alphas[i];
        if (gVyxFuncs.pfnSetColourTransform != nullptr) gVyxFuncs.pfnSetColourTransform(&context->curCXForm);
        if (CharacterKind(shapes[i]) == VyxCharacterType_Shape && gVyxFuncs.pfnDrawRenderingUnit != nullptr) {
          gVyxFuncs.pfnDrawRenderingUnit(gVyxHandleSlots.Get(VyxRead32(shapes[i] + kShapeID)), op);
        }
      }
      context->popColourTransform();
      break;
    }
    case VyxVFT_CharacterTextInst:
      // Text fields draw through their platform string handle.
      static_cast<VyxCharacterTextInst*>(pData)->Draw(this, op);
      break;
    default:
      break;
  }
}

void VyxDisplayList::_getBoundingRect(VyxRenderingContext* context, VyxRect* rect) {
  for (VyxCIH* child = mpFirst; child != nullptr; child = child->pNext) {
    if (!child->getIsDefined() || child->IsLevel() || child->GetData() == nullptr) continue;
    // A mask adds nothing to the extent of its clip.
    if (child->GetData()->nClipDepth >= 0) continue;
    child->_getBoundingRect(context, rect);
  }
}

// Grows rect by this instance. A clip leaves its matrix on the context for its children to build
// on; the leaf kinds contribute the bounds stored with their character.
void VyxCIH::_getBoundingRect(VyxRenderingContext* context, VyxRect* rect) {
  if (IsLevel() || pData == nullptr) return;
  if (!context->pushVertexMatrix()) return;
  context->appendVertexMatrix(matrix);
  const unsigned char* character = pData->pCharacter;
  if (VyxCharacterSpriteInstBase* sprite = Sprite()) {
    sprite->displayList._getBoundingRect(context, rect);
  } else {
    switch (getVtblIndex()) {
      case VyxVFT_CharacterShapeInst: context->expandBoundingRect(rect, ReadRect(character + kShapeBounds)); break;
      case VyxVFT_CharacterStaticTextInst:
        context->expandBoundingRect(rect, ReadRect(character + kStaticBounds));
        break;
      case VyxVFT_CharacterTextInst: context->expandBoundingRect(rect, ReadRect(character + kTextBounds)); break;
      default: break;
    }
  }
  context->popVertexMatrix();
}

void VyxCIH::getBoundingRect(VyxRect* rect) {
  *rect = VyxRect();
  // Borrows the shared rendering context: its vertex matrix is pushed, set to identity for the
  // walk and popped, so a draw in progress keeps its own. When nothing is measured rect stays at
  // its default value.
  if (!gpRenderingContext->pushVertexMatrix()) return;
  gpRenderingContext->curVertexMatrix = VyxMatrix();
  // The rect is in the parent's space: the instance's own matrix applies.
  _getBoundingRect(gpRenderingContext, rect);
  gpRenderingContext->popVertexMatrix();
}

// ---------------------------------------------------------------------------
// Procedural properties.

float VyxCIH::GetProceduralProperty(int property) {
  const VyxMatrix& m = matrix;
  switch (property) {
    case VyxProceduralProperty_X: return m.tx;
    case VyxProceduralProperty_Y: return m.ty;
    // Dividing a by the cosine gives the length of the first row: a = 1, b = 1 has cosine 0.7071
    // and reads as 141.4 percent.
    case VyxProceduralProperty_XScale: return AxisAligned(m) ? 100.0f * m.a : 100.0f * m.a / GetCosAngle(m);
    case VyxProceduralProperty_YScale: return AxisAligned(m) ? 100.0f * m.d : 100.0f * m.d / GetCosAngle(m);
    case VyxProceduralProperty_Width:
    case VyxProceduralProperty_Height: {
      VyxRect r;
      getBoundingRect(&r);
      const float extent = property == VyxProceduralProperty_Width ? r.fRight - r.fLeft : r.fBottom - r.fTop;
      return extent > 0.0f ? extent : 0.0f;
    }
    case VyxProceduralProperty_Rotation: {
      // The angle last set is returned as stored; working it out from the matrix would bring
      // rounding into what a script reads back.
      if (mbHasRot) return mfRot;
      if (AxisAligned(m)) return 0.0f;
      float cosine = GetCosAngle(m);
      // Rounding can push the cosine just past 1, where acos has no result.
      if (cosine > 1.0f) cosine = 1.0f;
      if (cosine < -1.0f) cosine = -1.0f;
      const float degrees = std::acos(cosine) * 57.29578f;
      // acos covers 0 to 180 degrees only, so the sign comes from b: a = 0.866, b = -0.5 reads as
      // -30.
      return m.b < 0.0f ? -degrees : degrees;
    }
    case VyxProceduralProperty_Alpha: return 100.0f * cxform.scale[0];
    case VyxProceduralProperty_RedOffset: return 255.0f * cxform.translate[1];
    case VyxProceduralProperty_GreenOffset: return 255.0f * cxform.translate[2];
    case VyxProceduralProperty_BlueOffset: return 255.0f * cxform.translate[3];
    case VyxProceduralProperty_Visible: return mbIsVisible ? 1.0f : 0.0f;
    default: return -1.0f;
  }
}

// Writes a property, given in script units, into the matrix or colour transform. For position,
// scale, size, rotation and alpha, byScript ends up in mbASChange, and while that is true the
// timeline no longer moves the object.
void VyxCIH::setProceduralProperty(int property, float v, bool byScript) {
  VyxMatrix& m = matrix;
  switch (property) {
    case VyxProceduralProperty_X:
      m.tx = v;
      mbASChange = byScript;
      break;
    case VyxProceduralProperty_Y:
      m.ty = v;
      mbASChange = byScript;
      break;
    case VyxProceduralProperty_XScale: {
      mbASChange = byScript;
      const float f = v / 100.0f;
      if (AxisAligned(m)) {
        m.a = f;
      } else {
        // Rotated: the first row is brought to length f with its direction kept. For a = 0.6, b =
        // 0.8 and v = 200 that gives 1.2 and 1.6.
        const float l = std::sqrt(m.a * m.a + m.b * m.b);
        if (l != 0.0f) {
          m.a = m.a / l * f;
          m.b = m.b / l * f;
        }
      }
      break;
    }
    case VyxProceduralProperty_YScale: {
      mbASChange = byScript;
      const float f = v / 100.0f;
      if (AxisAligned(m)) {
        m.d = f;
      } else {
        const float l = std::sqrt(m.a * m.a + m.b * m.b);
        if (l != 0.0f) {
          // The second row is rebuilt at right angles to the first, with length f; a skew the
          // matrix had is lost.
          m.d = f * m.a / l;
          m.c = -f * m.b / l;
        }
      }
      break;
    }
    case VyxProceduralProperty_Width:
    case VyxProceduralProperty_Height: {
      mbASChange = byScript;
      if (v < 0.0f) break;
      // An extent of zero could not be scaled up again, since the test below needs a positive one,
      // so the smallest size is a sliver.
      if (v == 0.0f) v = 0.0001f;
      const bool width = property == VyxProceduralProperty_Width;
      VyxRect r;
      getBoundingRect(&r);
      const float extent = width ? r.fRight - r.fLeft : r.fBottom - r.fTop;
      if (!(extent > 0.0f)) break;
      // Size is reached through scale: a clip 200 wide at scale 1, set to 50, gives g = 0.25 and a
      // scale of 25 percent.
      float g = v / extent;
      if (g < 0.0001f) g = 0.0001f;
      float factor;
      if (AxisAligned(m)) {
        factor = width ? m.a : m.d;
      } else {
        factor = width ? std::sqrt(m.a * m.a + m.b * m.b) : m.d / GetCosAngle(m);
      }
      float percent = 100.0f * factor * g;
      if (percent < 1.1322573f) percent = 1.1322573f;
      setProceduralProperty(width ? VyxProceduralProperty_XScale : VyxProceduralProperty_YScale, percent, true);
      break;
    }
    case VyxProceduralProperty_Rotation: {
      mbASChange = byScript;
      if (v > 180.0f || v < -180.0f) {
        v = std::fmod(v, 360.0f);
        // A turn beyond half a circle is folded back: 270 becomes -90.
        if (v > 180.0f) v -= 360.0f;
      }
      mbHasRot = true;
      mfRot = v;
      const float cosine = GetCosAngle(m);
      // The two scales are taken out of the old matrix before any of it is overwritten, then
      // combined with the new angle. Scales 2 and 3 turned to 90 degrees give b = 2, c = -3, and a
      // and d close to 0.
      const float sx = m.a / cosine;
      const float sy = m.d / cosine;
      const float r = v * 0.017453292f;
      m.a = std::cos(r) * sx;
      m.b = std::sin(r) * sx;
      m.c = -std::sin(r) * sy;
      m.d = std::cos(r) * sy;
      break;
    }
    case VyxProceduralProperty_Alpha:
      mbASChange = byScript;
      // Percent to factor: 40 gives 0.4. Negative values become 0, while values above 100 pass
      // through.
      cxform.scale[0] = v < 0.0f ? 0.0f : v / 100.0f;
      break;
    // The colour offsets do not touch mbASChange, so setting them does not by itself stop the
    // timeline from replacing the transform.
    case VyxProceduralProperty_RedOffset: cxform.translate[1] = v / 255.0f; break;
    case VyxProceduralProperty_GreenOffset: cxform.translate[2] = v / 255.0f; break;
    case VyxProceduralProperty_BlueOffset: cxform.translate[3] = v / 255.0f; break;
    case VyxProceduralProperty_Visible: mbIsVisible = v > 0.5f; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Members.

namespace {

// -1 for codes that are not read and written as a plain number, such as _currentframe, which
// objectMemberLookup answers itself.
int PropertyOfCode(int code) {
  switch (code) {
    case 1: return VyxProceduralProperty_X;
    case 2: return VyxProceduralProperty_Y;
    case 3: return VyxProceduralProperty_XScale;
    case 4: return VyxProceduralProperty_YScale;
    case 7: return VyxProceduralProperty_Alpha;
    case 8: return VyxProceduralProperty_Visible;
    case 9: return VyxProceduralProperty_Width;
    case 10: return VyxProceduralProperty_Height;
    case 11: return VyxProceduralProperty_Rotation;
    default: return -1;
  }
}

}  // namespace

VyxValue* VyxCIH::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (name == nullptr) return nullptr;
  if (IsText() && pData != nullptr) {
    bool handled = false;
    // A text field is asked before the common table. handled, not the result, says whether it
    // answered, so null can be an answer too.
    VyxValue* v = static_cast<VyxCharacterTextInst*>(pData)->MemberLookup(this, *name, &handled);
    if (handled) return v;
  }
  const int code = MemberCodeOf(name->c_str());
  if (code == 0) return nullptr;
  const int property = PropertyOfCode(code);
  if (property == VyxProceduralProperty_Visible) return VyxBoolean::Create(GetProceduralProperty(property) == 1.0f);
  if (property >= 0) return VyxFloat::Create(GetProceduralProperty(property));
  switch (code) {
    // Scripts count frames from 1; before the first tick nFrame is -1 and this reads 0.
    case 5: return VyxFloat::Create(static_cast<float>(GetCurrentFrame() + 1));
    case 6:
    case 13: {
      // _framesloaded and _totalframes share one answer: a movie that can be asked has its frames
      // in memory.
      const VyxCharacterSpriteInstBase* sprite = Sprite();
      return VyxFloat::Create(static_cast<float>(sprite != nullptr ? sprite->FrameCount() : 0));
    }
    case 12:
    case 16: {
      KZStringC path;
      if (code == 12) {
        gVyxActionInterpreter.getName2(this, path);
      } else {
        gVyxActionInterpreter.getName(this, path);
      }
      return VyxString::Create(path.c_str());
    }
    case 14: return VyxString::Create(msName.c_str());
    case 21:
    case 22: {
      // The pointer through the product of the matrices up the parents,
      // this instance's first.
      VyxMatrix m;
      for (VyxCIH* at = this; at != nullptr; at = at->GetParent()) multMatrix(m, at->matrix, &m);
      const float mx = gpPool != nullptr ? static_cast<float>(gpPool->nXMousePos) : 0.0f;
      const float my = gpPool != nullptr ? static_cast<float>(gpPool->nYMousePos) : 0.0f;
      const float dx = mx - m.tx, dy = my - m.ty;
      return VyxFloat::Create(code == 21 ? m.a * dx - m.b * dy : m.c * dx + m.d * dy);
    }
    case 24: return gpCBsetInterval;
    case 25: return gpCBclearInterval;
    case 26: return gpCBisNaN;
    case 27: return gpCBunescape;
    case 28: return gpCBescape;
    case 29: return gpCBboolean;
    // getURL is in the table but gets no function, unlike the other method codes.
    case 102: return nullptr;
    default:
      if (code >= 100 && code <= 127) return VyxCharacterInstMethod(code);
      return nullptr;
  }
}

// Apart from a text field's own answer, 1 means the value was taken as a property or event
// handler, and 0 that nothing was stored here.
int VyxCIH::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  if (name == nullptr || value == nullptr) return 0;
  const int kind = getVtblIndex();
  if (kind != VyxVFT_CharacterSpriteInst && kind != VyxVFT_CharacterAnimationInst &&
      kind != VyxVFT_CharacterTextInst && kind != VyxVFT_CharacterLevelInst) {
    return 0;
  }
  if (IsText() && pData != nullptr) {
    bool handled = false;
    const int result = static_cast<VyxCharacterTextInst*>(pData)->MemberSet(this, *name, value, &handled);
    if (handled) return result;
  }
  const int code = MemberCodeOf(name->c_str());
  const int property = PropertyOfCode(code);
  if (property >= 0) {
    if (!value->getIsDefined()) return 0;
    // A boolean is turned into 1 or 0 first, so _visible = true passes the test for values above
    // one half.
    setProceduralProperty(property, value->isBoolean() ? (value->toBool() ? 1.0f : 0.0f) : value->toFloat(), true);
    return 1;
  }
  if (code < 200 || code > 218 || IsText()) return 0;
  const std::uint32_t mask = kHandlerMasks[code - 200];
  // onKillFocus and onSetFocus (206 and 216) have no mask and are not taken.
  if (mask == 0) return 0;
  // The function and its event bit are both needed: queueClipEvents gives up when HasEvent finds
  // no bit, and otherwise looks the function up by name.
  mHash.Set(name, value);
  const bool removing = value->isNone() || !value->getIsDefined();
  if (removing) {
    RemoveEventHandler(mask);
  } else {
    SetEventHandler(mask);
  }
  if (IsInputHandler(code) && gpPool != nullptr) {
    if (!removing && IsSpriteBase()) {
      if (!gpPool->inputSet.has(this)) gpPool->inputSet.add(this);
    } else if (removing && IsSprite() && !HasEvent(VyxClipEvent::kKeys)) {
      gpPool->inputSet.remove(this);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Movie-clip methods.

namespace {

// One slot for each code from 100 to 127, passed to the dispatcher by VyxCharacterInstMethod and
// emptied at cleanup.
VyxNativeFunction* sMethods[28] = {};

VyxCIH* SelfInstance(VyxValue* self) { return AsInstance(self); }

// A frame argument: a label through the movie's table, or a 1-based number.
int FrameArgument(VyxCIH* instance, VyxValue* a) {
  // A string is taken as a label and never falls through to the number path; a label not found and
  // numbers below 1 give -1.
  if (a->isString()) {
    KZStringC label;
    a->toString(label);
    const int frame = instance->GetMovie().labelToFrame(&label);
    return frame >= 0 ? frame : -1;
  }
  const int n = a->toInteger();
  return n >= 1 ? n - 1 : -1;
}

// A frame that cannot be read leaves the clip as it was. One beyond the end does not move it but
// still sets the play state: gotoAndStop(99) on ten frames stops where it stands.
VyxValue* Goto(VyxValue* self, int argc, bool play) {
  VyxCIH* instance = SelfInstance(self);
  if (instance == nullptr || argc < 1 || instance->IsLevel()) return VyxGetUndefined();
  const int frame = FrameArgument(instance, Arg(0, argc));
  if (frame < 0) return VyxGetUndefined();
  instance->jumpToFrame(frame);
  instance->SetPlaying(play);
  return VyxGetUndefined();
}

VyxValue* sMethod_gotoAndPlay(VyxValue* self, int argc) { return Goto(self, argc, true); }
VyxValue* sMethod_gotoAndStop(VyxValue* self, int argc) { return Goto(self, argc, false); }
VyxValue* sMethod_play(VyxValue* self, int) {
  if (VyxCIH* instance = SelfInstance(self)) instance->SetPlaying(true);
  return VyxGetUndefined();
}
VyxValue* sMethod_stop(VyxValue* self, int) {
  if (VyxCIH* instance = SelfInstance(self)) instance->SetPlaying(false);
  return VyxGetUndefined();
}
// At either end jumpToFrame refuses the step, yet the clip is stopped.
VyxValue* Step(VyxValue* self, int delta) {
  if (VyxCIH* instance = SelfInstance(self); instance != nullptr && instance->Sprite() != nullptr) {
    instance->jumpToFrame(instance->GetCurrentFrame() + delta);
    instance->SetPlaying(false);
  }
  return VyxGetUndefined();
}
VyxValue* sMethod_nextFrame(VyxValue* self, int) { return Step(self, 1); }
VyxValue* sMethod_prevFrame(VyxValue* self, int) { return Step(self, -1); }

// The character exported (or imported) under a name, searched up the parents.
unsigned char* findCharacterInLibrary(VyxCIH* clip, const char* name, VyxMovieImage** image) {
  // Imports are searched for the clip itself only; further up, the parents' exports alone count.
  // Names compare without case.
  bool includeImports = true;
  for (VyxCIH* at = clip; at != nullptr; at = at->GetParent(), includeImports = false) {
    VyxCharacterSpriteInstBase* sprite = at->Sprite();
    VyxMovieImage* movie = sprite != nullptr ? sprite->pImage : nullptr;
    if (movie == nullptr) continue;
    unsigned char* main = movie->GetMainCharacter();
    const int nExports = Signed(VyxRead32(main + kAnimExportCount));
    const unsigned char* exports = VyxRef(main + kAnimExports);
    for (int e = 0; e < nExports; ++e) {
      const KZStringC exported(VyxRefText(exports + e * kExportSize));
      if (!exported.EqualNoCase(name)) continue;
      const std::int32_t id = Signed(VyxRead32(exports + e * kExportSize + 4));
      return sprite->Character(id < 0 ? -id : id, image);
    }
    if (!includeImports) continue;
    for (int m = 0; m < movie->GetImportCount(); ++m) {
      const KZStringC imported(movie->ImportName(m));
      if (!imported.EqualNoCase(name)) continue;
      // The third word of an import entry is the id this movie uses for the character; Character()
      // follows it to the exporting file.
      const unsigned char* im = VyxRef(main + kAnimImports) + m * kImportSize;
      return sprite->Character(Signed(VyxRead32(im + 8)), image);
    }
  }
  return nullptr;
}

// attachMovie(id, name, depth, init): places a library character under a new name, replacing what
// is at the depth. The fourth argument is optional; its members are copied onto the clip.
VyxValue* sMethod_attachMovie(VyxValue* self, int argc) {
  VyxCIH* instance = SelfInstance(self);
  VyxCharacterSpriteInstBase* sprite = instance != nullptr ? instance->Sprite() : nullptr;
  if (sprite == nullptr || argc < 3) return VyxGetUndefined();
  KZStringC idName;
  KZStringC newName;
  Arg(0, argc)->toString(idName);
  Arg(1, argc)->toString(newName);
  const int depth = Arg(2, argc)->toInteger();
  VyxMovieImage* image = nullptr;
  unsigned char* character = findCharacterInLibrary(instance, idName.c_str(), &image);
  // Script depths run from -16384 to 49151; adding the base of 16384 gives 0 to 65535 in the
  // display list.
  if (character == nullptr || depth < -kVyxScriptDepthBase || depth >= kVyxScriptDepthBase * 3) {
    return VyxGetUndefined();
  }
  VyxValue* init = argc >= 4 ? Arg(3, argc) : nullptr;
  VyxCIH* placed = sprite->displayList.placeObject(nullptr, depth + kVyxScriptDepthBase, character, image,
                                                   newName.c_str(), instance, true, -1, 0.0f, nullptr, nullptr,
                                                   nullptr, init);
  if (gpPool != nullptr) gpPool->_tickNewInsts();
  return placed != nullptr ? static_cast<VyxValue*>(placed) : VyxGetUndefined();
}

// createEmptyMovieClip(name, depth): a sprite whose character is made in memory. It shares the
// parent's image, so attachMovie on it finds the same library.
VyxValue* sMethod_createEmptyMovieClip(VyxValue* self, int argc) {
  VyxCIH* instance = SelfInstance(self);
  VyxCharacterSpriteInstBase* sprite = instance != nullptr ? instance->Sprite() : nullptr;
  if (sprite == nullptr || argc != 2) return VyxGetUndefined();
  KZStringC name;
  Arg(0, argc)->toString(name);
  const int depth = Arg(1, argc)->toInteger();
  if (depth < -kVyxScriptDepthBase || depth >= kVyxScriptDepthBase * 3) return VyxGetUndefined();
  VyxDynamicCharacter* dynamic = NewDynamicSprite();
  if (dynamic == nullptr) return VyxGetUndefined();
  bool isNew = false;
  VyxCIH* placed = sprite->displayList.instantiateCharacter(depth + kVyxScriptDepthBase, dynamic->bytes, sprite->pImage,
                                                            name.c_str(), instance, true, -1, &isNew);
  VyxCharacterSpriteInstBase* made = placed != nullptr ? placed->Sprite() : nullptr;
  if (made == nullptr) {
    VyxDropDynamicCharacter(dynamic);
    return VyxGetUndefined();
  }
  // Set before the new clips are ticked below: the flag keeps a script-made clip on frame 0, and
  // mergeState leaves such a clip alone.
  made->bCreatedDynamic = 1;
  // Ownership passes to the record, whose destructor drops it.
  made->mpDynamic = dynamic;
  if (gpPool != nullptr) gpPool->_tickNewInsts();
  return placed;
}

// createTextField(name, depth, x, y, width, height): a field of its own text
// character (12-pixel font, the movie's first font) at depth + 16384.
VyxValue* sMethod_createTextField(VyxValue* self, int argc) {
  VyxCIH* instance = SelfInstance(self);
  VyxCharacterSpriteInstBase* sprite = instance != nullptr ? instance->Sprite() : nullptr;
  if (sprite == nullptr || argc != 6) return VyxGetUndefined();
  KZStringC name;
  Arg(0, argc)->toString(name);
  const int depth = Arg(1, argc)->toInteger();
  if (depth < -kVyxScriptDepthBase || depth >= kVyxScriptDepthBase * 3) return VyxGetUndefined();
  const float x = Arg(2, argc)->toFloat(), y = Arg(3, argc)->toFloat();
  const float width = Arg(4, argc)->toFloat(), height = Arg(5, argc)->toFloat();
  auto* dynamic = new VyxDynamicCharacter();
  if (dynamic == nullptr) return VyxGetUndefined();
  // The bytes follow the layout of a character in the movie image, so floats are stored as words
  // the way ReadFloat takes them back.
  auto putFloat = [&](std::uint32_t at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    VyxWrite32(dynamic->bytes + at, bits);
  };
  VyxWrite32(dynamic->bytes + kCharType, VyxCharacterType_Text);
  putFloat(kTextBounds + 8, width);
  putFloat(kTextBounds + 12, height);
  putFloat(kTextFontHeight, 12.0f);
  // The first font character of the clip's movie; -1 (no font) when it has none.
  std::int32_t font = -1;
  for (int i = 0; sprite->pImage != nullptr && i < sprite->pImage->GetCharacterCount() && font < 0; ++i) {
    if (CharacterKind(sprite->pImage->GetCharacter(i)) == VyxCharacterType_Font) font = i;
  }
  VyxWrite32(dynamic->bytes + kTextFontID, static_cast<std::uint32_t>(font));
  bool isNew = false;
  VyxCIH* placed = sprite->displayList.instantiateCharacter(depth + kVyxScriptDepthBase, dynamic->bytes, sprite->pImage,
                                                            name.c_str(), instance, true, -1, &isNew);
  if (placed == nullptr || !placed->IsText() || placed->GetData() == nullptr) {
    VyxDropDynamicCharacter(dynamic);
    return VyxGetUndefined();
  }
  auto* field = static_cast<VyxCharacterTextInst*>(placed->GetData());
  // From here on the record refers to the character, so the failure path above is the one place
  // where this method drops it.
  field->mpDynamic = dynamic;
  field->bCreatedDynamic = true;
  field->bBorder = field->bBackground = false;
  field->nBorderColor = 0xFF000000u;
  field->nBackColor = 0xFFFFFFFFu;
  field->nColour = 0;
  field->fFontSize = 12.0f;
  field->fTextWidth = field->fTextHeight = 0.0f;
  field->eFlags = VyxTextFlag::VariableChanged | VyxTextFlag::Layout;
  // With byScript false the starting position does not count as a change made by a script.
  placed->setProceduralProperty(VyxProceduralProperty_X, x, false);
  placed->setProceduralProperty(VyxProceduralProperty_Y, y, false);
  if (gpPool != nullptr) gpPool->_tickNewInsts();
  return placed;
}

VyxCharacterTextInst* SelfText(VyxValue* self) {
  VyxCIH* instance = SelfInstance(self);
  return instance != nullptr && instance->IsText() && instance->GetData() != nullptr
             ? static_cast<VyxCharacterTextInst*>(instance->GetData())
             : nullptr;
}

VyxValue* sMethod_getNewTextFormat(VyxValue* self, int argc) {
  VyxCharacterTextInst* field = SelfText(self);
  return field != nullptr ? field->getNewTextFormat(SelfInstance(self), argc) : VyxGetUndefined();
}

VyxValue* sMethod_getTextFormat(VyxValue* self, int argc) {
  VyxCharacterTextInst* field = SelfText(self);
  return field != nullptr ? field->getTextFormat(SelfInstance(self), argc) : VyxGetUndefined();
}

VyxValue* sMethod_setTextFormat(VyxValue* self, int argc) {
  VyxCharacterTextInst* field = SelfText(self);
  return field != nullptr && argc > 0 ? field->setTextFormat(Arg(0, argc), argc) : VyxGetUndefined();
}

VyxValue* sMethod_removeMovieClip(VyxValue* self, int) {
  VyxCIH* instance = SelfInstance(self);
  // The owner list is null for an instance already taken off display; the call then does nothing.
  // removeTextField shares this method.
  if (instance != nullptr && instance->pOwnerList != nullptr) instance->pOwnerList->removeClonedObject(instance);
  return VyxGetUndefined();
}

VyxValue* sMethod_getDepth(VyxValue* self, int) {
  VyxCIH* instance = SelfInstance(self);
  if (instance == nullptr) return VyxGetUndefined();
  // Undoes the offset added on creation: a clip attached at 5 is stored at 16389 and reads as 5.
  // Timeline objects read negative, -16383 for depth 1.
  return VyxInteger::Create(instance->GetDepth() - kVyxScriptDepthBase);
}

VyxValue* sMethod_loadMovie(VyxValue* self, int argc) {
  VyxCIH* instance = SelfInstance(self);
  if (instance == nullptr || argc < 1 || gpLinker == nullptr) return VyxGetUndefined();
  KZStringC url;
  Arg(0, argc)->toString(url);
  const char* text = url.c_str();
  const std::size_t length = std::strlen(text);
  KZStringC movie;
  if (length != 0) {
    // The movie's name is the url without its extension: menu.swf gives menu. A url with another
    // extension is ignored, while an empty one is passed on as an empty name.
    if (length < 4 || !KZStringC(text + length - 4).EqualNoCase(".swf")) return VyxGetUndefined();
    movie.Assign(text, static_cast<unsigned>(length - 4));
  }
  KZStringC path;
  gVyxActionInterpreter.getName(instance, path);
  gpLinker->Load(movie, path);
  return VyxGetUndefined();
}

VyxValue* sMethod_loadVariables(VyxValue* self, int argc) {
  if (argc < 1) return VyxGetUndefined();
  KZStringC url;
  Arg(0, argc)->toString(url);
  gVyxActionInterpreter.loadVariables(self, nullptr, url.c_str());
  return VyxGetUndefined();
}

// Answers for methods that exist by name but do nothing, so calling them yields undefined.
VyxValue* sMethod_nothing(VyxValue*, int) { return VyxGetUndefined(); }

}  // namespace

// Finds the function object for a method code. The code's slot is handed to the dispatcher along
// with the callback, so repeated lookups can share one object. Codes without a case here get
// sMethod_nothing.
VyxNativeFunction* VyxCharacterInstMethod(int code) {
  if (code < 100 || code > 127) return nullptr;
  VyxNativeCallback fn = sMethod_nothing;
  switch (code) {
    case 100: fn = sMethod_attachMovie; break;
    case 103: fn = sMethod_gotoAndPlay; break;
    case 104: fn = sMethod_gotoAndStop; break;
    case 105: fn = sMethod_loadMovie; break;
    case 106: fn = sMethod_loadVariables; break;
    case 107: fn = sMethod_play; break;
    case 108: fn = sMethod_prevFrame; break;
    case 109:
    case 119: fn = sMethod_removeMovieClip; break;
    case 110: fn = sMethod_stop; break;
    case 113: fn = sMethod_nextFrame; break;
    case 114: fn = sMethod_createTextField; break;
    case 115: fn = sMethod_getDepth; break;
    case 116: fn = sMethod_createEmptyMovieClip; break;
    case 123: fn = sMethod_getNewTextFormat; break;
    case 124: fn = sMethod_getTextFormat; break;
    case 125: fn = sMethod_setTextFormat; break;
    default: break;
  }
  return VyxGetMemberFunctionDispatch(&sMethods[code - 100], fn);
}

void VyxCharacterInstCleanNativeFunctions() {
  for (VyxNativeFunction*& method : sMethods) {
    VyxNativeFunction* f = method;
    // The slot is cleared before the release, so no lookup can pick up a function on its way out.
    method = nullptr;
    if (f == nullptr) continue;
    f->setGCRoot(0);
    f->Release();
  }
}

// ---------------------------------------------------------------------------
// Levels.

VyxCIH* VyxFindLevel(int level) {
  // Levels are the direct children of the pool's display list, with the level number as their
  // depth.
  if (gpPool == nullptr) return nullptr;
  for (VyxCIH* at = gpPool->displayList.First(); at != nullptr; at = at->pNext) {
    if (at->GetDepth() == level) return at;
  }
  return nullptr;
}

// Gives the level's instance, making an empty one when there is none. Null when the number is out
// of range or no instance can be had.
VyxValue* _VyxGetAnimationAtLevel(int level) {
  if (gpPool == nullptr || level < 0 || level >= VyxCIH::kMaxLevels) return nullptr;
  if (VyxCIH* found = VyxFindLevel(level)) return found;
  VyxCIH* instance = VyxNewGC<VyxCIH>(VyxVFT_CharacterLevelInst, nullptr, level, "");
  if (instance == nullptr) return nullptr;
  gpPool->displayList.insert(level, instance);
  return instance;
}

// Puts a loaded movie into a target. The handle survives and only its record changes, so
// references to the clip carry over to the new movie. If no record can be had, the target stays
// cleared.
void VyxAttachAnimation(VyxCIH* target, const VyxSharedPtr<VyxFile>& file, VyxMovieImage* image) {
  target->ClearCIH(true);
  auto* record = new VyxCharacterAnimationInst();
  if (record == nullptr) return;
  // Holding the file keeps the image alive as long as the record. VyxCreateLevel passes no file,
  // so its caller has to see to that itself.
  record->mFile = file;
  record->pImage = image;
  record->pCharacter = image->GetMainCharacter();
  record->nFrame = -1;
  record->bJustLoaded = true;
  // ClearCIH leaves a record in place when the target was undefined already or has just become a
  // zombie.
  if (target->GetData() != nullptr) target->DestroyData();
  target->SetZombieState(0);
  target->setVtblIndex(VyxVFT_CharacterAnimationInst);
  target->setIsDefined(true);
  target->SetData(record);
  target->GetNativeHashVirtual()->Set__Proto__(gpGlobalMovieclipPrototype);
  // ClearCIH gives up the root count on teardown; without a root the collector could take the new
  // movie's target.
  if (target->getGCRoot() == 0) target->setGCRoot(1);
}

VyxCIH* VyxCreateLevel(int level, VyxMovieImage* image) {
  auto* instance = static_cast<VyxCIH*>(_VyxGetAnimationAtLevel(level));
  // With the image missing or not yet resolved the level is left as it is, and its instance is
  // returned all the same.
  if (instance == nullptr || image == nullptr || !image->IsResolved()) return instance;
  VyxAttachAnimation(instance, VyxSharedPtr<VyxFile>(), image);
  if (VyxCharacterSpriteInstBase* sprite = instance->Sprite()) sprite->nFrame = 0;
  return instance;
}

void VyxRemoveLevel(int level) {
  if (gpPool == nullptr) return;
  if (VyxCIH* instance = VyxFindLevel(level)) gpPool->displayList.removeObject(instance);
}

}  // namespace TULM::Vyx
