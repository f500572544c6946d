/*
 * Loads movies by name, follows their imports and attaches finished ones to display instances.
 * VyxLoader::Update asks the host for each queued file; the host answers through
 * VyxCompleteAnimationAsyncLoad, which resolves the image and queues its imports. Once the imports
 * are loaded, the loader links the file and puts it on the linker's waiting list.
 * VyxLinker::Update runs the loader first, then matches waiting files with the targets that asked
 * for them, and last runs the queued actions. The loader's list holds uncounted pointers; import
 * arrays, linker entries and callers keep files alive.
 */
#include "uiplayer/vyx_file.h"

#include <cstring>
#include <new>
#include <vector>

#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

// The free functions below test these for null, so a call made while the object they need is
// absent does nothing.
VyxLoader* gpLoader = nullptr;
VyxLinker* gpLinker = nullptr;

namespace {

// Constructs each element in a raw block whose size the allocator remembers, so the array must go
// back through DeleteFileArray and not delete[]. Null means a count of zero or less, or a failed
// allocation.
VyxSharedPtr<VyxFile>* NewFileArray(int count) {
  if (count <= 0) return nullptr;
  void* block = VyxNonGCAllocSaveSize(sizeof(VyxSharedPtr<VyxFile>) * static_cast<unsigned long>(count));
  if (block == nullptr) return nullptr;
  auto* files = static_cast<VyxSharedPtr<VyxFile>*>(block);
  for (int i = 0; i < count; ++i) ::new (&files[i]) VyxSharedPtr<VyxFile>();
  return files;
}

// The count is the number of elements constructed, which for a growing array is its capacity and
// not the part in use.
void DeleteFileArray(VyxSharedPtr<VyxFile>* files, int count) {
  if (files == nullptr) return;
  for (int i = 0; i < count; ++i) files[i].~VyxSharedPtr<VyxFile>();
  VyxNonGCFreeSavedSize(files);
}

// "_level0" .. "_level24": the level number, else -1.
int LevelOfPath(const char* path) {
  if (std::strncmp(path, "_level", 6) != 0) return -1;
  const char* digits = path + 6;
  const std::size_t n = std::strlen(digits);
  if (n == 0 || n > 2) return -1;
  int level = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    // For "_level12" this gives 1, then 1 * 10 + 2 = 12.
    level = level * 10 + (digits[i] - '0');
  }
  // A leading zero is refused, so "_level07" is no level path while "_level0" is.
  if (n == 2 && digits[0] == '0') return -1;
  return level < VyxCIH::kMaxLevels ? level : -1;
}

// Level paths are looked up directly. Any other path is evaluated as a variable starting from
// level 0, and counts only when the result is a display instance; otherwise the answer is null.
VyxCIH* ResolveTarget(const KZStringC& path) {
  const int level = LevelOfPath(path.c_str());
  if (level >= 0) return static_cast<VyxCIH*>(_VyxGetAnimationAtLevel(level));
  VyxValue* root = _VyxGetAnimationAtLevel(0);
  if (root == nullptr) return nullptr;
  VyxValue* found = gVyxActionInterpreter.getVariable(root, nullptr, path, 0, 0, 0);
  return found != nullptr && found->isCIH(true) ? static_cast<VyxCIH*>(found) : nullptr;
}

}  // namespace

// Takes back an array from GetFileVector, with the count that call reported.
void VyxReleaseFileVector(VyxSharedPtr<VyxFile>* files, int count) { DeleteFileArray(files, count); }

// ---------------------------------------------------------------------------
// Files.

int VyxFileNameCompare(const char* a, const char* b) {
  // The result is 1 for a match and 0 for a difference or a null name, the reverse of strcmp.
  if (a == nullptr || b == nullptr) return 0;
  const std::size_t n = std::strlen(a);
  if (n != std::strlen(b)) return 0;
  // Letter case and the direction of slashes are ignored, so "UI\Menu" matches "ui/menu".
  auto fold = [](char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    return c == '\\' ? '/' : c;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return 0;
  }
  return 1;
}

VyxFile::~VyxFile() {
  // The loader's list holds a plain pointer to this file, so the entry must go before the object
  // does.
  if (mpLoader != nullptr) mpLoader->Invalidate(this);
  ReleaseImports();
  // Only in these states has the image been resolved. It is unresolved before the host is told to
  // free the data behind it.
  if (mState == WaitingForImports || mState == Resolved || mState == Zombie) {
    mImage.Unresolve();
    if (gVyxFuncs.pfnFreeAnimation != nullptr) gVyxFuncs.pfnFreeAnimation(mpUserData);
  }
}

