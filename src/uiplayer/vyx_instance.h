#pragma once
// Character instances as far as the interpreter and target paths read them:
// kind, name, depth, parent, the instance's member hash, its movie and frame
// state. Level instances (kind 19) are the roots of the levels; their
// display lists and timelines come with the display list.
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

class VyxCIH : public VyxValueGC {
 public:
  static constexpr int kMaxLevels = 25;

  // tag: one of the character-instance kinds; the parent gets a reference.
  VyxCIH(int tag, VyxCIH* parent, int depth, const char* name);

  VyxNativeHash* GetNativeHashVirtual() override { return &mHash; }
  bool ContainsNativeHashVirtual() const override { return true; }
  bool getHasClass() const override { return mbHasClass; }
  void setHasClass(int hasClass) override { mbHasClass = hasClass != 0; }
  // The members a movie clip answers itself: the global functions reachable
  // through a clip, and the name, target path and frame properties.
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  void RegisterReferences() override;
  void DestroyGCPointers() override;

  VyxCIH* GetParent() const { return mpParent; }
  const KZStringC& GetName() const { return msName; }
  void SetName(const char* name) { msName = name; }
  int GetDepth() const { return mnDepth; }
  bool IsLevel() const { return getVtblIndex() == VyxVFT_CharacterLevelInst; }
  bool IsSpriteBase() const {
    return getVtblIndex() == VyxVFT_CharacterSpriteInst || getVtblIndex() == VyxVFT_CharacterAnimationInst;
  }
  // Two-bit zombie state: 1 while the instance lives.
  int GetZombieState() const { return mnZombieState; }
  void SetZombieState(int state) { mnZombieState = state & 3; }

  // The movie the instance shows (its frames), and the file it belongs to.
  void SetMovie(VyxMovieImage* file, unsigned char* movie) {
    mpFile = file;
    mMovie.movie = movie;
  }
  VyxMovieImage* GetFile() const { return mpFile; }
  const VyxMovieView& GetMovie() const { return mMovie; }
  // The root animation instance: the level of this instance.
  VyxCIH* GetRoot();

  int GetCurrentFrame() const { return mnCurrentFrame; }
  bool IsPlaying() const { return mbPlaying; }
  void SetPlaying(bool playing) { mbPlaying = playing; }
  // Moves to a frame of the movie (clamped to its frames).
  void jumpToFrame(int frame);

 private:
  VyxNativeHash mHash;
  VyxCIH* mpParent;
  KZStringC msName;
  int mnDepth;
  int mnZombieState = 1;
  VyxMovieImage* mpFile = nullptr;
  VyxMovieView mMovie;
  int mnCurrentFrame = 0;
  bool mbPlaying = true;
  bool mbHasClass = false;
};

// Creates the level instance of a level number (replacing none); it holds a
// reference and a root count until VyxRemoveLevel. Null when the number is
// outside 0..24 or the level exists.
VyxCIH* VyxCreateLevel(int level, VyxMovieImage* file);
void VyxRemoveLevel(int level);

}  // namespace TULM::Vyx
