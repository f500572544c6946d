#pragma once
// Movie files and their loading and linking. The loader keeps one file per
// movie anything asked for, asks the game for its data, fixes it up when it
// arrives and waits for every movie it imports from; the linker binds ready
// movies to their targets (levels or movie clips). Files are shared and
// counted: a file lives while a target, a pending link or an update holds
// it, and is un-resolved and handed back to the game with its last
// reference.
#include <cstddef>
#include <cstdint>

#include "uiplayer/kz_string.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

class VyxCIH;
class VyxLoader;

// An intrusive shared reference; T has IncRef() and DecRef() (the latter
// deletes the object with its last reference).
template <class T>
class VyxSharedPtr {
 public:
  VyxSharedPtr() = default;
  VyxSharedPtr(T* p) : mp(p) {  // NOLINT: implicit like a raw pointer
    if (mp != nullptr) mp->IncRef();
  }
  VyxSharedPtr(const VyxSharedPtr& other) : VyxSharedPtr(other.mp) {}
  ~VyxSharedPtr() { Dispose(); }
  VyxSharedPtr& operator=(const VyxSharedPtr& other) {
    if (other.mp != nullptr) other.mp->IncRef();
    Dispose();
    mp = other.mp;
    return *this;
  }
  // Drops this reference; the pointer becomes null so it is never dropped twice.
  void Dispose() {
    T* p = mp;
    mp = nullptr;
    if (p != nullptr) p->DecRef();
  }
  T* get() const { return mp; }
  T* operator->() const { return mp; }
  explicit operator bool() const { return mp != nullptr; }
  bool operator==(const VyxSharedPtr& other) const { return mp == other.mp; }

 private:
  T* mp = nullptr;
};

class VyxFile : public VyxNonGCObject {
 public:
  enum State : int { Invalid = 0, Queued = 1, WaitingForData = 2, WaitingForImports = 3, Resolved = 4, Zombie = 5 };

  VyxFile(const KZStringC& name, VyxLoader* loader) : mName(name), mpLoader(loader) {}
  ~VyxFile();
  VyxFile(const VyxFile&) = delete;
  VyxFile& operator=(const VyxFile&) = delete;

  void IncRef() { ++mnRefCount; }
  // Not inlined: the optimiser cannot follow counts across copies and would
  // take a later copy's release for a use after the free.
  [[gnu::noinline]] void DecRef();
  unsigned GetRefCount() const { return mnRefCount; }

  const KZStringC& GetName() const { return mName; }
  State GetState() const { return mState; }
  void setState(State state) { mState = state; }
  VyxMovieImage& GetImage() { return mImage; }
  unsigned char* GetMainCharacter() const { return mImage.GetMainCharacter(); }
  void* GetUserData() const { return mpUserData; }
  void SetUserData(void* userData) { mpUserData = userData; }
  // True when one of this file's imports names the other file exactly.
  bool isFileImported(const VyxFile* other) const;
  unsigned char* FindExport(const char* name) const { return mImage.FindExport(name); }
  // The files this movie imports from (held while it lives); false when the
  // list could not be had.
  bool SetImports(int count);
  VyxSharedPtr<VyxFile>& Import(int i) { return mpImports[i]; }
  int GetImportCount() const { return mnImports; }
  void ReleaseImports();
  // The loader forgets a file it no longer lists.
  void ForgetLoader() { mpLoader = nullptr; }

 private:
  unsigned mnRefCount = 0;
  VyxSharedPtr<VyxFile>* mpImports = nullptr;
  int mnImports = 0;
  KZStringC mName;
  State mState = Queued;
  VyxMovieImage mImage;
  void* mpUserData = nullptr;
  VyxLoader* mpLoader;
};

// 1 when the names are equal, ignoring ASCII case and the kind of slash.
int VyxFileNameCompare(const char* a, const char* b);

class VyxLoader : public VyxNonGCObject {
 public:
  VyxLoader() = default;
  // Cancels every file still listed.
  ~VyxLoader();
  VyxLoader(const VyxLoader&) = delete;
  VyxLoader& operator=(const VyxLoader&) = delete;

