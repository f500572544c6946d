#pragma once
// Character instances: the counted script value (VyxCIH) that owns a
// matrix, a colour transform, a name, a depth, a parent, its neighbours in
// the parent's display list and a kind-specific instance record pointing at
// the shared character of a movie image. Display lists order children by
// depth, place them from frame controls and scripts, jump frames by
// replaying controls into a pseudo list, queue clip events and draw through
// the rendering context.
#include <cstdint>

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_render_context.h"

namespace TULM::Vyx {

class VyxCIH;
struct VyxPseudoDisplayList;
struct VyxPseudoCIH_t;

enum VyxProceduralProperty : int {
  VyxProceduralProperty_X = 0,
  VyxProceduralProperty_Y = 1,
  VyxProceduralProperty_XScale = 2,
  VyxProceduralProperty_YScale = 3,
  VyxProceduralProperty_Width = 4,
  VyxProceduralProperty_Height = 5,
  VyxProceduralProperty_Rotation = 6,
  VyxProceduralProperty_Alpha = 7,
  VyxProceduralProperty_RedOffset = 8,
  VyxProceduralProperty_GreenOffset = 9,
  VyxProceduralProperty_BlueOffset = 10,
  VyxProceduralProperty_Visible = 11,
};

// Clip-event flags.
namespace VyxClipEvent {
inline constexpr std::uint32_t Load = 0x1, EnterFrame = 0x2, Unload = 0x4, MouseMove = 0x8, MouseDown = 0x10,
                               MouseUp = 0x20, KeyDown = 0x40, KeyUp = 0x80, Data = 0x100, Initialize = 0x200,
                               Press = 0x400, Release = 0x800, ReleaseOutside = 0x1000, RollOver = 0x2000,
                               RollOut = 0x4000, DragOver = 0x8000, DragOut = 0x10000, KeyPress = 0x20000,
                               Construct = 0x40000, MouseWheel = 0x80000;
inline constexpr std::uint32_t kCached = 0x201C7;  // load, enterFrame, unload, keyDown, keyUp, data, keyPress
inline constexpr std::uint32_t kKeys = KeyPress | KeyDown | KeyUp;
}  // namespace VyxClipEvent

// Script depths start here; the timeline never touches them.
inline constexpr int kVyxScriptDepthBase = 16384;
// The movie image's depths: 1 to the script base.
inline constexpr int kVyxMaxTimelineDepth = kVyxScriptDepthBase - 1;

// A child list ordered by ascending depth (strictly), doubly linked through
// the children; each child holds one reference of the list.
class VyxDisplayList {
 public:
  VyxCIH* First() const { return mpFirst; }
  bool IsEmpty() const { return mpFirst == nullptr; }

  // Finds the child at a depth, or with a name a cleared child of that name;
  // *previous is the child before the found place (null at the front).
  VyxCIH* findInst(int depth, const char* name, VyxCIH** previous) const;
  // Links after previous (null: at the front) and takes a reference.
  void insert(VyxCIH* previous, VyxCIH* instance);
  void insert(int depth, VyxCIH* instance);
  // Unlinks only (the reference stays with the caller).
  void remove(VyxCIH* instance);

  // Timeline placement and removal (frame controls).
  void placeObject(const unsigned char* control, VyxCIH* parent);
  void removeObject(const unsigned char* control);
  void removeObject(VyxCIH* instance);
  void removeClonedObject(VyxCIH* instance);
  // The general placement; character is a record of image (null: none).
  VyxCIH* placeObject(VyxCIH* existing, int depth, unsigned char* character, VyxMovieImage* image, const char* name,
                      VyxCIH* parent, bool replace, int clipDepth, float ratio, const VyxCXForm* cxform,
                      const VyxMatrix* matrix, const unsigned char* clipActions, VyxValue* initObject);
  VyxCIH* instantiateCharacter(int depth, unsigned char* character, VyxMovieImage* image, const char* name,
                               VyxCIH* parent, bool replace, int clipDepth, bool* isNew);