void VyxFile::DecRef() {
  // A count already at zero is left alone, so it can't wrap round.
  if (mnRefCount == 0 || --mnRefCount != 0) return;
  delete this;
}

// Looks only at this file's own import list, not at the imports of its imports.
bool VyxFile::isFileImported(const VyxFile* other) const {
  if (other == nullptr) return false;
  for (int m = 0; m < mImage.GetImportCount(); ++m) {
    const char* name = mImage.ImportFile(m);
    if (name != nullptr && std::strcmp(name, other->GetName().c_str()) == 0) return true;
  }
  return false;
}

// Drops the old imports first. A count of zero succeeds with no array; false means the allocation
// failed and the file has no imports.
bool VyxFile::SetImports(int count) {
  ReleaseImports();
  if (count <= 0) return true;
  mpImports = NewFileArray(count);
  if (mpImports == nullptr) return false;
  mnImports = count;
  return true;
}

void VyxFile::ReleaseImports() {
  // The members are cleared before the references go. Dropping one can destroy an import that held
  // the last reference to this file, whose destructor then comes back here and must find nothing
  // left to free.
  VyxSharedPtr<VyxFile>* imports = mpImports;
  const int n = mnImports;
  mpImports = nullptr;
  mnImports = 0;
  DeleteFileArray(imports, n);
}

// ---------------------------------------------------------------------------
// The loader.

VyxLoader::~VyxLoader() {
  // Cancelling breaks the references files hold on each other; what the
  // game still holds is only taken off the list.
  while (mpFiles != nullptr) {
    // A copy, because cancelling may destroy the file that owns the name.
    const KZStringC name(mpFiles->file->GetName());
    VyxFile* first = mpFiles->file;
    CancelPreloadedAnimation(name);
    // The same file still at the head means that someone else holds it. It forgets the loader, so
    // that its destructor won't call into a loader that is gone, and leaves the list, so that the
    // loop goes on.
    if (mpFiles != nullptr && mpFiles->file == first) {
      first->ForgetLoader();
      Invalidate(first);
    }
  }
}

VyxSharedPtr<VyxFile> VyxLoader::findFile(const KZStringC& name) const {
  for (Node* at = mpFiles; at != nullptr; at = at->next) {
    if (VyxFileNameCompare(at->file->GetName().c_str(), name.c_str()) != 0) return VyxSharedPtr<VyxFile>(at->file);
  }
  return VyxSharedPtr<VyxFile>();
}

// Zombie counts as loaded, since such a file has its image resolved. A file in an earlier state
// gives an empty pointer.
VyxSharedPtr<VyxFile> VyxLoader::IsLoaded(const KZStringC& name) const {
  VyxSharedPtr<VyxFile> file = findFile(name);
  if (file && (file->GetState() == VyxFile::Resolved || file->GetState() == VyxFile::Zombie)) return file;
  return VyxSharedPtr<VyxFile>();
}

// Only registers the name; the host is asked in Update. A name already on the list gives the
// existing file in whatever state it is, so it isn't requested twice.
VyxSharedPtr<VyxFile> VyxLoader::Load(const KZStringC& name) {
  VyxSharedPtr<VyxFile> file = findFile(name);
  if (file) return file;
  auto* made = new VyxFile(name, this);
  if (made == nullptr) return file;
  auto* node = new Node();
  if (node == nullptr) {
    delete made;
    return file;
  }
  node->file = made;
  node->next = mpFiles;
  mpFiles = node;
  // The list takes no reference, so this pointer is the first one. If the caller drops it, the
  // file is destroyed and leaves the list.
  return VyxSharedPtr<VyxFile>(made);
}

// Unlinks the entry without touching the file itself. A file that is not on the list is ignored.
void VyxLoader::Invalidate(VyxFile* file) {
  for (Node** link = &mpFiles; *link != nullptr; link = &(*link)->next) {
    if ((*link)->file != file) continue;
    Node* node = *link;
    *link = node->next;
    delete node;
    return;
  }
}

void VyxLoader::notify(VyxSharedPtr<VyxFile> file) {
  if (gpLinker != nullptr) gpLinker->Notify(file);
}

