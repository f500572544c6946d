// The weather manager: random rain by probability and duration, the fades
// and their announcements (general and to the clock's overcast), the six
// script messages, the outdoor-only effect and a fade time of 0.
#include "modules/timeofday/weather_manager.h"

#include "framework/core/math_helpers.h"
#include "tod_test_support.h"

namespace todtest {
namespace {

using TULM::Modules::TimeOfDayManager;
using TULM::Modules::WeatherManager;

// Follows a rain's elapsed time, alpha and announcements through scripted calls, messages and
// ticks. Most tests call UpdateVFX with chosen steps, which makes the alpha exact; the others let
// ticks run it. A recording listener notes each fade announcement and the seconds it carries. With
// T as the fade time, a fade-out is set up as a duration of 3T and an elapsed time between 2T and
// 3T, and the alpha is the time left over T.
class Weather : public TodFixture {
 protected:
  void SetUp() override {
    TodFixture::SetUp();
    // Registered before a test can build the manager, so the announcements have their ids by the
    // time the first rain starts.
    for (auto [id, name] : {std::pair{&fadeIn_, "iMsgStartRainFadeIn"}, std::pair{&fadeOut_, "iMsgStartRainFadeOut"},
                             std::pair{&fadeInTOD_, "iMsgStartRainFadeInTOD"},
                             std::pair{&fadeOutTOD_, "iMsgStartRainFadeOutTOD"},
                             std::pair{&entered_, "iMsgPlayerEnteredBuilding"},
                             std::pair{&exited_, "iMsgPlayerExitedBuilding"}})
      PXD::CEventHandler::RegisterMsg(*id, name);
    listener_ = std::make_unique<msgtest::RecordingHandler>("listener", &log_);
    // The payload is read as a float, which holds for the four fade messages linked below. The
    // listener must not be linked to a message that carries something else.
    listener_->onMsg = [this](msgtest::RecordingHandler&, PXD::CMsg& msg) {
      if (msg.pData != nullptr) seconds_.push_back(*static_cast<const float*>(msg.pData));
    };
    for (PXD::CEventId* id : {&fadeIn_, &fadeOut_, &fadeInTOD_, &fadeOutTOD_}) listener_->Link(*id);
    // A fixed seed makes the random draws the same on each run.
    PXD::RuntimeSrand(1);
  }
  // The listener goes first while its messages are still registered, then the ids, and the base
  // closes the registry last.
  void TearDown() override {
    listener_.reset();
    for (PXD::CEventId* id : {&fadeIn_, &fadeOut_, &fadeInTOD_, &fadeOutTOD_, &entered_, &exited_})
      PXD::CEventHandler::UnRegisterMsg(*id);
    TodFixture::TearDown();
  }
  WeatherManager* MakeWeather(const std::function<void(ChunkedPacketWriter&)>& fill) {
    return Make<WeatherManager>("WeatherManager", "weathermanager", fill);
  }
  int Count(const PXD::CEventId& id) const { return CountOf(log_, id); }

  PXD::CEventId fadeIn_, fadeOut_, fadeInTOD_, fadeOutTOD_, entered_, exited_;
  std::vector<msgtest::Call> log_;
  // Seconds in order of arrival. A fade announced both ways leaves two equal entries, one for the
  // general message and one for the clock's.
  std::vector<float> seconds_;
  // Declared after the log it points to, so it is destroyed before it.
  std::unique_ptr<msgtest::RecordingHandler> listener_;
};

// The four times are multiplied by 60, so 0.5 minutes becomes 30 s. Alpha and probability are
// taken as they are.
TEST_F(Weather, AttributesAreMinutesStoredAsSeconds) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) {
    p.Float(8, 0.8f).Float(10, 0.25f).Float(11, 2.0f).Float(12, 0.5f).Float(13, 1.0f).Float(14, 3.0f).Word(40, 1);
  });
  EXPECT_FLOAT_EQ(0.8f, w->m_maxAlpha);
  EXPECT_FLOAT_EQ(0.25f, w->m_probability);
  EXPECT_FLOAT_EQ(120.0f, w->m_checkProbabilityInterval);
  EXPECT_FLOAT_EQ(30.0f, w->m_timeToFullAlpha);
  EXPECT_FLOAT_EQ(60.0f, w->m_minDuration);
  EXPECT_FLOAT_EQ(180.0f, w->m_maxDuration);
}