  void mergeState(VyxPseudoDisplayList* pseudo, VyxCIH* parent, bool forward);
  void tick();
  void render(VyxRenderingContext* context, VyxMaskRenderOperation op);
  void _getBoundingRect(VyxRenderingContext* context, VyxRect* rect);
  void clear(bool releaseRoots);
  void RegisterReferences();
  int Count() const;

 private:
  VyxCIH* AddToDisplayList(VyxPseudoCIH_t* node, VyxCIH* parent);
  VyxCIH* placePseudo(VyxPseudoCIH_t* node, VyxCIH* parent);
  VyxCIH* mpFirst = nullptr;
};

// A script-made sprite character (createEmptyMovieClip): counted, since a
// duplicate shares it.
struct VyxDynamicCharacter : VyxNonGCObject {
  int nRefs = 1;
  alignas(4) unsigned char bytes[VyxLayout::kCharacterSize] = {};
};

// Gives up one reference to a script-made character (freed at the last).
void VyxDropDynamicCharacter(VyxDynamicCharacter* dynamic);

class VyxCharacterInst : public VyxNonGCObject {
 public:
  virtual ~VyxCharacterInst() = default;
  virtual void PreDestroy() {}

  int nClipDepth = -1;
  int nCreatedOnFrame = -1;
  unsigned char* pCharacter = nullptr;
  // The movie whose character table holds pCharacter.
  VyxMovieImage* pImage = nullptr;
  bool mbGCPointersDestroyed = false;
  float fRatio = 0.0f;  // morphs
};

class VyxCharacterSpriteInstBase : public VyxCharacterInst {
 public:
  ~VyxCharacterSpriteInstBase() override;
  void PreDestroy() override;
  VyxMovieView Movie() const {
    VyxMovieView view;
    view.movie = pCharacter != nullptr ? pCharacter + VyxLayout::kMovieBody : nullptr;
    return view;
  }
  int FrameCount() const;
  // The movie's own character of an index, following imports; null if none.
  unsigned char* Character(int index, VyxMovieImage** image) const;

  int nFrame = -1;
  std::uint32_t nObjectClipActions = 0;
  bool bJustLoaded = true;
  bool bIsPlaying = true;
  int nIsCustomControl = 0;
  const unsigned char* pClipActions = nullptr;
  VyxDisplayList displayList;
  int nGotoAnded = 0;
  int bCreatedDynamic = 0;
  VyxDynamicCharacter* mpDynamic = nullptr;
};

class VyxCharacterAnimationInst : public VyxCharacterSpriteInstBase {
 public:
  void PreDestroy() override;
  unsigned nLeftoverTime = 0;
  VyxSharedPtr<VyxFile> mFile;
};

class VyxCIH : public VyxValueGC {
 public:
  static constexpr int kMaxLevels = 25;
  static constexpr int kNotCreatedOnFrame = 0x3FFF;

  // tag: one of the character-instance kinds (or 46 for none); the parent
  // gets a reference.
  VyxCIH(int tag, VyxCIH* parent, int depth, const char* name);
  ~VyxCIH() override;

  VyxNativeHash* GetNativeHashVirtual() override { return &mHash; }
  bool ContainsNativeHashVirtual() const override { return true; }
  bool getHasClass() const override { return mbHasClass; }
  void setHasClass(int hasClass) override { mbHasClass = hasClass != 0; }
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
  void PreDestroy() override;
  void RegisterReferences() override;
  void DestroyGCPointers() override;

  VyxCIH* GetParent() const { return mpParent; }
  void SetParent(VyxCIH* parent);
  const KZStringC& GetName() const { return msName; }
  void SetName(const char* name) { msName = name; }
  int GetDepth() const { return mnDepth; }
  void SetDepth(int depth) { mnDepth = depth; }
  bool IsLevel() const { return getVtblIndex() == VyxVFT_CharacterLevelInst; }
  bool IsAnimation() const { return getVtblIndex() == VyxVFT_CharacterAnimationInst; }
  bool IsSprite() const { return getVtblIndex() == VyxVFT_CharacterSpriteInst; }
  bool IsSpriteBase() const { return IsSprite() || IsAnimation(); }
  bool IsText() const { return getVtblIndex() == VyxVFT_CharacterTextInst; }
  int GetZombieState() const { return mnZombieState; }
  void SetZombieState(int state) { mnZombieState = state & 3; }
  unsigned GetZombieCount() const { return mnZombieCounter; }
  void incZombieCount() {
    if (mnZombieCounter < 0xFFFF) ++mnZombieCounter;
  }
  void decZombieCount();

