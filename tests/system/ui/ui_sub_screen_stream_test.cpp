// A sub-screen whose movie is not resident, over a real stream manager and
// disc: the "options" screen finds its stream through the table of contents
// by the folded id of its menu's stream id, opens only once the stream is
// dispatched and its movie is known, holds the logic paused meanwhile, and
// unloads the stream again on closing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/core/stream_test_support.h"
#include "writers/stream_description.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_sub_screen.h"
#include "uiplayer/game/ui_game_support.h"

namespace {

using namespace TULM;
using streamtest::Bytes;
namespace W = quillmoor::writers;

constexpr std::uint32_t kOptionsStreamId = 0x2F76C37A;

class SubScreenStreamTest : public streamtest::StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    Time::g_frameTimeSec = 1.0f / 30.0f;
    Vyx::VyxManagerOptions_s options;
    options.bTextRenderFlow = true;
    options.pageSize = 16384;
    options.numPages = 4;
    service_ = std::make_unique<Vyx::VyxManager>(&movieAlloc_, options);
    movies_ = std::make_unique<Vyx::VyxResourceHandler>();
    resident_ = std::make_unique<uigame::Resources>();
  }
  void TearDown() override {
    if (toc_ != nullptr) sm_->UnregisterTOC(toc_);
    resident_->UnloadAll();
    service_.reset();
    resident_.reset();
    movies_.reset();
    PXD::MainLoop::Logic::Close();
    StreamFixture::TearDown();
  }
  // frontend/options.str with the "options" movie, listed by the table of
  // contents under the options menu's folded id.
  void WriteOptionsStream(const char* movieName = "options") {
    const Bytes movie = uigame::Container(movieName, uigame::kEmptyMovie);
    {
      std::ofstream out(base_ / "options.uix", std::ios::binary);
      out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    }
    W::StreamDescriptionOptions options;
    options.baseDir = base_.string();
    options.defaultName = "frontend\\options";
    W::StreamDescription desc;
    std::string error;
    std::string text = "id 0x2F76C37A\nsection stored\n  version 1\n  asset \"UIX\" \"";
    text.append(movieName);
    text.append("\" file \"options.uix\"\nend\n");
    ASSERT_TRUE(W::ParseStreamDescription(text, options, &desc, &error))
        << error;
    WriteStream("frontend/options.str", desc.file);
    W::StreamTocDesc toc;
    toc.root = "frontend";
    W::StreamRecordDesc record;
    record.guid = kOptionsStreamId;
    record.fileName = "options";
    toc.records.push_back(record);
    const Bytes tocBytes = W::BuildStreamTOC(toc);
    tocImage_.assign((tocBytes.size() + 3) / 4, 0);
    std::memcpy(tocImage_.data(), tocBytes.data(), tocBytes.size());
    toc_ = sm_->RegisterTOC(tocImage_.data(), tocBytes.size());
    ASSERT_NE(toc_, nullptr);
  }
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }

  uigame::CountingAllocator movieAlloc_;
  std::unique_ptr<Vyx::VyxManager> service_;
  std::unique_ptr<Vyx::VyxResourceHandler> movies_;
  std::unique_ptr<uigame::Resources> resident_;
  std::vector<std::uint32_t> tocImage_;
  Framework::StreamTOC* toc_ = nullptr;
};

