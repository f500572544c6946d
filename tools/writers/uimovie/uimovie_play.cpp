/*
 * Plays movies on the real player with a platform table whose functions write log lines instead of
 * drawing. Those functions are plain callbacks, so they find the recording object through sPlayer.
 * A load request goes from LoadAnimation to Requested and is answered by CompletePending out of
 * the movies added before, at once or later. PlayUiMovies drives a whole run: it checks and adds
 * the files, loads them into levels, then sends input, updates, renders and collects the log for
 * every step.
 */
#include "uimovie/uimovie_play.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "description_words.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_render_context.h"

namespace quillmoor::writers {

namespace V = TULM::Vyx;

namespace {

// Set for the lifetime of a UiMoviePlayer. The logging callbacks test it for null, and a second
// instance would take over the first one's log.
UiMoviePlayer* sPlayer = nullptr;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut at 511 characters.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Floats printed so that -0 and tiny rounding noise read the same everywhere.
std::string F(float f) {
  // -0 lies inside this range as well, so it prints as "0". Other values keep four significant
  // digits: a third prints as 0.3333.
  if (f > -0.00005f && f < 0.00005f) f = 0.0f;
  return Format("%.4g", static_cast<double>(f));
}

// Undoes the packing of LoadUnit: the handle 0x20005 prints as "2.5", the sixth unit of the second
// movie.
std::string Unit(void* unit) {
  const auto u = reinterpret_cast<std::uintptr_t>(unit);
  if (u == 0) return "none";
  return Format("%u.%u", static_cast<unsigned>(u >> 16), static_cast<unsigned>(u & 0xFFFF));
}

const char* Op(V::VyxMaskRenderOperation op) {
  switch (op) {
    case V::VyxMaskRenderOperation_Add: return "add";
    case V::VyxMaskRenderOperation_Subtract: return "subtract";
    default: return "none";
  }
}

// Belongs to the process and not to a player, so the count can still be read after the player is
// destroyed.
long sLiveBlocks = 0;
void* MemAlloc(unsigned long size) {
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // asked for.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++sLiveBlocks;
  return block;
}
void MemFree(void* block) {
  // Null was never counted by MemAlloc, so it must not lower the count.
  if (block == nullptr) return;
  --sLiveBlocks;
  std::free(block);
}
void MemFreeSize(void* block, unsigned long) { MemFree(block); }

void DebugPrint(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Drops the 10 characters of "VyxTrace: " and puts "trace " in front. PlayUiMovies filters on
  // that exact prefix, so the two must change together.
  if (text.rfind("VyxTrace: ", 0) == 0) text = Format("trace %s", text.c_str() + 10);
  if (sPlayer != nullptr) sPlayer->Log(text);
}

void SetBackgroundColour(unsigned int colour) {
  if (sPlayer != nullptr) sPlayer->Log(Format("bgcolour 0x%06X", colour));
}

// The shared pointer parameter ends with this call; Requested makes a holder of its own from the
// raw pointer.
void LoadAnimation(const char* name, V::VyxSharedPtr<V::VyxFile> file) {
  if (sPlayer != nullptr) sPlayer->Requested(name, file.get());
}

// Only counts. The image bytes belong to the player object's movie map, so there is nothing to
// release here.
void FreeAnimation(void*) {
  if (sPlayer != nullptr) sPlayer->Freed();
}

void FreeConstantTable(void*) {}

void LoadAnimationCompleted(const char* name, const char* target) {
  if (sPlayer != nullptr) sPlayer->Log(Format("attached %s to %s", name, target));
}

void Command(const char* command, const char* parameters) {
  if (sPlayer != nullptr) sPlayer->Log(Format("command %s %s", command, parameters));
}

void* LoadUnit(void* userData, int index) {
  const int movie = sPlayer != nullptr ? sPlayer->UnitMovie(userData) : 0;
  // The movie number goes in the upper bits and the index in the lower 16. The + 1 keeps unit 0 of
  // movie 0 from being a null handle: it becomes 0x10000.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(((movie + 1) << 16) | (index & 0xFFFF)));
}

// Sounds use the same numbering as rendering units, so a sound and a unit with equal indices in
// one movie have equal handles.
void* LoadSound(void* userData, int index, const char*) { return LoadUnit(userData, index); }
// Handles are packed numbers and not memory, so freeing one does nothing.
void FreeHandle(void*) {}

void StartSound(void* sound, const char*) {
  if (sPlayer != nullptr) sPlayer->Log(Format("start sound %s", Unit(sound).c_str()));
}

void SetVertexMatrix(V::VyxMatrix* m) {
  if (sPlayer != nullptr) {
    sPlayer->Log(Format("matrix %s %s %s %s %s %s", F(m->a).c_str(), F(m->b).c_str(), F(m->c).c_str(), F(m->d).c_str(),
                        F(m->tx).c_str(), F(m->ty).c_str()));
  }
}

// Writes all scales, then "+", then all translations, each through F so that rounding noise does
// not change the log.
void SetColourTransform(V::VyxCXForm* cx) {
  if (sPlayer == nullptr) return;
  std::string line = "cxform";
  for (float s : cx->scale) {
    line += ' ';
    line += F(s);
  }
  line += " +";
  for (float t : cx->translate) {
    line += ' ';
    line += F(t);
  }
  sPlayer->Log(line);
}

void DrawUnit(void* unit, V::VyxMaskRenderOperation op) {
  if (sPlayer != nullptr) sPlayer->Log(Format("draw %s %s", Unit(unit).c_str(), Op(op)));
}

void CustomRender(char* type, char* target, void* unit, const char* parameters) {
  if (sPlayer != nullptr) sPlayer->Log(Format("custom %s %s %s %s", type, target, Unit(unit).c_str(), parameters));
}

const char* KindName(int kind) {
  switch (kind) {
    case V::VyxVFT_CharacterShapeInst: return "shape";
    case V::VyxVFT_CharacterSpriteInst: return "sprite";
    case V::VyxVFT_CharacterTextInst: return "text";
    case V::VyxVFT_CharacterStaticTextInst: return "static";
    case V::VyxVFT_CharacterMorphInst: return "morph";
    case V::VyxVFT_CharacterAnimationInst: return "movie";
    case V::VyxVFT_CharacterLevelInst: return "level";
    default: return "?";
  }
}

// Follows pNext through the siblings and calls itself for a sprite's own list, two spaces deeper.
// Fields with their usual value are left out to keep the lines short: axes only when the matrix is
// more than a move, alpha only when it is not 1, and "hidden" only when it applies.
void DumpList(const V::VyxDisplayList& list, int indent, std::string* out) {
  for (V::VyxCIH* at = list.First(); at != nullptr; at = at->pNext) {
    const V::VyxMatrix& m = at->matrix;
    std::string line(static_cast<std::size_t>(indent), ' ');
    line += Format("depth %d %s", at->GetDepth(), KindName(at->getVtblIndex()));
    if (!at->GetName().IsEmpty()) line += Format(" \"%s\"", at->GetName().c_str());
    if (const V::VyxCharacterInst* data = at->GetData()) {
      // UnmapCharacter is a method of the image, so the number is printed only for instances that
      // have one.
      if (data->pImage != nullptr) line += Format(" char %d", data->pImage->UnmapCharacter(data->pCharacter));
      if (data->nClipDepth >= 0) line += Format(" clip %d", data->nClipDepth);
    }
    if (const V::VyxCharacterSpriteInstBase* sprite = at->Sprite()) {
      // nFrame counts from 0, the printed frame from 1.
      line += Format(" frame %d%s", sprite->nFrame + 1, sprite->bIsPlaying ? " playing" : " stopped");
    }
    line += Format(" at %s,%s", F(m.tx).c_str(), F(m.ty).c_str());
    if (m.a != 1.0f || m.b != 0.0f || m.c != 0.0f || m.d != 1.0f) {
      line += Format(" axes %s %s %s %s", F(m.a).c_str(), F(m.b).c_str(), F(m.c).c_str(), F(m.d).c_str());
    }
    if (at->cxform.scale[0] != 1.0f) line += Format(" alpha %s", F(at->cxform.scale[0]).c_str());
    if (!at->mbIsVisible) line += " hidden";
    *out += line + "\n";
    if (const V::VyxCharacterSpriteInstBase* sprite = at->Sprite()) DumpList(sprite->displayList, indent + 2, out);
  }
}

// Takes the directory off first, so dots in folder names do not matter, then cuts at the first
// dot: "ui/menu.v2.bin" gives "menu".
std::string Stem(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// False only when the file cannot be opened; an empty file gives an empty vector and true.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

UiMoviePlayer::UiMoviePlayer() {
  // Set before the player starts, so calls made during VyxInitialize are already recorded.
  sPlayer = this;
  V::gVyxFuncs = {};
  V::gVyxFuncs.pfnMemAlloc = MemAlloc;
  V::gVyxFuncs.pfnMemFree = MemFree;
  V::gVyxFuncs.pfnMemFreeSize = MemFreeSize;
  V::gVyxFuncs.pfnDebugPrint = DebugPrint;
  V::gVyxFuncs.pfnSetBackgroundColour = SetBackgroundColour;
  V::gVyxFuncs.pfnLoadAnimation = LoadAnimation;
  V::gVyxFuncs.pfnFreeAnimation = FreeAnimation;
  V::gVyxFuncs.pfnFreeConstantTable = FreeConstantTable;
  V::gVyxFuncs.pfnLoadAnimationCompleted = LoadAnimationCompleted;
  V::gVyxFuncs.pfnCommand = Command;
  V::gVyxFuncs.pfnLoadSound = LoadSound;
  V::gVyxFuncs.pfnFreeSound = FreeHandle;
  V::gVyxFuncs.pfnStartSound = StartSound;
  V::gVyxFuncs.pfnLoadRenderingUnit = LoadUnit;
  V::gVyxFuncs.pfnFreeRenderingUnit = FreeHandle;
  V::gVyxFuncs.pfnSetVertexMatrix = SetVertexMatrix;
  V::gVyxFuncs.pfnSetColourTransform = SetColourTransform;
  V::gVyxFuncs.pfnDrawRenderingUnit = DrawUnit;
  V::gVyxFuncs.pfnCustomControlRender = CustomRender;
  // The table has to be complete by this point, since the allocator and the player reach the
  // platform through it.
  V::VyxAllocatorInitialize(65536, 65536, 65536, 65536);
  V::VyxInitialize(nullptr);
}

UiMoviePlayer::~UiMoviePlayer() {
  // Unanswered loads still hold their files. They are released while the player is up, because
  // VyxFile objects belong to it.
  for (auto& [name, file] : mPending) delete static_cast<V::VyxSharedPtr<V::VyxFile>*>(file);
  mPending.clear();
  V::VyxShutdown(0);
  V::VyxAllocatorShutdown();
  // Cleared after both shutdowns, which can still call the free functions through the table.
  // sPlayer goes last for the same reason, so animations freed on the way down are still counted.
  V::gVyxFuncs = {};
  sPlayer = nullptr;
}

long UiMoviePlayer::LiveBlocks() { return sLiveBlocks; }

// A name added again gets the new blobs in the same map entry.
void UiMoviePlayer::AddMovie(const std::string& name, const UiMovieBlobs& blobs) { mMovies[name].blobs = blobs; }

bool UiMoviePlayer::AddDescription(const std::string& name, std::string_view description, std::string* error) {
  UiMovieBlobs blobs;
  if (!AssembleUiMovie(description, &blobs, error)) return false;
  AddMovie(name, blobs);
  return true;
}

// Finds a movie by the address that CompletePending passed as user data; map entries do not move,
// so it stays valid. The number is the position in name order: adding "a" after "b" moves "b" from
// 0 to 1, and the handles of units loaded later change with it. An unknown pointer gives 0.
int UiMoviePlayer::UnitMovie(const void* userData) const {
  int n = 0;
  for (const auto& [name, movie] : mMovies) {
    if (&movie == userData) return n;
    ++n;
  }
  return 0;
}

void UiMoviePlayer::Requested(const char* name, void* file) {
  ++mnLoadRequests;
  Log(Format("load request %s", name));
  // A heap copy of the shared pointer keeps the file alive until the load is answered. It is
  // stored as void*, so CompletePending and the destructor must cast it back to exactly this type
  // before deleting it.
  auto* held = new V::VyxSharedPtr<V::VyxFile>(static_cast<V::VyxFile*>(file));
  mPending.emplace_back(name, held);
  // Without deferring, the load is answered before this call returns, inside the player's own
  // request.
  if (!mbDefer) CompletePending();
}

int UiMoviePlayer::CompletePending() {
  int done = 0;
  while (!mPending.empty()) {
    // Copies the entry and erases it before completing it. Completing a load can request further
    // ones, which changes mPending and, without deferring, enters this function again; a reference
    // into the vector would not survive that.
    auto [name, file] = mPending.front();
    mPending.erase(mPending.begin());
    auto* shared = static_cast<V::VyxSharedPtr<V::VyxFile>*>(file);
    auto it = mMovies.find(name);
    if (it != mMovies.end()) {
      Movie& movie = it->second;
      // The last argument is the address that UnitMovie later looks for.
      V::VyxCompleteAnimationAsyncLoad(*shared, movie.blobs.image.data(), movie.blobs.image.size(),
                                       movie.blobs.table.data(), movie.blobs.table.size(), &movie);
      ++done;
    } else {
      // An unknown name is logged and not counted in the result. The holder is deleted in either
      // case.
      Log(Format("no movie %s", name.c_str()));
    }
    delete shared;
  }
  return done;
}

void UiMoviePlayer::Load(const char* movie, const char* target) { V::VyxLoadAnimation(movie, target); }
void UiMoviePlayer::Update(unsigned ms) { V::VyxUpdate(ms); }
void UiMoviePlayer::Render() { V::VyxRender(); }
void UiMoviePlayer::Input(int type, int state, int controller) { V::VyxAddToInputQueue(type, state, controller); }

std::string UiMoviePlayer::TakeLog() {
  std::string out;
  // Swapping hands the text over and leaves the log empty in one step.
  out.swap(mLog);
  return out;
}

std::string UiMoviePlayer::DisplayList() const {
  std::string out;
  if (V::gpPool != nullptr) DumpList(V::gpPool->displayList, 0, &out);
  return out;
}

// Follows level 0 to its animation and reads the duration from the character data; a gap anywhere
// on that path gives 0.
unsigned UiMoviePlayer::FrameMilliseconds() const {
  V::VyxCIH* level = V::VyxFindLevel(0);
  V::VyxCharacterAnimationInst* animation = level != nullptr ? level->Animation() : nullptr;
  if (animation == nullptr || animation->pCharacter == nullptr) return 0;
  return V::VyxRead32(animation->pCharacter + V::VyxLayout::kAnimMsPerFrame);
}

bool ParseUiMovieInput(std::string_view script, std::vector<UiMovieInputEvent>* out, std::string* error) {
  int number = 0;
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    std::string line(script.substr(at, end - at));
    at = end + 1;
    // Blank and comment lines are counted too, so the number in an error matches the script.
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    char verb[16] = {};
    UiMovieInputEvent e;
    // %15s leaves room for the terminator in verb[16]. The controller may be missing: "3 press 13"
    // reads three fields and keeps the default controller, 2.
    const int n = std::sscanf(line.c_str(), "%d %15s %d %d", &e.frame, verb, &e.type, &e.controller);
    // A blank line, or one with only a comment, reads no field and is skipped.
    if (n <= 0) continue;
    if (n < 3 || (std::strcmp(verb, "press") != 0 && std::strcmp(verb, "release") != 0) || e.frame < 0 ||
        e.type < 0 || e.type > 0x7FFF) {  // the input word holds 15 bits of type (screens send 600 + UI event)
      *error = Format("input line %d: FRAME press|release TYPE [CONTROLLER]", number);
      return false;
    }
    e.state = std::strcmp(verb, "press") == 0 ? V::VyxInputState_Pressed : V::VyxInputState_Released;
    // Events are appended and `out` is not cleared, so a caller may join several scripts.
    out->push_back(e);
  }
  return true;
}

bool PlayUiMovies(const std::vector<std::string>& files, int frames, std::string_view inputScript, bool trace,
                  std::string* out, std::string* error) {
  std::vector<UiMovieInputEvent> inputs;
  // Script and file list are checked before the player exists, so a mistake in them starts
  // nothing.
  if (!ParseUiMovieInput(inputScript, &inputs, error)) return false;
  if (files.empty()) {
    *error = "no movie";
    return false;
  }
  UiMoviePlayer player;
  for (const std::string& path : files) {
    UiMovieBlobs blobs;
    if (!ReadAll(path, &blobs.image) || !ReadAll(path + ".cnst", &blobs.table)) {
      *error = Format("cannot read %s or its .cnst", path.c_str());
      return false;
    }
    std::string report;
    // Used as a check on the two files. The text is dropped on success, and on failure the same
    // string holds the message.
    if (!DumpUiMovie(blobs.image, blobs.table, &report, &report)) {
      *error = path + ": " + report;
      return false;
    }
    // Files are known by stem, so of two with the same stem the later one replaces the earlier.
    player.AddMovie(Stem(path), blobs);
  }
  out->clear();
  // At most 25 files get a level of their own, _level0 to _level24. Those beyond that are still
  // there for movies that load them by name.
  for (std::size_t i = 0; i < files.size() && i < 25; ++i) {
    player.Load(Stem(files[i]).c_str(), Format("_level%zu", i).c_str());
  }
  // An update with no time passing, so what the loads cause is reported under "load" and not in
  // step 1.
  player.Update(0);
  *out += "load\n";
  *out += player.TakeLog();
  // 33 ms, about 30 frames a second, stands in when level 0 has no movie to give a duration.
  const unsigned ms = player.FrameMilliseconds() != 0 ? player.FrameMilliseconds() : 33;
  for (int frame = 1; frame <= frames; ++frame) {
    for (const UiMovieInputEvent& e : inputs) {
      if (e.frame == frame) {
        // Queued before Update, so the step named in the script is the one that sees the input.
        player.Input(e.type, e.state, e.controller);
        player.Log(Format("input %s %d %d", e.state == 0 ? "press" : "release", e.type, e.controller));
      }
    }
    player.Update(ms);
    player.Render();
    *out += Format("step %d\n", frame);
    std::string log = player.TakeLog();
    // Removes the trace lines that DebugPrint marked. Log ends every entry with a newline, so each
    // search for the line end succeeds.
    if (!trace) {
      std::string kept;
      std::size_t at = 0;
      while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        if (line.rfind("trace ", 0) != 0) kept += line + "\n";
        at = end + 1;
      }
      log = kept;
    }
    *out += log;
    *out += "display list\n";
    *out += player.DisplayList();
  }
  return true;
}

}  // namespace quillmoor::writers