// True at once for a file without imports.
bool VyxLoader::AllImportsAvailable(const VyxSharedPtr<VyxFile>& file) const {
  const VyxMovieImage& image = file->GetImage();
  for (int m = 0; m < image.GetImportCount(); ++m) {
    if (!IsLoaded(KZStringC(image.ImportFile(m)))) return false;
  }
  return true;
}

// Each change of state ends the walk and starts again at the head, because the calls made may add
// or remove nodes. The new walk also picks up files that were blocked: if A imports B, resolving B
// lets A pass AllImportsAvailable in the same Update.
void VyxLoader::Update() {
  bool ready = true;
  while (ready) {
    ready = false;
    bool restart = true;
    while (restart) {
      restart = false;
      for (Node* at = mpFiles; at != nullptr; at = at->next) {
        VyxSharedPtr<VyxFile> file(at->file);
        if (file->GetState() == VyxFile::Queued) {
          // Set before the call, as CompleteLoad accepts only files in this state and the host may
          // complete inside the callback. It also stops the next walk from asking again.
          file->setState(VyxFile::WaitingForData);
          if (gVyxFuncs.pfnLoadAnimation != nullptr) gVyxFuncs.pfnLoadAnimation(file->GetName().c_str(), file);
          restart = true;
          break;
        }
        if (file->GetState() == VyxFile::WaitingForImports && AllImportsAvailable(file)) {
          file->setState(VyxFile::Resolved);
          file->GetImage().Link();
          notify(file);
          ready = true;
          restart = true;
          break;
        }
      }
    }
  }
}

void VyxLoader::CompleteLoad(VyxSharedPtr<VyxFile> file, void* image, std::size_t imageSize, void* constantTable,
                             std::size_t tableSize, void* userData) {
  // A second completion for the same file, or one without an image, is ignored.
  if (!file || image == nullptr || file->GetState() != VyxFile::WaitingForData) return;
  const bool resolved = file->GetImage().Resolve(static_cast<unsigned char*>(image), imageSize,
                                                 static_cast<const unsigned char*>(constantTable), tableSize,
                                                 userData);
  if (gVyxFuncs.pfnFreeConstantTable != nullptr) gVyxFuncs.pfnFreeConstantTable(constantTable);
  if (!resolved) return;  // refused (reported once); the file stays waiting
  // Recorded before the state moves on, because from WaitingForImports onwards the destructor
  // hands this pointer to pfnFreeAnimation.
  file->SetUserData(userData);
  file->setState(VyxFile::WaitingForImports);
  const VyxMovieImage& movie = file->GetImage();
  if (file->SetImports(movie.GetImportCount())) {
    // These counted references keep the imports alive while they wait. Load only queues the new
    // ones, and a later walk in Update requests them.
    for (int m = 0; m < movie.GetImportCount(); ++m) file->Import(m) = Load(KZStringC(movie.ImportFile(m)));
  }
}

// Works down the import tree and releases references from the bottom up. The visited list stops
// circles: with A importing B and B importing A, the third call finds A already listed and
// returns.
void VyxLoader::Cancel(const KZStringC& name, VyxFile** visited, int* nVisited, int capacity) {
  VyxSharedPtr<VyxFile> file = findFile(name);
  if (!file) return;
  for (int i = 0; i < *nVisited; ++i) {
    if (visited[i] == file.get()) return;
  }
  if (*nVisited < capacity) visited[(*nVisited)++] = file.get();
  switch (file->GetState()) {
    case VyxFile::WaitingForData:
      if (file->GetUserData() != nullptr && gVyxFuncs.pfnFreeAnimation != nullptr) {
        gVyxFuncs.pfnFreeAnimation(file->GetUserData());
        file->SetUserData(nullptr);
      }
      break;
    case VyxFile::WaitingForImports:
    case VyxFile::Resolved:
    case VyxFile::Zombie: {
      const VyxMovieImage& image = file->GetImage();
      for (int m = 0; m < image.GetImportCount(); ++m) {
        const KZStringC imported(image.ImportFile(m));
        VyxSharedPtr<VyxFile> other = findFile(imported);
        // An import that some linker entry's file also uses is left whole, with its own imports.
        if (other && gpLinker != nullptr && gpLinker->isFileImported(other)) continue;
        Cancel(imported, visited, nVisited, capacity);
      }
      break;
    }
    default:
      break;
  }
  // This is the actual cancelling. Files nobody else refers to are destroyed here, while the
  // others stay on the list without their imports.
  file->ReleaseImports();
}

