// The locale host that start-up installs: the language's folder reaches the
// audio streams, which put it into the names of localised streams.
#include <gtest/gtest.h>

#include <string>

#include "foundation/default_allocator.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/locale_manager_host.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/host_file_system.h"
#include "main/startup.h"

namespace {

using TULM::Framework::AudioStream;

std::string LocalisedName(const char* stream) {
  char name[128];
  EXPECT_TRUE(AudioStream::BuildStreamFilename(name, sizeof name, stream, true, false));
  return name;
}

TEST(StartupLocaleHost, TheLanguageFolderReachesTheAudioStreams) {
  TULM::Framework::SarnFileSystem::m_useBigFiles = false;
  AudioStream::SetAudioSubDir(nullptr);
  ASSERT_TRUE(PXD::MainLoop::InstallLocaleHost());
  // What the locale manager hands its host when the language changes.
  TULM::Locale::GetLocaleManagerHost().SetAudioSubDir("english");
  EXPECT_STREQ(AudioStream::GetAudioSubDir(), "english");
  EXPECT_EQ(LocalisedName("vo_0001"), "audiostreams\\english\\vo_0001");
  {
    // A manager without a language table: its first language has no folder.
    TULM::Locale::LocaleManager manager(TULM::Common::DefaultIAllocator::GetSingletonPtr());
    EXPECT_STREQ(AudioStream::GetAudioSubDir(), "");
    EXPECT_EQ(LocalisedName("vo_0001"), "audiostreams\\vo_0001");
  }
  TULM::Framework::RemoveLocaleServices();
  // Without the host nothing reaches the streams.
  TULM::Locale::GetLocaleManagerHost().SetAudioSubDir("french");
  EXPECT_STREQ(AudioStream::GetAudioSubDir(), "");
}

}  // namespace
