// The walk from node to node: branches chosen by the control value, routers,
// marker nodes (part entries, repeats, random choices, events), and the
// queueing of a node with its beat and bar lengths, beat by beat for play-
// beats parts and on the master track's beat for tracks that play from
// sub-banks.
#include <cstring>

#include "music/fennic_internal.h"

namespace Fennic {

namespace {

FENNICTRACK* TrackOf(const FENNICFINDNODE* n) { return g.pfstate->track[n->trackID()]; }

const FENNICFINDBRANCH* Branches(const FENNICFINDNODE* n) { return reinterpret_cast<const FENNICFINDBRANCH*>(n + 1); }

// Beats in the node, 0 when it has no beats or no bars.
std::uint32_t BeatCount(const FENNICFINDNODE* n) { return n->beats() * n->bars(); }

}  // namespace

// Measures the control value against the two ends of each range, so it suits values that no range
// took. With ranges 0 to 10 and 50 to 60, control 40 gives distances 30 and 10 and picks the
// second. On a tie the earlier branch stays, and the first one wins when no distance is below 127.
// The field comes back unsigned, so 0xFFFF arrives as 65535.
int FENNICI_pickclosestbranch(int count, int control, const FENNICFINDBRANCH* branches) {
  if (count <= 0) return -1;
  int best = 0;
  int bestd = 127;
  for (int i = 0; i < count; ++i) {
    const int a = branches[i].controlmin - control;
    const int b = branches[i].controlmax - control;
    const int da = a < 0 ? -a : a;
    const int db = b < 0 ? -b : b;
    const int d = da < db ? da : db;
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return branches[best].dstnode;
}

int FENNICI_nextnode(int node, int control, int commit) {
  const FENNICFINDNODE* n = FENNICI_getnode(node);
  if (!n) return -1;
  FENNICTRACK* t = TrackOf(n);
  // While this node is counting repeats, the count replaces the control value and is read before
  // it is lowered: a repeat of 2 selects with 2, 1 and 0 on three committed visits, then frees the
  // counter. A negative repeat is not lowered. Without commit the track stays unchanged.
  if (t && t->repeatnode == node) {
    control = t->repeat & 0x7F;
    if (n->repeat() > 0 && commit) {
      const int before = t->repeat;
      t->repeat = before - 1;
      if (before == 0) t->repeatnode = -1;
    }
  }
  const FENNICFINDBRANCH* b = Branches(n);
  const int count = static_cast<int>(n->numbranches());
  for (int i = 0; i < count; ++i) {
    if (b[i].controlmin <= control && control <= b[i].controlmax) {
      const int dst = static_cast<std::int16_t>(b[i].dstnode.get());
      // The first range that holds the value decides; if it has no destination, later ranges are
      // not tried and the closest-end search takes over.
      if (dst >= 0) return dst;
      break;
    }
  }
  return FENNICI_pickclosestbranch(count, control, b);
}

// Router r owns the words from noderouters[r - 1] up to, but not including, noderouters[r],
// counted in 4-byte units from the image start. The upper half of a word is the node to replace,
// the lower half its replacement. The rewritten number goes on to the later entries: 5 to 9
// followed by 9 to 12 turns 5 into 12, so their order matters.
int FENNICI_routenode(int from, int dst) {
  const FENNICFINDNODE* n = from >= 0 ? FENNICI_getnode(from) : nullptr;
  if (!n || n->routerID() == 0) return dst;
  const std::uint32_t r = n->routerID();
  auto* image = reinterpret_cast<unsigned char*>(g.pfstate->map);
  const std::int32_t first = g.pfstate->noderouters[r - 1];
  const std::int32_t end = g.pfstate->noderouters[r];
  for (std::int32_t k = first; k < end; ++k) {
    const std::uint32_t entry = reinterpret_cast<const BE<std::uint32_t>*>(image + 4u * static_cast<std::uint32_t>(k))->get();
    if (static_cast<std::int16_t>(entry >> 16) == dst) dst = static_cast<int>(entry & 0xFFFF);
  }
  return static_cast<std::int16_t>(dst);
}

int FENNICI_enternode(int from, int dst, int control, int commit) {
  if (dst < 0) return -1;
  int n = FENNICI_routenode(from, dst);
  const FENNICFINDNODE* node = FENNICI_getnode(n);
  if (!node) return -1;
  FENNICTRACK* t = TrackOf(node);
  // A cycle of markers in a damaged map ends after as many steps as there are nodes.
  int steps = g.pfstate->map->numnodes;
  // A node with an index above zero ends the walk; the others are markers passed through at once.
  // Each hop is routed by the node being left, not by the marker. Without commit no random value
  // is drawn, no event sent and no counter loaded.
  while (node->index() <= 0) {
    if (steps-- <= 0) return -1;
    int c = control;
    if (commit) {
      switch (node->index()) {
        case 0:
          if (t) t->entryinfo = const_cast<FENNICFINDNODE*>(node);
          if (node->controller() == 1) c = static_cast<int>(FENNICI_random() & 0x7F);
          break;
        case -1:
          // A counter already running for this node is not loaded again, otherwise a loop that
          // comes back here would not run out.
          if (t && node->repeat() != 0 && t->repeatnode != n) {
            t->repeat = node->repeat();
            t->repeatnode = static_cast<std::int16_t>(n);
          }
          break;
        case -2: c = static_cast<int>(FENNICI_random() & 0x7F); break;
        case -3: FENNICI_sendevent(node->sendeventID(), 0xFFFFFF); break;
        default: break;
      }
    }
    n = FENNICI_nextnode(n, c, commit);
    if (n >= 0) n = FENNICI_routenode(from, n);
    if (n < 0) return -1;
    node = FENNICI_getnode(n);
    if (!node) return -1;
    t = TrackOf(node);
  }
  return FENNICI_routenode(from, n);
}

void FENNICI_seeknextnode(int i) {
  FENNICTRACK* t = g.pfstate->track[i];
  if (!t || t->node < 0) return;
  // Queueing can fail after the walk has moved the track on, so the track and the event index are
  // copied first and put back on an error. FENNICERR_NOTYET keeps the new position.
  const FENNICTRACK saved = *t;
  const std::int32_t savedEvents = g.pfstate->eventindex;
  int beat = t->ramtrack ? 1 : -1;
  int next;
  const FENNICFINDNODE* cur = FENNICI_getnode(t->node);
  // A play-beats node is queued one beat per call: with 4 beats and 1 bar, nodebeat asks for 1, 2,
  // 3 and 4, and the 0 left after the last sends the walk on.
  if (cur && t->nodebeat >= 1 && static_cast<std::uint32_t>(t->nodebeat) <= BeatCount(cur) && cur->playbeats()) {
    next = t->node;
    beat = t->nodebeat;
  } else {
    next = FENNICI_nextnode(t->node, t->control, 1);
    if (next >= 0) next = FENNICI_enternode(t->node, next, t->control, 1);
  }
  t->node = static_cast<std::int16_t>(next);
  t->nodebeat = next < 0 ? -1 : beat;
  const int r = FENNICI_queuenode(t);
  if (r < 0 && r != FENNICERR_NOTYET) {
    g.pfstate->eventindex = savedEvents;
    *t = saved;
  }
}

int FENNICI_beatinfo(FENNICTRACK* t, FENNICBEATINFO* info) {
  const FENNICFINDNODE* n = FENNICI_getnode(t->node);
  if (t->node < 0 || !n || !t->trackimp) return -1;
  FENNICSTATUS s{};
  t->trackimp->GetFennicStatus(&s);
  info->beats = n->beats();
  info->notes = n->notes();
  info->playingbeat = static_cast<std::uint32_t>(s.playingbeat);
  info->beatduration = s.beatduration;
  info->barduration = s.barduration;
  info->nodeduration = s.nodeduration;
  info->timetonextbeat = s.timeleftinbeat;
  info->timetonextbar = s.timeleftinbar;
  info->timetonextnode = s.timeleftinnode;
  return s.playingbeat;
}

// Returns the beat to start on and sets due to its clock time. Take 500 ms beats, 4 to the bar,
// and a 2000 ms node with 1300 ms left: 700 ms have passed, one whole beat is done, so modes 1 and
// 2 both give 300 ms from now and beat 3, while mode 3 gives the same moment but beat 1.
int FENNICI_choosesynchtime(int cur, const FENNICFINDNODE& entry, const FENNICBEATINFO& info, std::uint32_t& due) {
  const FENNICFINDNODE* c = FENNICI_getnode(cur);
  if (entry.partID() < 0 || cur < 0 || !c) return 1;
  std::uint32_t beatlen = FENNICI_sampleduration(cur);
  if (c->beats() != 0 && BeatCount(c) != 0) beatlen /= BeatCount(c);
  if (c->forcesynch()) beatlen = info.beatduration;
  if (beatlen == 0) return 1;
  const float L = static_cast<float>(beatlen);
  const std::uint32_t elapsed = info.nodeduration - info.timetonextnode;
  const int left = static_cast<int>(static_cast<float>(info.timetonextnode) / L);
  const int done = static_cast<int>(static_cast<float>(elapsed) / L);
  const int beats = static_cast<int>(c->beats());
  int result;
  switch (entry.synch()) {
    case 1:
    case 3:
      due = static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(done + 1) * L)) - elapsed;
      result = entry.synch() == 3 || beats == 0 ? 1 : ((done + 1) % beats) + 1;
      break;
    case 2: {
      const int grid = static_cast<int>(static_cast<float>(left) * L);
      // No whole beat left: wait for the node's end.
      due = grid > 0 ? info.timetonextnode % static_cast<std::uint32_t>(grid) : info.timetonextnode;
      result = beats == 0 ? 1 : beats - (left % beats) + 1;
      break;
    }
    default: return -1;
  }
  if (due) due += g.milliseconds;
  return result;
}

