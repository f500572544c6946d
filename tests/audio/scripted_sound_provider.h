// Sound providers for tests: one with no sound, and one whose streams do what
// a test says (what is buffered and which request plays are set by the test,
// every queued file, pitch and hold time is seen, and every stream lasts 2.5 s).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_provider.h"

namespace audiotest {

using namespace TULM::Audio;

// A provider with no sound: banks and streams are refused, everything else
// says yes and does nothing.
class QuietProvider : public ISoundProvider {
 public:
  // Implements the sound provider interface with no audio behind it, so code that uses streams can
  // be run step by step. The quiet class gives fixed answers, and the scripted one overrides the
  // stream calls to read public fields that a test sets and to log what it was asked to do.
  // Nothing moves forward by itself: a request stays pending until its id is put into finished,
  // and it plays only while playing holds its id. Per-stream values sit in arrays of two, indexed
  // by the lowest bit of the stream id.
  bool Init(KZ::Allocator::IAllocator*, const SystemOpts&) override { return true; }
  bool Shutdown() override { return true; }
  bool LevelClose() override { return true; }
  bool LoadBank(void*, std::uint32_t, std::uint32_t, int, SoundBank&, const BankLoadOpts&) override { return false; }
  bool UnloadBank(SoundBank&) override { return false; }
  bool Play(std::uint16_t, SoundBank*, int, int, float, std::uint8_t, std::uint8_t) override { return false; }
  bool Stop(std::uint16_t) override { return true; }
  bool Release(std::uint16_t) override { return true; }
  bool SetVolume(std::uint16_t, const Volumes&) override { return true; }
  bool SetPitch(std::uint16_t, std::uint32_t) override { return true; }
  bool AddUserDataCB(SNDUSERDATAFN) override { return true; }
  bool RemoveUserDataCB(SNDUSERDATAFN) override { return true; }
  // Finished is the answer for any voice, so a caller that waits for a sound to end is not held up
  // here.
  bool IsFinished(std::uint16_t) override { return true; }
  bool Update() override { return true; }
  bool RoomInQueue(int) override { return false; }
  int StreamQueueFile(int, const char*, int) override { return -1; }
  int CreateStream(char*, int) override { return -1; }
  bool DestroyStream(int) override { return false; }
  int GetStreamOverhead() override { return 0; }
  int GetStreamBufferSize() override { return 0; }
  // An alignment of 1 accepts any address; 0 would break a caller that divides by it or builds a
  // mask from it.
  int GetStreamBufferAlignment() override { return 1; }
  int GetStreamOutputLatency() override { return 0; }
  int GetStreamMillisecondPosition(int) override { return -1; }
  bool SetStreamVolume(int, float) override { return false; }
  bool SetStreamPitch(int, int) override { return false; }
  bool SetStreamTimeMultiplier(int, int) override { return false; }
  bool SetStreamAzimuth(int, float) override { return false; }
  bool SetStreamChannelAzimuth(int, SourceChannel, std::uint16_t) override { return false; }
  bool SetDefaultStreamAzimuth(int) override { return false; }
  bool SetStreamEffectsLevel(int, float) override { return false; }
  bool IsStreamRequestPending(int) override { return false; }
  bool IsStreamRequestPlaying(int) override { return false; }
  // The output is left unwritten on this false, so a caller must look at the result before it uses
  // the time.
  bool GetStreamTimeBuffered(int, int&) override { return false; }
  bool GetStreamDuration(int, std::uint32_t&) override { return false; }
  bool ModifyStreamHoldTime(int, int) override { return false; }
  bool PurgeStream(int) override { return false; }
  bool InitMusicSystem() override { return true; }
  bool SetMemLimits(int, int) override { return true; }
  // A refused module bank is reported as 0, unlike streams and stream requests, which use -1.
  int AddModuleBank(void*, char*, int, SNDOVRSALLOCFN) override { return 0; }
  bool RemoveModuleBank(int) override { return false; }
  bool EnableGlobalHardwareEffect(int, float, void*) override { return true; }
  bool DisableGlobalHardwareEffect() override { return true; }
  bool EnableGlobalSoftwareEffect(void*, std::uint32_t, float) override { return true; }
  bool DisableGlobalSoftwareEffect() override { return true; }
  bool GetReport(char*, int) override { return false; }
  void SetMasterVolume(float) override {}
};

// Calls not overridden here keep the quiet answers, so banks and single sounds are still refused
// while streams work.
class ScriptedProvider : public QuietProvider {
 public:
  bool RoomInQueue(int) override { return room; }
  int StreamQueueFile(int stream, const char* file, int hold) override {
    // The log entry is stream, file and hold time in one string: file "a" on stream 1 with hold
    // 500 becomes "1:a@500". The room flag is not looked at, so a file queued in spite of a full
    // queue still shows up.
    queued.push_back(std::to_string(stream) + ":" + file + "@" + std::to_string(hold));
    // Request ids count up from 0 across all streams, so an id names one request whatever stream
    // it went to.
    return nextRequest++;
  }
  // Ids are not reused after a destroy. A third stream gets id 2 and so shares array entry 0 with
  // the first one.
  int CreateStream(char*, int) override { return streams++; }
  bool DestroyStream(int) override { return true; }
  int GetStreamBufferSize() override { return 4096; }
  int GetStreamBufferAlignment() override { return 32; }
  int GetStreamMillisecondPosition(int request) override { return request == playing ? 120 : -1; }
  bool SetStreamVolume(int stream, float v) override {
    volume[stream & 1] = v;
    return true;
  }
  bool SetStreamPitch(int, int p) override {
    pitches.push_back(p);
    return true;
  }
  bool SetStreamTimeMultiplier(int, int) override { return true; }
  bool SetStreamAzimuth(int, float) override { return true; }
  bool SetStreamChannelAzimuth(int, SourceChannel, std::uint16_t) override { return true; }
  bool SetDefaultStreamAzimuth(int) override { return true; }
  bool SetStreamEffectsLevel(int, float) override { return true; }
  // Every queued request is pending until the test finishes it.
  bool IsStreamRequestPending(int request) override { return request >= 0 && finished.count(request) == 0; }
  // The test for request >= 0 matters because playing starts at -1: without it the id of a refused
  // request, -1, would count as playing.
  bool IsStreamRequestPlaying(int request) override { return request >= 0 && request == playing; }
  bool GetStreamTimeBuffered(int stream, int& ms) override {
    ms = buffered[stream & 1];
    return true;
  }
  bool GetStreamDuration(int, std::uint32_t& ms) override {
    ms = 2500;
    return true;
  }
  bool ModifyStreamHoldTime(int request, int hold) override {
    // The change is just recorded; it does not alter whether the request is pending or playing.
    holds.push_back({request, hold});
    return true;
  }
  bool PurgeStream(int stream) override {
    ++purges;
    // A purge empties the buffered time but leaves playing and finished alone, so a test that
    // wants the purged requests to end must say so itself.
    buffered[stream & 1] = 0;
    return true;
  }

  bool room = true;
  int streams = 0;
  int nextRequest = 0;
  // Holds one request id, so at most one request plays at a time over all streams; -1 means none.
  int playing = -1;
  std::set<int> finished;
  // Milliseconds still buffered, per stream. The value does not run down with time; a test lowers
  // it to bring a stream near its end.
  int buffered[2] = {};
  float volume[2] = {};
  int purges = 0;
  std::vector<std::string> queued;
  std::vector<int> pitches;
  std::vector<std::pair<int, int>> holds;
};

}  // namespace audiotest
