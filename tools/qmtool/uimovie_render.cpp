/*
 * Plays UI movies without a window and writes each frame as a PNG. RenderUiMovies checks the input
 * script, starts the engine, loads a fallback font and then each container with the texture
 * dictionary beside it, and opens a screen on the first movie not called "base". Each frame queues
 * that frame's input, sends one tick and draws. Resources owns the loaded bytes and dictionaries,
 * Screen the camera and read-back, and RenderScreen passes UI events on to the movie. Once loading
 * has begun, failures are kept in a return code so that the ordered shutdown still runs.
 */
#include "qmtool/uimovie_render.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "console/frame_dump.h"
#include "console/gx.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_raster.h"
#include "foundation/default_allocator.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/logic.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "uimovie/uimovie_play.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_screen.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_player.h"
#include "writers/bitmap_font_writer.h"
#include "writers/itxd_writer.h"

namespace qmtool {
namespace {

namespace V = TULM::Vyx;
namespace W = quillmoor::writers;

constexpr std::uint32_t kWidth = 640, kHeight = 480;
// The dictionaries' id: the word the containers' resource ids start with,
// which the texture binding looks them up by.
constexpr std::uint32_t kStreamId = 1;
// Two fields of NTSC video, the game's frame.
constexpr float kFrameSeconds = 2.0f * 1001.0f / 60000.0f;

// A screen that hands every pressed UI event to its movie as key code 600 +
// the event, from the first game pad.
class RenderScreen : public V::VyxScreen {
 public:
  RenderScreen() : VyxScreen("render", 0, 16, V::PRIORITY_SCREEN) {}
  void HandleInput(V::eUIController, V::eUIEvent event) override {
    // UI event 5, for example, reaches the movie as key code 605.
    V::VyxAddToInputQueue(600 + event, V::VyxInputState_Pressed, V::VyxInputController_Gamepad0);
  }
};

// Resident resources: the bytes kept 4-aligned in place, as resident
// sections keep them, until the service has let the player go.
class Resources {
 public:
  // Containers are unloaded before the dictionaries, so textures are still present while the
  // movies that may use them go.
  ~Resources() {
    for (auto& r : m_items) {
      // A container that failed to load stays in the list with a null slot and has nothing to
      // unload.
      if (r->slot == nullptr) continue;
      PXD::CResourceHandler::CResourceUnloadInfo info;
      info.m_pGUID = &r->id;
      info.m_typeID = TULM::Common::HashString_SDBM("UIX");
      info.m_pTypeName = "UIX";
      info.m_pData = r->slot;
      m_handler.UnloadResource(info);
    }
    for (TULM::Framework::TextureDictionaryRecord* d : m_dictionaries) TULM::ITXDResourceManager::UnLoadITXD(d);
  }
  // The dictionary is registered under kStreamId and remembered for the destructor; one that fails
  // to load is not kept.
  bool AddDictionary(const std::vector<std::uint8_t>& image) {
    TULM::Framework::TextureDictionaryRecord* d =
        TULM::ITXDResourceManager::LoadITXD(kStreamId, image.data(), image.size(), false);
    if (d != nullptr) m_dictionaries.push_back(d);
    return d != nullptr;
  }
  // Copies the bytes into an Item of its own and loads the container from there, so the caller may
  // drop its buffer. Returns null when the handler refuses the data.
  V::VyxAnimationInfo* AddContainer(const std::vector<std::uint8_t>& bytes) {
    auto r = std::make_unique<Item>();
    // Whole words give the alignment, and the extra one leaves room for a partial word: 10 bytes
    // need 3 words. It also keeps the buffer non-empty for an empty file.
    r->words.resize(bytes.size() / 4 + 1);
    std::memcpy(r->words.data(), bytes.data(), bytes.size());
    // The stream is set up by hand as a memory stream reading directly from the words, whose
    // address must not change from here on.
    r->stream.type = zwSTREAMMEMORY;
    r->stream.accessType = zwSTREAMREAD;
    r->stream.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
    r->stream.Type.memory.memBlock = reinterpret_cast<std::uint8_t*>(r->words.data());
    // The last part counts from 1 in order of loading. Failed containers are added to the list as
    // well, so no number is given twice.
    r->id = TULM::Common::guid128_t(kStreamId, TULM::Common::HashString_SDBM("UIX"), 0,
                                    static_cast<std::uint32_t>(m_items.size() + 1));
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pGUID = &r->id;
    info.m_typeID = TULM::Common::HashString_SDBM("UIX");
    info.m_pTypeName = "UIX";
    info.m_pStream = &r->stream;
    info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
    // Marks the data as resident: the loader may keep using these bytes in place, which is why the
    // Item holds them until unloading.
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    r->slot = static_cast<V::VyxAnimationInfo*>(m_handler.LoadResource(info));
    V::VyxAnimationInfo* slot = r->slot;
    // Added whether or not loading worked. The list holds pointers, so its growth does not move
    // the id, stream or words of earlier items.
    m_items.push_back(std::move(r));
    return slot;
  }