TEST_F(Weather, ProbabilityZeroNeverRainsAndOneRainsAtTheFirstCheck) {
  WeatherManager* dry = MakeWeather([](ChunkedPacketWriter& p) { p.Float(10, 0.0f).Float(11, 0.0f); });
  // Two hundred checks, so that a low random draw would have its chance to start a rain by
  // mistake.
  for (int i = 0; i < 200; ++i) dry->CheckToStartVFX();
  EXPECT_FALSE(dry->IsRaining());
  Destroy(dry);

  // 60 s of rain with a 40 s fade: the fade becomes 20 s (60 / 3).
  WeatherManager* wet = MakeWeather([](ChunkedPacketWriter& p) {
    // Equal shortest and longest durations fix the length at 60 s, whatever the random draw.
    p.Float(10, 1.0f).Float(11, 1.0f).Float(12, 40.0f / 60.0f).Float(13, 1.0f).Float(14, 1.0f);
  });
  Tick(1);
  ASSERT_TRUE(wet->IsRaining());
  EXPECT_NE(0, wet->m_flags & WeatherManager::kFlagRandomRain);
  EXPECT_FLOAT_EQ(60.0f, wet->m_effectDuration);
  EXPECT_FLOAT_EQ(20.0f, wet->m_timeToFullAlpha);
  // The check on the first tick also schedules the next one, a full interval of 60 s later.
  EXPECT_FLOAT_EQ(60.0f, wet->m_nextCheckTime);
  EXPECT_EQ(1, Count(fadeIn_));
  EXPECT_EQ(1, Count(fadeInTOD_));
  EXPECT_EQ((std::vector<float>{20.0f, 20.0f}), seconds_);
}

// At 5 s of a 10 s fade the alpha is 0.5. Turning round sets the duration to 30 and the elapsed
// time to 25, which leaves 5 s of fade and so the same 0.5. One second later 4 s are left and the
// alpha is 0.4.
TEST_F(Weather, FadeOutHalfwayThroughTheFadeInFallsFromTheSameAlpha) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(12, 1.0f / 6.0f); });  // T = 10 s
  w->FadeIn();
  EXPECT_TRUE(w->IsRaining());
  EXPECT_FLOAT_EQ(WeatherManager::kScriptedDuration, w->m_effectDuration);
  w->UpdateVFX(5.0f);
  EXPECT_FLOAT_EQ(0.5f, w->GetAlpha());
  w->FadeOut();
  EXPECT_FLOAT_EQ(30.0f, w->m_effectDuration);
  EXPECT_FLOAT_EQ(25.0f, w->m_effectElapsTime);
  w->UpdateVFX(1.0f);
  EXPECT_FLOAT_EQ(0.4f, w->GetAlpha());
  // The fade-out is announced by the update that follows and not by FadeOut itself, so it is
  // counted after a step.
  EXPECT_EQ(1, Count(fadeOutTOD_));
  EXPECT_EQ(1, Count(fadeOut_));
  w->UpdateVFX(1.0f);
  EXPECT_EQ(1, Count(fadeOutTOD_)) << "announced once";
  // Takes the elapsed time from 27 to 32, past the duration of 30, which ends the rain.
  w->UpdateVFX(5.0f);
  EXPECT_FALSE(w->IsRaining());
}