  VyxCharacterInst* GetData() const { return pData; }
  void SetData(VyxCharacterInst* data) { pData = data; }
  VyxCharacterSpriteInstBase* Sprite() const {
    return IsSpriteBase() && pData != nullptr ? static_cast<VyxCharacterSpriteInstBase*>(pData) : nullptr;
  }
  VyxCharacterAnimationInst* Animation() const {
    return IsAnimation() && pData != nullptr ? static_cast<VyxCharacterAnimationInst*>(pData) : nullptr;
  }
  // The movie whose frames the instance shows (empty when none).
  VyxMovieView GetMovie() const;
  // The nearest animation or level instance up the parent links (this one included).
  VyxCIH* GetRoot();
  VyxCIH* getRootAnimation() { return GetRoot(); }

  int GetCurrentFrame() const;
  bool IsPlaying() const;
  void SetPlaying(bool playing);
  // Frame jumps (0-based): out-of-range frames and the current one are ignored.
  void jumpToFrame(int frame);
  void tick();
  bool queueClipEvents(std::uint32_t mask, std::uint32_t key, bool runHandlers);
  bool HasEvent(std::uint32_t mask);
  void SetEventHandler(std::uint32_t mask);
  void RemoveEventHandler(std::uint32_t mask);
  bool FindAndSetEvents();
  void associateInstToClass();
  void render(VyxRenderingContext* context, VyxMaskRenderOperation op);
  void _getBoundingRect(VyxRenderingContext* context, VyxRect* rect);
  void getBoundingRect(VyxRect* rect);
  void Remove();
  void ClearCIH(bool runUnload);
  // Frees the record (pre-destroy, GC pointers, delete).
  void DestroyData();

  float GetProceduralProperty(int property);
  void setProceduralProperty(int property, float value, bool byScript);

  // Display-list links and placement state.
  VyxCIH* pPrev = nullptr;
  VyxCIH* pNext = nullptr;
  VyxMatrix matrix;
  VyxCXForm cxform;
  int mnCreatedOnFrame = kNotCreatedOnFrame;
  bool mbASChange = false;
  bool mbIsVisible = true;
  bool mbInCtor = false;
  bool mbHasRot = false;
  float mfRot = 0.0f;
  VyxDisplayList* pOwnerList = nullptr;

 private:
  VyxNativeHash mHash;
  VyxCIH* mpParent;
  VyxCharacterInst* pData = nullptr;
  KZStringC msName;
  int mnDepth;
  unsigned mnZombieCounter = 0;
  int mnZombieState = 0;
  bool mbHasClass = false;
};

// The animation at a level number (creating an empty level instance when
// absent); null without the animation pool or outside 0..24.
VyxValue* _VyxGetAnimationAtLevel(int level);
// The level's instance if it exists, else null.
VyxCIH* VyxFindLevel(int level);
// Shows a resolved image at a level as an animation instance without a
// file (tests and tools); the frame stays 0 until ticked.
VyxCIH* VyxCreateLevel(int level, VyxMovieImage* image);
void VyxRemoveLevel(int level);
// Makes an instance an animation instance of a file or image (cleared first).
void VyxAttachAnimation(VyxCIH* target, const VyxSharedPtr<VyxFile>& file, VyxMovieImage* image);

// Movie-clip methods, by member code.
VyxNativeFunction* VyxCharacterInstMethod(int code);
void VyxCharacterInstCleanNativeFunctions();

}  // namespace TULM::Vyx