 private:
  struct Item {
    std::vector<std::uint32_t> words;
    ZwStream stream{};
    TULM::Common::guid128_t id;
    V::VyxAnimationInfo* slot = nullptr;
  };
  V::VyxResourceHandler m_handler;
  std::vector<std::unique_ptr<Item>> m_items;
  std::vector<TULM::Framework::TextureDictionaryRecord*> m_dictionaries;
};

// The 640 x 480 screen camera the UI pass draws into, read back as PNG.
struct Screen {
  ZwCamera* camera = nullptr;
  ZwRaster* raster = nullptr;
  bool Open() {
    camera = ZwCameraCreate();
    raster = ZwRasterCreate(static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight), 0,
                            zwDlRASTERTYPECAMERA);
    // On failure the destructor releases whichever of the two was created.
    if (camera == nullptr || raster == nullptr) return false;
    ZwCameraSetRaster(camera, raster);
    // The 2D toolkit opens on the camera, so the camera needs its raster by now.
    return Zt2dOpen(camera) != 0;
  }
  // Draws one frame of the service and saves it. The service has to be rendered between the
  // camera's begin and end of update.
  bool Draw(V::VyxManager& service, const std::string& png) {
    ZwRGBA background{0, 0, 0, 255};
    ZwCameraClear(camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraBeginUpdate(camera);
    service.Render(camera);
    ZwCameraEndUpdate(camera);
    // The chip must be finished with the frame before its pixels are read.
    GXDrawDone();
    console::host::FrameImage image;
    image.width = kWidth;
    image.height = kHeight;
    // Three bytes a pixel, 921600 in all.
    image.rgb.resize(std::size_t{kWidth} * kHeight * 3);
    console::host::GXReadEfbRgb(0, 0, kWidth, kHeight, image.rgb.data());
    return console::host::WritePng(png.c_str(), image);
  }
  ~Screen() {
    if (camera != nullptr) ZwCameraDestroy(camera);
    if (raster != nullptr) ZwRasterDestroy(raster);
  }
};

// The dictionary beside a container: its path without extension + ".itxd".
std::string DictionaryPath(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::size_t dot = file.rfind('.');
  // A dot counts as an extension if it comes after the last slash and is not the first character
  // behind it. "ui/menu.bin" gives "ui/menu.itxd", while "v1.2/menu" keeps its folder's dot and
  // gives "v1.2/menu.itxd".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? file.substr(0, dot) : file) + ".itxd";
}

}  // namespace

int RenderUiMovies(const char* command, const std::vector<std::string>& files, int frames, std::string_view input,
                   const char* pngDir) {
  std::vector<W::UiMovieInputEvent> events;
  std::string error;
  // The input is checked before the engine starts, so a mistake in it is reported without any
  // setup to undo.
  if (!W::ParseUiMovieInput(input, &events, &error)) return Fail(command, "%s", error.c_str());
  for (const W::UiMovieInputEvent& e : events) {
    if (e.type >= V::NUM_UI_EVENTS) return Fail(command, "input: UI events are 0 to %d, not %d", V::NUM_UI_EVENTS - 1, e.type);
  }
  // The engine is declared before the screen, so the screen's camera and raster are destroyed
  // while it still runs.
  Engine engine;
  if (!engine.Start(false, true)) return Fail(command, "the engine does not start");
  Screen screen;
  if (!screen.Open()) return Fail(command, "the engine refuses the screen camera");
  PXD::CEventHandler::Open(0, 0);
  PXD::MainLoop::Logic::Close();
  PXD::MainLoop::Logic::Open();
  // A fixed step of about 0.0334 s, not taken from a clock.
  TULM::Time::g_frameTimeSec = kFrameSeconds;
  // From here on a failure sets rc instead of returning, so that the service and resources are
  // taken down in order at the end.
  int rc = 0;
  {
    // The game font every movie font falls back to, over its own texture.
    TULM::Framework::FontManager fonts(nullptr);
    fonts.SetDeviceMetric(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), {1.0f, 0.0f},
                          {0.0f, 1.0f});
    W::ItxdDesc fontDictionary;
    fontDictionary.name = "fonts";
    fontDictionary.textures.push_back(W::BitmapFontItxdTexture(V::g_DefaultFontName));
    const std::vector<std::uint8_t> fontImage = W::BitmapFontFfn();
    // Held by pointer so that it can be released between stopping the service and destroying it.
    auto resources = std::make_unique<Resources>();
    const char* why = nullptr;
    ZwTexture* fontTexture = nullptr;
    if (resources->AddDictionary(W::WriteItxd(fontDictionary)))
      fontTexture = TULM::Framework::LookupTextureHierarchical(TULM::Common::guid128_t(kStreamId, 0, 0, 0),
                                                                V::g_DefaultFontName);
    // A dictionary that did not load leaves fontTexture null, so both failures end in this one
    // message; `why` adds the reason when ReadFont gives one.
    if (fontTexture == nullptr ||
        !fonts.ReadFont(fontImage.data(), fontImage.size(), fontTexture,
                        TULM::Common::HashString_SDBM(V::g_DefaultFontName), &why))
      rc = Fail(command, "the font \"%s\" does not load%s%s", V::g_DefaultFontName, why ? ": " : "", why ? why : "");

    V::VyxManagerOptions_s options;
    options.bTextRenderFlow = true;
    options.stageWidth = 512.0f;
    options.stageHeight = 448.0f;
    options.pageSize = 0x4000;
    options.numPages = 32;
    auto service = std::make_unique<V::VyxManager>(TULM::Common::DefaultIAllocator::GetSingletonPtr(), options);
    // The renderer is looked up after the manager has been made, and skipped if there is none.
    if (V::VyxAuxRender* render = V::VyxAuxRender::GetSingletonPtr()) render->SetScreenViewport(screen.camera);
    std::string movie;
    for (const std::string& file : files) {
      // Covers a font that failed before the loop: no file is then read.
      if (rc != 0) break;
      std::vector<std::uint8_t> bytes;
      if (!ReadFile(command, file.c_str(), &bytes)) {
        rc = 1;
        break;
      }
      std::vector<std::uint8_t> dictionary;
      // This open is just a test for existence. A container without a dictionary is accepted
      // silently, but a dictionary that is there and does not load is an error.
      if (std::FILE* f = std::fopen(DictionaryPath(file).c_str(), "rb")) {
        std::fclose(f);
        if (!ReadFile(command, DictionaryPath(file).c_str(), &dictionary) || !resources->AddDictionary(dictionary)) {
          rc = Fail(command, "%s: the dictionary does not load", DictionaryPath(file).c_str());
          break;
        }
      }
      // The container comes after its dictionary, so its textures can already be looked up.
      V::VyxAnimationInfo* slot = resources->AddContainer(bytes);
      if (slot == nullptr) {
        rc = Fail(command, "%s: not a UI container the game takes", file.c_str());
        break;
      }
      // The name is taken from inside the container, not from the file name. With containers named
      // base, menu and hud in that order, menu is shown; hud is loaded but not chosen.
      if (movie.empty() && std::strcmp(slot->vyxFileName, "base") != 0) movie = slot->vyxFileName;
    }
    if (rc == 0 && !service->IsSafeToActivate()) rc = Fail(command, "no movie \"base\" among the files");
    if (rc == 0 && movie.empty()) rc = Fail(command, "no movie other than \"base\" for the screen");
    if (rc == 0) {
      // Started after all files are loaded, and before the screen that needs it is opened.
      service->StartService();
      auto* shown = V::VyxExtObject::Create<RenderScreen>();
      shown->AddRef();
      shown->Initialize();
      shown->SetScreen(movie.c_str());
      shown->GetListener().SetController(V::NUM_UI_CONTROLLERS, 1);
      // The listener is told of the whole range of events, the same range the input was checked
      // against.
      for (int e = 0; e < V::NUM_UI_EVENTS; ++e) shown->GetListener().SetEvent(static_cast<V::eUIEvent>(e), 1);
      shown->Open(nullptr, "_level1");
      V::VyxListenerManager* listeners = V::VyxListenerManager::GetSingletonPtr();
      // Frames count from 1, so an input event for frame 0 or for one past `frames` is never
      // queued.
      for (int frame = 1; frame <= frames && rc == 0; ++frame) {
        for (const W::UiMovieInputEvent& e : events) {
          if (e.frame != frame) continue;
          // Any state other than pressed is passed on as a release.
          listeners->QueueInput(V::UI_CONTROLLER_ONE, static_cast<V::eUIEvent>(e.type),
                                e.state == V::VyxInputState_Pressed ? V::UI_BTN_STATE_PRESSED : V::UI_BTN_STATE_RELEASED);
        }
        // The tick comes after the input and before the drawing, so the picture shows the movie
        // after this frame's events were queued.
        PXD::SendMsg(PXD::iMsgRunningTick);
        char name[32];
        // Frame 7 becomes "/frame_00007.png"; the leading slash joins it to the directory. Even a
        // ten-digit frame number fits in 32 characters.
        std::snprintf(name, sizeof name, "/frame_%05d.png", frame);
        if (!screen.Draw(*service, pngDir + std::string(name))) rc = Fail(command, "cannot write %s%s", pngDir, name);
      }
      std::printf("%d frames of \"%s\" over \"base\" drawn into %s\n", frames, movie.c_str(), pngDir);
    }
    // The player stops first, then the resources go (their slots belong to
    // the service, which un-resolves any file still pointing into them), and
    // the service last.
    service->StopService();
    resources.reset();
    service.reset();
  }
  // Logic closes last: the block above has ended, so the fonts, resources and service are already
  // gone.
  PXD::MainLoop::Logic::Close();
  return rc;
}

}  // namespace qmtool