  VyxSharedPtr<VyxFile> findFile(const KZStringC& name) const;
  VyxSharedPtr<VyxFile> IsLoaded(const KZStringC& name) const;
  VyxSharedPtr<VyxFile> Load(const KZStringC& name);
  void Invalidate(VyxFile* file);
  void notify(VyxSharedPtr<VyxFile> file);
  bool AllImportsAvailable(const VyxSharedPtr<VyxFile>& file) const;
  void Update();
  // The game's data for a file; a movie the validator refuses stays waiting.
  void CompleteLoad(VyxSharedPtr<VyxFile> file, void* image, std::size_t imageSize, void* constantTable,
                    std::size_t tableSize, void* userData);
  void CancelPreloadedAnimation(const KZStringC& name);
  int GetFileCount() const;
  // References to every listed file, in list order, into a vector the caller
  // frees with VyxReleaseFileVector.
  VyxSharedPtr<VyxFile>* GetFileVector(int* count) const;

 private:
  struct Node : VyxNonGCObject {
    VyxFile* file;
    Node* next;
  };
  // Cancels one file; `visited` holds the files of the walk so far (a cycle
  // of imports ends).
  void Cancel(const KZStringC& name, VyxFile** visited, int* nVisited, int capacity);
  Node* mpFiles = nullptr;
};

void VyxReleaseFileVector(VyxSharedPtr<VyxFile>* files, int count);

class VyxLinkerThingy : public VyxNonGCObject {
 public:
  void IncRef() { ++mnRefCount; }
  [[gnu::noinline]] void DecRef();
  VyxSharedPtr<VyxFile> mFile;
  VyxCIH* pTarget = nullptr;
  bool mAttachedToMovie = false;

 private:
  unsigned mnRefCount = 0;
};

class VyxLinker : public VyxNonGCObject {
 public:
  VyxLinker() = default;
  ~VyxLinker();
  VyxLinker(const VyxLinker&) = delete;
  VyxLinker& operator=(const VyxLinker&) = delete;

  void Load(const KZStringC& movieName, const KZStringC& targetPath);
  void LoadInto(const KZStringC& movieName, VyxCIH* target);
  // Drops the links waiting to attach a file of the data `userData`.
  void DropFilesOf(const void* userData);
  void Update();
  void Notify(VyxSharedPtr<VyxFile> file);
  void CancelLoad(VyxCIH* target);
  bool isFileImported(const VyxSharedPtr<VyxFile>& file) const;
  VyxLinkerThingy* findThingy(VyxCIH* target) const;
  int GetPendingCount() const;
  int GetWaitingCount() const { return mnWaiting; }

 private:
  struct Node : VyxNonGCObject {
    VyxSharedPtr<VyxLinkerThingy> thingy;
    Node* next = nullptr;
  };
  void RemoveThingyFor(VyxCIH* target);
  bool PushWaiting(const VyxSharedPtr<VyxFile>& file);

  Node* mpThingys = nullptr;
  VyxSharedPtr<VyxFile>* mpWaiting = nullptr;
  int mnWaiting = 0;
  int mnWaitingCapacity = 0;
};

extern VyxLoader* gpLoader;
extern VyxLinker* gpLinker;

// The game's answer to pfnLoadAnimation.
void VyxCompleteAnimationAsyncLoad(VyxSharedPtr<VyxFile> file, void* image, std::size_t imageSize,
                                   void* constantTable, std::size_t tableSize, void* userData);
// Loads a movie into a target ("_level0", a clip path); an empty name
// unloads what the target holds.
void VyxLoadAnimation(const char* movieName, const char* levelPath);
// Before the game frees the data it gave for movies (`userData` of their
// loads): every target showing such a movie is emptied, the links still
// waiting to attach one are dropped and movies kept as zombies go at once,
// so each file is un-resolved and handed back while its data is still
// there. The number of targets emptied.
int VyxUnloadAnimationsOf(const void* userData);

}  // namespace TULM::Vyx