void VyxLoader::CancelPreloadedAnimation(const KZStringC& name) {
  // Each file is noted at most once, so the number of files on the list is room enough.
  const int capacity = GetFileCount();
  VyxFile** visited = capacity > 0 ? static_cast<VyxFile**>(VyxNonGCAllocSaveSize(sizeof(VyxFile*) * capacity))
                                   : nullptr;
  int nVisited = 0;
  Cancel(name, visited, &nVisited, visited != nullptr ? capacity : 0);
  VyxNonGCFreeSavedSize(visited);
}

int VyxLoader::GetFileCount() const {
  int n = 0;
  for (Node* at = mpFiles; at != nullptr; at = at->next) ++n;
  return n;
}

// The array holds counted references, so the files outlive changes to the list until the caller
// passes it to VyxReleaseFileVector. An empty list or a failed allocation gives null and a count
// of 0.
VyxSharedPtr<VyxFile>* VyxLoader::GetFileVector(int* count) const {
  *count = 0;
  const int n = GetFileCount();
  VyxSharedPtr<VyxFile>* files = NewFileArray(n);
  if (files == nullptr) return nullptr;
  int i = 0;
  for (Node* at = mpFiles; at != nullptr && i < n; at = at->next) files[i++] = VyxSharedPtr<VyxFile>(at->file);
  *count = n;
  return files;
}

void VyxCompleteAnimationAsyncLoad(VyxSharedPtr<VyxFile> file, void* image, std::size_t imageSize,
                                   void* constantTable, std::size_t tableSize, void* userData) {
  if (gpLoader != nullptr) gpLoader->CompleteLoad(file, image, imageSize, constantTable, tableSize, userData);
}

// ---------------------------------------------------------------------------
// The linker.

void VyxLinkerThingy::DecRef() {
  if (mnRefCount != 0 && --mnRefCount == 0) delete this;
}

VyxLinker::~VyxLinker() {
  while (mpThingys != nullptr) {
    Node* node = mpThingys;
    mpThingys = node->next;
    delete node;
  }
  DeleteFileArray(mpWaiting, mnWaitingCapacity);
  mpWaiting = nullptr;
  mnWaiting = mnWaitingCapacity = 0;
}

VyxLinkerThingy* VyxLinker::findThingy(VyxCIH* target) const {
  for (Node* at = mpThingys; at != nullptr; at = at->next) {
    if (at->thingy->pTarget == target) return at->thingy.get();
  }
  return nullptr;
}

// Removing the first match is enough, since LoadInto clears a target's entry before it adds
// another.
void VyxLinker::RemoveThingyFor(VyxCIH* target) {
  for (Node** link = &mpThingys; *link != nullptr; link = &(*link)->next) {
    if ((*link)->thingy->pTarget != target) continue;
    Node* node = *link;
    *link = node->next;
    delete node;
    return;
  }
}

// Drops the request and its reference to the file. The file goes on loading only if something else
// holds it.
void VyxLinker::CancelLoad(VyxCIH* target) { RemoveThingyFor(target); }

int VyxLinker::GetPendingCount() const {
  int n = 0;
  for (Node* at = mpThingys; at != nullptr; at = at->next) {
    // Entries stay on the list after attaching, where they keep the file alive, so only the
    // unattached ones are pending.
    if (!at->thingy->mAttachedToMovie) ++n;
  }
  return n;
}

bool VyxLinker::isFileImported(const VyxSharedPtr<VyxFile>& file) const {
  for (Node* at = mpThingys; at != nullptr; at = at->next) {
    if (at->thingy->mFile && at->thingy->mFile->isFileImported(file.get())) return true;
  }
  return false;
}

// Capacity grows 2, 4, 8 and so on. The new array is filled before the old one goes, so a failed
// allocation returns false and leaves the list as it was.
bool VyxLinker::PushWaiting(const VyxSharedPtr<VyxFile>& file) {
  if (mnWaiting == mnWaitingCapacity) {
    const int capacity = mnWaitingCapacity < 2 ? 2 : mnWaitingCapacity * 2;
    VyxSharedPtr<VyxFile>* grown = NewFileArray(capacity);
    if (grown == nullptr) return false;
    for (int i = 0; i < mnWaiting; ++i) grown[i] = mpWaiting[i];
    DeleteFileArray(mpWaiting, mnWaitingCapacity);
    mpWaiting = grown;
    mnWaitingCapacity = capacity;
  }
  mpWaiting[mnWaiting++] = file;
  return true;
}