TEST_F(SubScreenStreamTest, TheOptionsScreenOpensOnlyOnceItsStreamIsDispatchedAndUnloadsItOnClose) {
  WriteOptionsStream();
  ASSERT_NE(resident_->LoadMovie("base"), nullptr);
  ASSERT_NE(resident_->LoadMovie("popup"), nullptr);
  UI::UIScreenManager::StartService();
  UI::UIScreenManager& manager = UI::UIScreenManager::GetSingleton();
  auto* options = Vyx::VyxExtObject::Create<UI::UISubScreen>("options", 0u, 0u, false);
  options->AddRef();
  options->Initialize();
  manager.OpenChild(options, "_level2", 0);
  const std::uint32_t handle = options->GetStreamHandle();
  ASSERT_NE(handle, 0u) << "the screen loads its menu's stream";
  EXPECT_FALSE(options->IsVisible());
  PXD::MainLoop::Logic::Poll();
  EXPECT_TRUE(PXD::MainLoop::Logic::IsPaused()) << "paused while the load is pending";

  // Until the stream is dispatched the screen waits, tick after tick.
  bool openBeforeDispatch = false;
  int waits = 0;
  ASSERT_TRUE(Pump([&] {
    UITick();
    if (Status(handle) != Framework::STREAM_STATUS_DISPATCHED) {
      openBeforeDispatch |= options->IsVisible();
      ++waits;
      return false;
    }
    return true;
  }));
  EXPECT_GT(waits, 0) << "the stream took ticks to arrive";
  EXPECT_FALSE(openBeforeDispatch) << "not open before its stream is dispatched";
  EXPECT_TRUE(service_->IsAnimationLoaded("options"));
  UITick();
  EXPECT_TRUE(options->IsVisible());

  // Closing unloads the stream; once it and the movie are gone the logic runs.
  options->Close(Vyx::VyxScreen::kFlagUnload);
  EXPECT_EQ(options->GetStreamHandle(), 0u);
  ASSERT_TRUE(Pump([&] {
    UITick();
    return sm_->StreamFromHandle(handle) == nullptr;
  }));
  UITick(3);
  EXPECT_FALSE(service_->IsAnimationLoaded("options"));
  PXD::MainLoop::Logic::Poll();
  EXPECT_FALSE(PXD::MainLoop::Logic::IsPaused());
  options->Release();
  UITick(2);
}

// The screen gives up, and gives back the pause, the stream and its
// reference, when the stream arrives without its movie and when it is
// forced closed while it waits.
TEST_F(SubScreenStreamTest, AScreenWhoseStreamLacksItsMovieOrThatIsForcedClosedWhileWaitingLetsGo) {
  WriteOptionsStream("not_options");
  ASSERT_NE(resident_->LoadMovie("base"), nullptr);
  ASSERT_NE(resident_->LoadMovie("popup"), nullptr);
  UI::UIScreenManager::StartService();
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced closed while waiting" : "stream without the movie");
    UI::UIScreenManager& manager = UI::UIScreenManager::GetSingleton();
    auto* options = Vyx::VyxExtObject::Create<UI::UISubScreen>("options", 0u, 0u, false);
    options->AddRef();
    options->Initialize();
    manager.OpenChild(options, "_level2", 0);
    const std::uint32_t handle = options->GetStreamHandle();
    ASSERT_NE(handle, 0u);
    if (forced) {
      UITick(2);
      options->ForceClose(Vyx::VyxScreen::kFlagUnload);
      EXPECT_EQ(options->GetSequence().GetNumSteps(), 0u);
    }
    bool dispatched = false;
    bool everVisible = false;
    ASSERT_TRUE(Pump([&] {
      dispatched |= Status(handle) == Framework::STREAM_STATUS_DISPATCHED;
      UITick();
      everVisible |= options->IsVisible();
      return sm_->StreamFromHandle(handle) == nullptr && options->GetSequence().GetNumSteps() == 0;
    })) << "the stream is unloaded and the screen's steps end";
    EXPECT_TRUE(forced || dispatched) << "the stream did arrive";
    EXPECT_FALSE(everVisible);
    EXPECT_FALSE(service_->IsAnimationLoaded("options"));
    EXPECT_FALSE(options->IsVisible());
    EXPECT_EQ(manager.GetNumChildren(), 0);
    UITick(3);
    EXPECT_EQ(manager.GetListener().m_DisableCount, 0u) << "the opener has its input again";
    PXD::MainLoop::Logic::Poll();
    EXPECT_FALSE(PXD::MainLoop::Logic::IsPaused()) << "the simulation runs again";
    EXPECT_EQ(options->getRefCount(), 1u) << "only the holder's reference is left";
    options->Release();
    UITick(2);
  }
}

}  // namespace