int FENNICI_queuenode(FENNICTRACK* t) {
  FENNICTRACK* master = FENNICI_mastertrackptr();
  const FENNICFINDNODE* n = t->node >= 0 ? FENNICI_getnode(t->node) : nullptr;
  // Running out of nodes clears the track and counts as success, so seeknextnode does not put the
  // old position back.
  if (!n) {
    t->node = -1;
    t->nodebeat = -1;
    t->newestrequesthandle = -1;
    t->entryinfo = nullptr;
    return 0;
  }
  if (!t->trackimp) return FENNICERR_NOIMP;
  const FENNICFINDNODE* entry = FENNICI_getnode(n->partID());
  t->entryinfo = const_cast<FENNICFINDNODE*>(entry);
  const std::uint32_t d = FENNICI_sampleduration(t->node);
  const std::uint32_t beats = BeatCount(n);
  t->bartime = n->bars() ? d / n->bars() : d;
  t->beattime = beats ? d / beats : d;
  const std::uint32_t interval = g.pfstate->timerinterval;
  int startbeat = 0;
  std::uint32_t length = d;
  if (!t->ramtrack) {
    t->nodebeat = -1;
  } else {
    const bool sync = master && master != t;
    const bool force = sync && entry && entry->forcesynch();
    const bool playbeats = entry && entry->playbeats();
    FENNICBEATINFO info{};
    if (sync) FENNICI_beatinfo(master, &info);
    // This call only fixes the start beat and time; nothing is played. A later call that finds
    // nodebeat set skips this step and goes on towards Play.
    if (t->nodebeat < 0 && entry && entry->synch() != 0 && sync) {
      std::uint32_t due = 0;
      t->nodebeat = FENNICI_choosesynchtime(t->node, *entry, info, due);
      // Due a little early, so the node is queued in time; at once when the
      // point is already that close.
      if (due == 0) due = g.milliseconds;
      t->nextbeattime = due > 5 * interval ? due - 5 * interval : 1;
      return 0;
    }
    // With an interval of 20 and a master beat of 500, a remainder of 20 to 249 means not yet.
    if (t->nodebeat >= 0 && force && info.timetonextbeat >= interval && info.timetonextbeat < info.beatduration / 2)
      return FENNICERR_NOTYET;
    if (t->nodebeat <= 0) t->nodebeat = 1;
    t->nextbeattime = 0;
    startbeat = t->nodebeat;
    if (force && info.beatduration != 0) {
      std::uint32_t next = info.timetonextbeat;
      // With less than one interval left the coming beat is too close, so the one after it is the
      // target: 10 left of a 500 beat becomes 510.
      if (next < interval) next += info.beatduration;
      t->nextbeattime = next + g.milliseconds - 5 * interval;
    }
    if (playbeats) {
      t->nodebeat = static_cast<std::uint32_t>(t->nodebeat) >= beats ? 0 : t->nodebeat + 1;
      length = beats ? d / beats : d;
    } else {
      t->nodebeat = 0;
    }
  }
  const unsigned offset = FENNICI_sampleoffset(t->node);
  const int r = t->trackimp->Play(t->node, offset, startbeat, 0, length);
  t->newestrequesthandle = r;
  if (g.observer.nodequeued)
    g.observer.nodequeued(g.observer.context, static_cast<int>(FENNICI_trackhandle(t)), t->node, startbeat, offset, length, r);
  return r;
}

}  // namespace Fennic