// The mirror case: 2.5 s left of a 10 s fade-out is an alpha of 0.25, so the fade-in resumes at an
// elapsed time of 2.5 and announces the remaining 7.5 s.
TEST_F(Weather, FadeInDuringAFadeOutRisesFromTheSameAlpha) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(12, 1.0f / 6.0f); });  // T = 10 s
  w->ImmediateStart();
  w->FadeOut();  // at full alpha: D = 3T, E = 2T
  EXPECT_FLOAT_EQ(30.0f, w->m_effectDuration);
  EXPECT_FLOAT_EQ(20.0f, w->m_effectElapsTime);
  w->UpdateVFX(7.5f);  // 0.25T left
  EXPECT_FLOAT_EQ(0.25f, w->GetAlpha());
  seconds_.clear();
  w->FadeIn();
  EXPECT_FLOAT_EQ(2.5f, w->m_effectElapsTime);
  EXPECT_EQ((std::vector<float>{7.5f, 7.5f}), seconds_) << "a fade-in of 0.75T, both announcements";
  // A rain that is not fading out takes a fade-in without announcing.
  seconds_.clear();
  // Moves the elapsed time to 12.5 s, past the fade-in, so the next call finds a rain at full
  // alpha with nothing to raise.
  w->UpdateVFX(10.0f);
  w->FadeIn();
  EXPECT_TRUE(seconds_.empty());
}

TEST_F(Weather, ImmediateStopAnnouncesEachFadeOutOnce) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(12, 0.1f); });
  w->ImmediateStop();
  EXPECT_TRUE(log_.empty()) << "nothing runs: nothing to stop";
  w->ImmediateStart();
  // An immediate start announces a token 0.1 s and not the configured fade of 6 s.
  EXPECT_EQ((std::vector<float>{0.1f, 0.1f}), seconds_);
  w->UpdateVFX(0.0f);
  EXPECT_FLOAT_EQ(1.0f, w->GetAlpha()) << "full alpha at once";
  seconds_.clear();
  w->ImmediateStop();
  // The second stop finds no rain running and must not announce again.
  w->ImmediateStop();
  EXPECT_FALSE(w->IsRaining());
  EXPECT_EQ(1, Count(fadeOutTOD_));
  EXPECT_EQ(1, Count(fadeOut_));
  EXPECT_EQ((std::vector<float>{0.1f, 0.1f}), seconds_);
}

// The alpha is normally a time divided by T, so a T of 0 needs its own path: full alpha until the
// rain ends.
TEST_F(Weather, AFadeTimeOfZeroMeansFullAlphaAndNoFade) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(8, 0.6f).Float(12, 0.0f); });
  w->FadeIn();
  for (float dt : {0.0f, 0.016f, 5.0f}) {
    w->UpdateVFX(dt);
    EXPECT_FLOAT_EQ(0.6f, w->GetAlpha()) << dt;
  }
  w->FadeOut();
  // Three times a fade of 0 is a duration of 0. A step of 0 keeps the rain going, because it ends
  // once the elapsed time exceeds the duration, and any positive step does that.
  EXPECT_EQ(0.0f, w->m_effectDuration);
  w->UpdateVFX(0.0f);
  EXPECT_FLOAT_EQ(0.6f, w->GetAlpha());
  w->UpdateVFX(0.01f);
  EXPECT_FALSE(w->IsRaining());
  // A random rain of length 0 takes a fade of 0 as well.
  WeatherManager* r = w;
  r->m_probability = 1.0f;
  r->m_minDuration = r->m_maxDuration = 0.0f;
  // Called directly, so no check interval has to pass first.
  r->CheckToStartVFX();
  r->UpdateVFX(0.0f);
  EXPECT_FLOAT_EQ(0.6f, r->GetAlpha());
}

// Entering or leaving a building stops or restarts just the outdoor effect, on the next update.
// The rain itself goes on.
TEST_F(Weather, TheOutdoorEffectFollowsThePlayersBuilding) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(12, 0.5f); });  // T = 30 s
  w->FadeIn();
  EXPECT_TRUE(w->IsExternalRunning()) << "outdoors while there is no player";
  PXD::SendMsg(entered_);
  EXPECT_TRUE(w->IsExternalRunning()) << "stopped on the next update";
  seconds_.clear();
  // Steps past the 30 s fade-in, so that the return outdoors below happens at full alpha.
  w->UpdateVFX(40.0f);
  EXPECT_FALSE(w->IsExternalRunning());
  // One entry and not two: the clock isn't told, since the weather has not changed, only the
  // player's place.
  EXPECT_EQ((std::vector<float>{3.0f}), seconds_) << "a general fade-out of at most 3 s";
  PXD::SendMsg(exited_);
  seconds_.clear();
  w->UpdateVFX(1.0f);
  EXPECT_TRUE(w->IsExternalRunning());
  EXPECT_EQ((std::vector<float>{3.0f}), seconds_) << "past the fade-in: 3 s";
}

