#pragma once
// The model streams of a small disc, held in memory: models on the disc load
// when asked (queued until the test moves them on), requesting streams are
// made by the test, and every notice goes to the linked manager when the
// test says so. Records links, held notices and unloads for the checks.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "modules/npc_manager/npc_manager.h"

namespace npcmanagertest {

using TULM::Common::guid32_t;
using TULM::Framework::StreamStatus;
using TULM::Modules::NPCManager;

class ModelStreams : public TULM::Modules::INPCModelStreams {
 public:
  struct S {
    guid32_t model{0xBADBADBA};
    StreamStatus status = TULM::Framework::STREAM_STATUS_QUEUED;
    std::map<PXD::CEventHandler*, std::uint32_t> links;
    std::vector<std::pair<std::uint32_t, float>> children;
    int noticeHeld = 0;
    float priority = 0.0f;
  };

  // A model file on the disc.
  void OnDisc(std::uint32_t model) { disc.insert(model); }
  // A level stream that asks for characters, dispatching (or dispatched).
  std::uint32_t Requester(StreamStatus status = TULM::Framework::STREAM_STATUS_LOADED) {
    const std::uint32_t h = next++;
    streams[h].status = status;
    return h;
  }

  std::uint32_t GetStreamHandle(guid32_t model) const override {
    for (const auto& [h, s] : streams)
      if (s.model == model) return h;
    return 0;
  }
  StreamStatus GetStatus(std::uint32_t handle) const override {
    auto it = streams.find(handle);
    return it != streams.end() ? it->second.status : TULM::Framework::STREAM_STATUS_INVALID;
  }
  bool IsStreamDispatching(std::uint32_t) const override { return false; }
  std::uint32_t Load(guid32_t model, float priority) override {
    ++loads[model.m_data];
    if (disc.count(model.m_data) == 0) return 0;
    if (std::uint32_t h = GetStreamHandle(model)) return h;
    const std::uint32_t h = next++;
    streams[h].model = model;
    streams[h].priority = priority;
    return h;
  }
  void LinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) override {
    if (auto it = streams.find(handle); it != streams.end()) it->second.links[&h] |= mask;
  }
  void UnLinkStreamMsg(std::uint32_t handle, std::uint32_t mask, PXD::CEventHandler& h) override {
    if (auto it = streams.find(handle); it != streams.end()) {
      auto l = it->second.links.find(&h);
      if (l != it->second.links.end() && (l->second &= ~mask) == 0) it->second.links.erase(l);
    }
  }
  void LinkChildStream(std::uint32_t parent, std::uint32_t child, float weight) override {
    if (auto it = streams.find(parent); it != streams.end()) it->second.children.emplace_back(child, weight);
  }
  void EnableAllDispatchedMessage(std::uint32_t handle) override {
    if (auto it = streams.find(handle); it != streams.end()) it->second.noticeHeld = 0;
  }
  void DisableAllDispatchedMessage(std::uint32_t handle) override {
    if (auto it = streams.find(handle); it != streams.end()) it->second.noticeHeld = 1;
  }
  void Cancel(std::uint32_t handle) override {
    auto it = streams.find(handle);
    if (it == streams.end()) return;
    const S s = it->second;
    streams.erase(it);
    ++cancels[s.model.m_data];
    for (const auto& [h, mask] : s.links)
      if ((mask & TULM::Framework::STREAM_EV_CANCEL) != 0) {
        auto* m = static_cast<NPCManager*>(h);
        if (s.model.m_data != 0xBADBADBA) m->OnModelCancelled(s.model, handle);
        else m->OnRequesterGone(handle);
      }
  }
  void Unload(std::uint32_t handle) override {
    if (auto it = streams.find(handle); it != streams.end()) {
      it->second.status = TULM::Framework::STREAM_STATUS_UNLOADING;
      unloading.push_back(handle);
    }
  }

  S* Of(std::uint32_t model) {
    const std::uint32_t h = GetStreamHandle(guid32_t(model));
    return h != 0 ? &streams[h] : nullptr;
  }
  // The model's file is being read: too late to cancel as queued.
  void Start(std::uint32_t model) {
    if (S* s = Of(model)) s->status = TULM::Framework::STREAM_STATUS_LOADING;
  }
  // The model's stream is loaded and dispatched.
  void Complete(std::uint32_t model) {
    const std::uint32_t h = GetStreamHandle(guid32_t(model));
    if (h == 0) return;
    streams[h].status = TULM::Framework::STREAM_STATUS_DISPATCHED;
    for (const auto& [l, mask] : std::map<PXD::CEventHandler*, std::uint32_t>(streams[h].links))
      if ((mask & TULM::Framework::STREAM_EV_LOAD_COMPLETE) != 0) static_cast<NPCManager*>(l)->OnModelLoaded(guid32_t(model));
  }
  // Streams asked to unload finish unloading.
  void FinishUnloads(std::size_t most = 1000) {
    std::vector<std::uint32_t> now;
    while (!unloading.empty() && now.size() < most) {
      now.push_back(unloading.front());
      unloading.erase(unloading.begin());
    }
    for (std::uint32_t h : now) {
      auto it = streams.find(h);
      if (it == streams.end()) continue;
      const S s = it->second;
      streams.erase(it);
      for (const auto& [l, mask] : s.links)
        if ((mask & TULM::Framework::STREAM_EV_UNLOAD_COMPLETE) != 0) static_cast<NPCManager*>(l)->OnModelUnloaded(s.model, h);
    }
  }
  // A requesting stream finishes its own dispatch; its notice goes out unless held.
  void Dispatched(std::uint32_t handle) {
    streams[handle].status = TULM::Framework::STREAM_STATUS_DISPATCHED;
    if (streams[handle].noticeHeld != 0) return;
    for (const auto& [l, mask] : std::map<PXD::CEventHandler*, std::uint32_t>(streams[handle].links))
      if ((mask & TULM::Framework::STREAM_EV_ALL_DISPATCHED) != 0) static_cast<NPCManager*>(l)->OnRequesterDispatched(handle);
  }
  // A requesting stream is unloaded.
  void Gone(std::uint32_t handle) {
    auto links = streams[handle].links;
    streams.erase(handle);
    for (const auto& [l, mask] : links)
      if ((mask & TULM::Framework::STREAM_EV_BEGIN_UNLOAD) != 0) static_cast<NPCManager*>(l)->OnRequesterGone(handle);
  }

  std::set<std::uint32_t> disc;
  std::map<std::uint32_t, S> streams;
  std::map<std::uint32_t, int> loads, cancels;
  std::vector<std::uint32_t> unloading;
  std::uint32_t next = 100;
};

}  // namespace npcmanagertest