void VyxLinker::Notify(VyxSharedPtr<VyxFile> file) {
  for (int i = 0; i < mnWaiting; ++i) {
    // A file waits once however many targets want it; Update finds all of those targets itself.
    if (mpWaiting[i] == file) return;
  }
  PushWaiting(file);
}

void VyxLinker::Load(const KZStringC& movieName, const KZStringC& targetPath) {
  // A path that leads to no display instance drops the request without a report.
  VyxCIH* target = ResolveTarget(targetPath);
  if (target != nullptr) LoadInto(movieName, target);
}

void VyxLinker::DropFilesOf(const void* userData) {
  for (Node** link = &mpThingys; *link != nullptr;) {
    Node* node = *link;
    if (!node->thingy->mFile || node->thingy->mFile->GetUserData() != userData) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    delete node;
  }
  // Closes the gaps in place and empties each vacated slot, so none beyond mnWaiting keeps a file
  // alive. With A, X, B and X dropped, B moves to slot 1, slot 2 is emptied and the count becomes
  // 2.
  int kept = 0;
  for (int i = 0; i < mnWaiting; ++i) {
    if (mpWaiting[i] && mpWaiting[i]->GetUserData() == userData) {
      mpWaiting[i].Dispose();
    } else {
      if (kept != i) {
        mpWaiting[kept] = mpWaiting[i];
        mpWaiting[i].Dispose();
      }
      ++kept;
    }
  }
  mnWaiting = kept;
}

// Empties the target and registers the wanted file for it; Update does the attaching. An empty
// name only empties the target.
void VyxLinker::LoadInto(const KZStringC& movieName, VyxCIH* target) {
  // Clearing the target or taking it off its display list could drop the last other reference.
  target->AddRef();
  VyxSharedPtr<VyxFile> file;
  if (!movieName.IsEmpty() && gpLoader != nullptr) {
    // The file is taken before the target is cleared, so reloading the movie the target already
    // shows doesn't destroy it in between.
    file = gpLoader->IsLoaded(movieName);
    if (file) {
      // The loader announces a file only when it becomes resolved. One that is already loaded has
      // to be put on the waiting list here.
      Notify(file);
    } else {
      file = gpLoader->Load(movieName);
    }
  }
  target->ClearCIH(true);
  if (target->GetZombieState() == 1) {
    // The old movie must wait for its functions: a new level instance takes
    // its place and the old one waits on the zombie vector.
    VyxCIH* parent = target->GetParent();
    VyxCIH* replacement = VyxNewGC<VyxCIH>(VyxVFT_CharacterLevelInst, parent, target->GetDepth(),
                                           target->GetName().c_str());
    if (replacement != nullptr) {
      if (VyxLinkerThingy* old = findThingy(target); old != nullptr && old->mFile) {
        old->mFile->setState(VyxFile::Zombie);
      }
      RemoveThingyFor(target);
      VyxDisplayList* list = target->pOwnerList;
      if (parent != nullptr && !target->GetName().IsEmpty()) {
        parent->GetNativeHashVirtual()->Set(&target->GetName(), replacement);
      }
      if (list != nullptr) {
        // Read before remove, while the target is still linked, so that the replacement goes in at
        // the same position.
        VyxCIH* previous = target->pPrev;
        list->remove(target);
        list->insert(previous, replacement);
        target->Release();  // the list's reference; the zombie vector holds its own
      }
      target->SetParent(nullptr);
      // Gives up the reference taken at the top; the one added to the replacement is matched by
      // the final Release.
      target->Release();
      target = replacement;
      target->AddRef();
    }
  }
  if (target->GetData() != nullptr) target->DestroyData();
  target->setVtblIndex(VyxVFT_CharacterLevelInst);
  target->setIsDefined(true);
  RemoveThingyFor(target);
  if (file) {
    auto* thingy = new VyxLinkerThingy();
    auto* node = thingy != nullptr ? new Node() : nullptr;
    if (node != nullptr) {
      thingy->mFile = file;
      thingy->pTarget = target;
      node->thingy = VyxSharedPtr<VyxLinkerThingy>(thingy);
      node->next = mpThingys;
      mpThingys = node;
    } else {
      delete thingy;
    }
  }
  target->Release();
}