// The script messages are named by the packet's texts and looked up by name. The sequence matters,
// as each step starts from the state the last one left.
TEST_F(Weather, ScriptMessagesAndSuppressionDriveTheRain) {
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) {
    p.Text(0, "iMsgWeatherTestIn").Text(1, "iMsgWeatherTestOut").Text(2, "iMsgWeatherTestOn");
    p.Text(3, "iMsgWeatherTestOff").Text(4, "iMsgWeatherTestHush").Text(5, "iMsgWeatherTestAllow");
    p.Float(10, 1.0f).Float(11, 10.0f).Float(12, 0.1f).Float(13, 1.0f).Float(14, 1.0f);
  });
  auto send = [](const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  };
  send("iMsgWeatherTestHush");
  Tick(1);
  EXPECT_FALSE(w->IsRaining()) << "random rain suppressed";
  send("iMsgWeatherTestAllow");
  // The rain starts on the very next tick although the interval is ten minutes, so a suppressed
  // check does not use up the interval.
  Tick(1);
  ASSERT_TRUE(w->IsRaining());
  send("iMsgWeatherTestHush");
  // The fade is 0.1 minutes, or 6 s, which puts the elapsed time at 12.
  EXPECT_FLOAT_EQ(2.0f * w->m_timeToFullAlpha, w->m_effectElapsTime) << "a random rain starts fading out";
  send("iMsgWeatherTestOff");
  EXPECT_FALSE(w->IsRaining());
  // Suppression is still in force here, yet a scripted rain starts: it holds back random rain
  // alone, which is why the random flag must be clear.
  send("iMsgWeatherTestOn");
  EXPECT_TRUE(w->IsRaining());
  EXPECT_EQ(0, w->m_flags & WeatherManager::kFlagRandomRain);
  send("iMsgWeatherTestOut");
  EXPECT_FLOAT_EQ(3.0f * w->m_timeToFullAlpha, w->m_effectDuration);
  send("iMsgWeatherTestIn");
  EXPECT_FLOAT_EQ(WeatherManager::kScriptedDuration, w->m_effectDuration);
}

// The clock keeps an overcast of its own, driven by the rain's announcements and advanced on its
// ticks, so both objects have to be alive and ticking together.
TEST_F(Weather, TheClocksOvercastFollowsTheRain) {
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  WeatherManager* w = MakeWeather([](ChunkedPacketWriter& p) { p.Float(12, 1.0f / 60.0f); });  // 1 s
  w->FadeIn();
  EXPECT_EQ(TimeOfDayManager::kRainFadingIn, clock->m_RainFadeIn);
  EXPECT_FLOAT_EQ(1.0f, clock->m_RainFadeTotalTime);
  Tick(30);
  // Thirty ticks of 1 / 60 s are half of the 1 s fade. The tolerance of 0.02 allows for the clock
  // being one tick ahead or behind.
  EXPECT_NEAR(0.5f, clock->m_RainOvercastCloud, 0.02f);
  w->FadeOut();  // the same alpha, now falling: the clock hears of it on the next tick
  Tick(1);
  EXPECT_EQ(TimeOfDayManager::kRainFadingOut, clock->m_RainFadeIn);
  // About 30 ticks of fade are left; 70 makes sure that both the rain and the overcast have
  // finished.
  Tick(70);
  EXPECT_FALSE(w->IsRaining());
  EXPECT_EQ(TimeOfDayManager::kRainIdle, clock->m_RainFadeIn);
  EXPECT_EQ(0.0f, clock->m_RainOvercastCloud);
  // The weather manager destroyed while the clock listens: nothing dangles.
  Destroy(w);
  Tick(1);
}

}  // namespace
}  // namespace todtest
