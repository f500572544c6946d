#include "uiplayer/vyx_instance.h"

#include <cstring>

#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

namespace {
VyxCIH* sLevels[VyxCIH::kMaxLevels] = {};
}

VyxCIH::VyxCIH(int tag, VyxCIH* parent, int depth, const char* name)
    : VyxValueGC(tag, DisplayInstanceTag{}), mHash(8), mpParent(parent), msName(name != nullptr ? name : ""),
      mnDepth(depth) {
  if (mpParent != nullptr) mpParent->AddRef();
}

VyxValue* VyxCIH::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (name == nullptr) return nullptr;
  const char* text = name->c_str();
  const struct {
    const char* name;
    VyxNativeFunction* function;
  } kGlobals[] = {{"setInterval", gpCBsetInterval}, {"clearInterval", gpCBclearInterval}, {"isNaN", gpCBisNaN},
                  {"unescape", gpCBunescape},       {"escape", gpCBescape},               {"Boolean", gpCBboolean}};
  for (const auto& global : kGlobals) {
    if (std::strcmp(text, global.name) == 0) return global.function;
  }
  if (std::strcmp(text, "_name") == 0) return VyxString::Create(msName.c_str());
  if (std::strcmp(text, "_target") == 0) {
    KZStringC path;
    gVyxActionInterpreter.getName2(this, path);
    return VyxString::Create(path.c_str());
  }
  if (std::strcmp(text, "_currentframe") == 0) return VyxFloat::Create(static_cast<float>(mnCurrentFrame + 1));
  if (std::strcmp(text, "_totalframes") == 0 || std::strcmp(text, "_framesloaded") == 0) {
    return VyxFloat::Create(static_cast<float>(mMovie.movie != nullptr ? mMovie.FrameCount() : 0));
  }
  return nullptr;
}

void VyxCIH::RegisterReferences() {
  mHash.RegisterReferences(this);
  VyxGC::Mark(mpParent);
}

void VyxCIH::DestroyGCPointers() {
  mHash.DestroyGCPointers();
  VyxCIH* parent = mpParent;
  mpParent = nullptr;
  if (parent != nullptr) parent->Release();
}

VyxCIH* VyxCIH::GetRoot() {
  VyxCIH* at = this;
  for (int steps = 0; at->mpParent != nullptr && steps < 256; ++steps) at = at->mpParent;
  return at;
}

void VyxCIH::jumpToFrame(int frame) {
  const int frames = mMovie.movie != nullptr ? mMovie.FrameCount() : 0;
  if (frame >= frames) frame = frames - 1;
  if (frame < 0) frame = 0;
  mnCurrentFrame = frame;
}

VyxCIH* VyxCreateLevel(int level, VyxMovieImage* file) {
  if (level < 0 || level >= VyxCIH::kMaxLevels || sLevels[level] != nullptr) return nullptr;
  VyxCIH* instance = VyxNewGC<VyxCIH>(VyxVFT_CharacterLevelInst, nullptr, level, "");
  if (instance == nullptr) return nullptr;
  instance->AddRef();
  instance->setGCRoot(1);
  if (file != nullptr && file->IsResolved()) {
    instance->SetMovie(file, file->GetMainCharacter() + VyxLayout::kMovieBody);
  }
  sLevels[level] = instance;
  return instance;
}

void VyxRemoveLevel(int level) {
  if (level < 0 || level >= VyxCIH::kMaxLevels || sLevels[level] == nullptr) return;
  VyxCIH* instance = sLevels[level];
  sLevels[level] = nullptr;
  instance->SetZombieState(0);
  instance->setGCRoot(0);
  instance->DestroyGCPointers();
  instance->Release();
}

VyxValue* _VyxGetAnimationAtLevel(int level) {
  return level >= 0 && level < VyxCIH::kMaxLevels ? sLevels[level] : nullptr;
}

}  // namespace TULM::Vyx