void VyxLinker::Update() {
  // Runs first, so files resolved in this call are attached in this call too.
  if (gpLoader != nullptr) gpLoader->Update();
  bool restart = true;
  while (restart) {
    restart = false;
    for (int w = 0; w < mnWaiting && !restart; ++w) {
      // Held by value, because a script run by the tick can start loads that reallocate the
      // waiting array.
      VyxSharedPtr<VyxFile> file = mpWaiting[w];
      for (Node* at = mpThingys; at != nullptr; at = at->next) {
        VyxSharedPtr<VyxLinkerThingy> thingy = at->thingy;
        // One file may serve several targets. Each walk attaches one and starts again, and the
        // flag makes later walks skip it, which ends the loop.
        if (!(thingy->mFile == file) || thingy->mAttachedToMovie) continue;
        VyxCIH* target = thingy->pTarget;
        target->AddRef();
        // The first movie attached while no version is set decides the version.
        if (VyxGetSwfVersion() == 0) VyxSetSwfVersion(file->GetImage().getSwfVersion());
        const int before = mnWaiting;
        thingy->mAttachedToMovie = true;
        VyxAttachAnimation(target, file, &file->GetImage());
        if (VyxCharacterSpriteInstBase* sprite = target->Sprite()) {
          sprite->nFrame = -1;
          sprite->bJustLoaded = true;
        }
        target->tick();
        if (gVyxFuncs.pfnLoadAnimationCompleted != nullptr) {
          KZStringC path;
          gVyxActionInterpreter.getName(target, path);
          gVyxFuncs.pfnLoadAnimationCompleted(file->GetName().c_str(), path.c_str());
        }
        target->Release();
        if (mnWaiting != before) {
          restart = true;
          break;
        }
        // The thingy list may have changed under the tick: walk it again.
        restart = true;
        break;
      }
    }
  }
  if (mnWaiting == 0) return;
  // The handled list is detached before the actions run. An action that loads an already loaded
  // movie then puts it on a fresh list for the next Update, where it isn't thrown away with the
  // files dealt with here.
  VyxSharedPtr<VyxFile>* waiting = mpWaiting;
  const int capacity = mnWaitingCapacity;
  mpWaiting = nullptr;
  mnWaiting = mnWaitingCapacity = 0;
  if (gpPool != nullptr) gpPool->runActions();
  DeleteFileArray(waiting, capacity);
}

// ---------------------------------------------------------------------------

namespace {

// The targets below `list` that show a movie of the data `userData`, each with a reference.
void CollectTargetsOf(const VyxDisplayList& list, const void* userData, std::vector<VyxCIH*>* out) {
  for (VyxCIH* at = list.First(); at != nullptr; at = at->pNext) {
    const VyxCharacterAnimationInst* animation = at->Animation();
    if (animation != nullptr && animation->mFile && animation->mFile->GetUserData() == userData) {
      at->AddRef();
      out->push_back(at);
      continue;  // what it shows goes with it
    }
    if (const VyxCharacterSpriteInstBase* sprite = at->Sprite()) CollectTargetsOf(sprite->displayList, userData, out);
  }
}

}  // namespace

// Clears every display instance showing a movie built on this data and returns how many there
// were. Pending requests are dropped first, so none can attach the data again.
int VyxUnloadAnimationsOf(const void* userData) {
  if (gpPool == nullptr || gpLinker == nullptr || userData == nullptr) return 0;
  gpLinker->DropFilesOf(userData);
  // Collected before anything is emptied, because LoadInto changes the display lists being walked.
  // The reference on each target keeps it valid until its turn.
  std::vector<VyxCIH*> targets;
  CollectTargetsOf(gpPool->displayList, userData, &targets);
  for (VyxCIH* target : targets) {
    gpLinker->LoadInto(KZStringC(""), target);
    target->Release();
  }
  // Emptied movies whose functions were still held wait as zombies: the data goes now, so they go too.
  VyxUpdateZombieVector(true, userData);
  return static_cast<int>(targets.size());
}

void VyxLoadAnimation(const char* movieName, const char* levelPath) {
  if (gpLinker == nullptr || levelPath == nullptr) return;
  gbBackgroundColorSet = false;
  // A null movie name becomes an empty one, which empties the level.
  gpLinker->Load(KZStringC(movieName != nullptr ? movieName : ""), KZStringC(levelPath));
}

}  // namespace TULM::Vyx
