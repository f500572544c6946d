// Events: sending, copying into the project's event heap, queueing with
// priority and expiry, and stepping through their action lists on task
// passes; the action codes, their operand values and the condition and loop
// structure.
#include <climits>
#include <cstring>

#include "music/fennic_internal.h"

namespace Fennic {

namespace {

// Turns an event of the map into a running copy and carries it through its actions. A send copies
// the event into the current project's heap, FENNICI_addevent numbers its nesting levels, stamps
// it with the clock and puts the pointer into the matching queues. Each task pass then releases
// events that are finished, expired or outranked and steps the rest, running an action once for
// each track it selects until one has to wait. Progress is kept inside the copy, as done flags and
// the current action. Copies lie packed, so a release moves later ones and corrects the queued
// pointers; an event pointer held across it goes stale. The work relies on g.pfstate and on the
// lock being held.
enum ActionCode {
  kNone = 0,
  kCondition = 1,
  kWaitTime = 2,
  kWaitBeat = 3,
  kBranchTo = 4,
  kFade = 5,
  kDryFade = 6,
  kSfxFade = 7,
  kSetValue = 8,
  kEvent = 9,
  kFilter = 10,
  kFilterLast = 12,
  kCallback = 13,
  kCalc = 14,
  kPause = 15,
  kLoadBank = 16,
  kPitchFade = 17,
  kStretchFade = 18,
};

// Only the special and variable types are looked up; for other types FENNICI_getvalue returns the
// operand itself.
enum ValueType { kValueBad = 0, kValueSpecial = 1, kValueVariable = 2, kValueInteger = 3 };

// A loop head or an if opens a level and an end closes it. The end serves both, and Condition
// looks back for the opener to learn which kind it closes.
enum Role { kLoopHead = 0, kIf = 1, kElseIf = 2, kElse = 3, kEnd = 4 };

enum EventResult { kPending = 0, kExpired = 1, kPurged = 2, kFinished = 3 };

// An action handler's answer: go on with the next track, or return at once.
constexpr int kGoOn = -1;

std::uint32_t Act(const FENNICACTION* a) { return a->act; }
// Waits use this to keep their progress in the action word, which belongs to the event's copy.
void SetAct(FENNICACTION* a, int shift, int width, std::int32_t v) {
  a->act = WithField(a->act, shift, width, static_cast<std::uint32_t>(v));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool InHeap(const FENNICFINDERSTATE* s, const void* p) {
  const auto* q = static_cast<const unsigned char*>(p);
  return q >= s->eventheap && q < s->eventheap + kEventHeapSize;
}

// The end of the copies in a project's heap: copies lie packed from its
// start, and may be queued in the other instances' queues too.
std::uint32_t HeapUsed(const FENNICFINDERSTATE* s) {
  // Only queued copies count. A copy not yet in a queue takes no space here, and a heap with no
  // queued copies gives 0. Copies of 64 and 40 bytes, one after the other, give 104.
  std::uint32_t used = 0;
  for (const FENNICFINDERSTATE* p : g.pfstates) {
    if (!p) continue;
    for (int i = 0; i < p->eventindex; ++i) {
      const FENNICEVENT* e = p->eventqueue[i];
      if (!e || !InHeap(s, e)) continue;
      const auto end = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(e) - s->eventheap) + e->size();
      if (end > used) used = end;
    }
  }
  return used;
}

// Without an implementation the result is all zeros, so the time specials read 0.
FENNICSTATUS Status(FENNICTRACK* t) {
  FENNICSTATUS s{};
  if (t && t->trackimp) t->trackimp->GetFennicStatus(&s);
  return s;
}

int ActionIndex(FENNICEVENT* e, const FENNICACTION* a) { return static_cast<int>(a - e->action(0)); }

bool Compare(std::uint32_t comparison, int l, int r, const FENNICACTION* a) {
  switch (comparison) {
    case 0: return true;
    case 1: return l == r;
    case 2: return l != r;
    case 3: return l > r;
    case 4: return l < r;
    case 5: return l >= r;
    case 6: return l <= r;
    default:
      // A code outside the list holds only in one case: the left side is special 17, the track
      // status, which is stopped, and the right side is 4.
      return a->leftvaluetype() == kValueSpecial && SignedField(Act(a), 16, 16) == 17 && r == 4 &&
             l == FENNICTRACK_STOPPED;
  }
}

bool IsEnd(const FENNICACTION* a, std::uint32_t indent) {
  return a->type() == kCondition && a->assess() == kEnd && a->indent() == indent;
}

// Marks the actions that must not run after a test. For "if, x, else, y, end" a true test marks
// else, y and end and leaves x; a false one marks x and leaves else to be reached. The indents
// from FENNICI_addevent tell which entries belong together.
void ConditionDone(FENNICEVENT* e, FENNICACTION* a, bool taken) {
  const std::uint32_t indent = a->indent();
  FENNICACTION* last = e->action(e->numactions());
  FENNICACTION* p = a + 1;
  if (!taken) {
    for (; p < last; ++p) {
      if (p->indent() == indent) {
        // With no further branch the end is marked as well. For a loop head that failed, this
        // keeps the end from jumping back.
        if (IsEnd(p, indent)) p->setdone(true);
        return;
      }
      p->setdone(true);
    }
    return;
  }
  while (p < last && p->indent() != indent) ++p;
  for (; p < last; ++p) {
    p->setdone(true);
    if (IsEnd(p, indent)) return;
  }
}

// The wait until the next point of a beat grid of the bar, in ms; 0 when the
// grid is empty (it counts as passed).
int CalcWaitBeat(std::uint32_t every, std::uint32_t notediv, std::uint32_t offset, const FENNICBEATINFO& info) {
  // The length of one grid note in ms: notes 4, notediv 8 and a beat of 500 ms give 250.
  const float unit = static_cast<float>(info.notes) / static_cast<float>(notediv) * static_cast<float>(info.beatduration);
  // Also catches NaN, and makes sure that the step below is above zero so the search ends.
  if (!(unit > 0.0f)) return 0;
  const float first = static_cast<float>(offset) * unit;
  const float elapsed = static_cast<float>(info.barduration - info.timetonextbar);
  const float bar = static_cast<float>(info.barduration);
  float target;
  if (first >= elapsed) {
    target = first;
  } else {
    // With no repeat the grid has a single point, and it has already gone by in this bar.
    if (every == 0) return 0;
    const float step = static_cast<float>(every) * unit;
    // With unit 250, offset 1 and every 2, the points are 250, 750, 1250 and so on; at 600 ms into
    // the bar the target is 750 and the wait 150.
    target = first;
    while (target < bar && !(target > elapsed)) target += step;
    // No point is left in this bar, so the first one of the next bar is used. In a 2000 ms bar
    // with points 250, 1000 and 1750, a wait that starts at 1800 aims at 2250 and lasts 450.
    if (!(target > elapsed) || target >= bar) target = bar + first;
  }
  return static_cast<int>(target - elapsed);
}

int WaitTime(FENNICACTION* a, FENNICTRACK* t, FENNICEVENT* e) {
  const int field = SignedField(Act(a), 16, 16);
  int w = FENNICI_getvalue(field, static_cast<int>(a->rightvaluetype()), t, e);
  // The low half of the word remembers the smallest time left seen so far.
  const int lowest = SignedField(Act(a), 0, 16);
  if (lowest > 0 && lowest < w) w = 0;
  // Specials 20 to 22 are the times left in beat, bar and node. They count down and start again,
  // so the wait ends when a reading rises above the smallest one: 120, 80, 30, then 490 means the
  // boundary was crossed.
  if (a->rightvaluetype() == kValueSpecial && field >= 20 && field <= 22) {
    if (lowest == 0 || lowest > w) SetAct(a, 0, 16, w);
    // Until then the wait is put far beyond the time since the last step, so the comparison below
    // cannot end it early.
    if (w > 0) w = static_cast<int>(g.milliseconds + 3000);
  }
  const std::uint32_t clock = IFennicToSarn::sarnimp->GetMilliseconds();
  // Measured from the event's last step with a fresh clock. An unfinished wait returns the same
  // value as a finished one; the done flag tells them apart.
  if (static_cast<std::int64_t>(w) > static_cast<std::int64_t>(clock - e->lastact)) return kGoOn;
  // Forgets the smallest reading, so the action can measure anew when a loop brings it round
  // again.
  SetAct(a, 0, 16, 0);
  a->setdone(true);
  return kGoOn;
}

int WaitBeat(FENNICACTION* a, FENNICTRACK* t, FENNICEVENT* e) {
  const int ms = SignedField(Act(a), 16, 16);
  // 0 means the wait has not been worked out yet. The first visit stores it here, and later passes
  // compare it with the time since the last step.
  if (ms == 0) {
    t->trackimp->UpdateStatus();
    FENNICBEATINFO info{};
    // Without beat information there is no grid to wait for, so the action counts as done rather
    // than holding the event up.
    if (FENNICI_beatinfo(t, &info) < 0) {
      a->setdone(true);
      return kGoOn;
    }
    // The note division is stored as a power of two: 3 stands for eighth parts.
    const int wait = CalcWaitBeat(Field(Act(a), 12, 4), 1u << Field(Act(a), 8, 4), Field(Act(a), 4, 4), info);
    if (wait <= 0) {
      a->setdone(true);
    } else {
      SetAct(a, 16, 16, wait);
    }
    return kGoOn;
  }
  const std::uint32_t clock = IFennicToSarn::sarnimp->GetMilliseconds();
  if (static_cast<std::int64_t>(ms) > static_cast<std::int64_t>(clock - e->lastact)) return kGoOn;
  a->setdone(true);
  // A value of -1 lets another track of the same action find the wait over, where 0 would make it
  // work out a new one.
  SetAct(a, 16, 16, -1);
  return kGoOn;
}

int BranchTo(FENNICACTION* a, FENNICTRACK* t, FENNICEVENT* e) {
  FENNICFINDERSTATE* s = g.pfstate;
  const std::int32_t numnodes = s->map->numnodes;
  int n = FENNICI_getvalue(SignedField(Act(a), 16, 16), static_cast<int>(a->leftvaluetype()), t, e);
  const int section = FENNICI_getvalue(SignedField(Act(a), 8, 8), static_cast<int>(a->rightvaluetype()), t, e);
  int target = -1;
  if (n < 0 || n >= numnodes) {
    FENNICI_debug(kDebugBranch, "( %.8s )  FENNICACTION_BRANCHTO bad node ID = %d, \n", t->trackname, n);
    n = -1;
  } else {
    // A negative section makes n a node number. Otherwise n counts the nodes with index 0 in that
    // section, from 1: n = 2 is the second one.
    if (section < 0) {
      target = n;
    } else {
      int count = 0;
      for (int k = 0; k < numnodes && target < 0; ++k) {
        const FENNICFINDNODE* node = FENNICI_getnode(k);
        if (node->sectionID() == static_cast<std::uint32_t>(section) && node->index() == 0 && ++count == n) target = k;
      }
    }
    const FENNICFINDNODE* tn = FENNICI_getnode(target);
    // Returning without the done flag makes the event try again on a later pass, for example once
    // nobranch is cleared.
    if (!tn || tn->trackID() != t->trackID || t->nobranch) return kGoOn;
  }
  // Stopping and entering a node change the record, so it is kept whole, together with the queue
  // length, and put back if the branch fails.
  const FENNICTRACK saved = *t;
  const std::int32_t savedEvents = s->eventindex;
  if (Field(Act(a), 7, 1)) FENNICI_stop(t);
  if (FENNICI_readyfornewrequest(t)) {
    t->nodebeat = -1;
    // saved.node is used because FENNICI_stop may just have set t->node to -1.
    const int next = FENNICI_enternode(saved.node, target, t->control, 1);
    t->node = static_cast<std::int16_t>(next);
    if (FENNICI_queuenode(t) >= 0) {
      a->setdone(true);
      return kGoOn;
    }
  }
  *t = saved;
  // Drops entries added to this queue since the attempt began.
  s->eventindex = savedEvents;
  return kGoOn;
}

int Condition(FENNICACTION* a, FENNICTRACK* t, FENNICEVENT* e) {
  const std::uint32_t role = a->assess();
  // Reached unmarked only when the branches before it were not taken, so there is nothing to test.
  if (role == kElse) {
    a->setdone(true);
    return 1;
  }
  if (role == kEnd) {
    a->setdone(true);
    // Walks back from the end to the nearest condition of the same level. An if, else-if or else
    // there means a plain end; a loop head means going round again.
    for (FENNICACTION* p = a; p-- > e->action(0);) {
      if (p->type() != kCondition || p->indent() != a->indent()) continue;
      if (p->assess() != kLoopHead) break;
      e->setcurrentaction(static_cast<std::uint32_t>(ActionIndex(e, p)));
      // Clears the whole loop, head and end included, so that its test and body run afresh.
      for (FENNICACTION* q = p; q <= a; ++q) q->setdone(false);
      // A loop runs at most once a pass.
      if (e->lastact == g.milliseconds) e->lastact = g.milliseconds + 1;
      // 0 makes FENNICI_serviceevent stop without stepping on, which keeps the current action at
      // the loop head just set.
      return 0;
    }
    return 1;
  }
  const int l = FENNICI_getvalue(SignedField(Act(a), 16, 16), static_cast<int>(a->leftvaluetype()), t, e);
  const int r = FENNICI_getvalue(SignedField(Act(a), 0, 16), static_cast<int>(a->rightvaluetype()), t, e);
  const bool result = Compare(a->comparison(), l, r, a);
  if (role == kLoopHead) {
    if (!result) ConditionDone(e, a, false);
    // The head stays unmarked while the loop goes on. The 1 returned moves the event into the body
    // anyway.
    a->setdone(!result);
    return 1;
  }
  ConditionDone(e, a, result);
  a->setdone(true);
  return kGoOn;
}

// Runs one action for one track. Cases that break are marked done at the end; cases that return
// set the flag themselves or leave it clear to be tried again.
int RunAction(FENNICACTION* a, FENNICTRACK* t, FENNICEVENT* e) {
  const std::uint32_t act = Act(a);
  const int left = static_cast<int>(a->leftvaluetype());
  const int right = static_cast<int>(a->rightvaluetype());
  switch (a->type()) {
    case kCondition: return Condition(a, t, e);
    case kWaitTime: return WaitTime(a, t, e);
    case kWaitBeat: return WaitBeat(a, t, e);
    case kBranchTo: return BranchTo(a, t, e);
    case kFade:
    case kDryFade:
    case kSfxFade: {
      const int to = static_cast<int>(Field(act, 24, 8));
      const int curve = SignedField(act, 17, 7);
      const int ms = FENNICI_getvalue(static_cast<int>(Field(act, 0, 16)), right, t, e);
      if (a->type() == kFade) {
        FENNICI_fade(t, to, ms, curve);
      } else if (a->type() == kDryFade) {
        FENNICI_customdrylevelfade(t, to, ms, curve);
      } else {
        FENNICI_customsfxfade(t, to, ms, curve);
      }
      // A zero time applies the target at once.
      if (ms <= 0) FENNICI_setfadevolumes(t);
      break;
    }
    case kPitchFade:
    case kStretchFade: {
      const int to = static_cast<int>(Field(act, 18, 14));
      // Three signed bits hold -4 to 3, enough for the three curves.
      const int curve = SignedField(act, 15, 3);
      const int ms = FENNICI_getvalue(static_cast<int>(Field(act, 0, 14)), right, t, e);
      if (a->type() == kPitchFade) {
        FENNICI_custompitchfade(t, to, ms, curve);
      } else {
        FENNICI_customstretchfade(t, to, ms, curve);
      }
      if (ms <= 0) FENNICI_setfadevolumes(t);
      break;
    }
    case kSetValue: {
      const int v = FENNICI_getvalue(SignedField(act, 16, 16), right, t, e);
      a->setdone(true);
      FENNICI_setvalue(static_cast<int>(Field(act, 8, 8)), left, v, t, e);
      return kGoOn;
    }
    case kEvent: {
      const int field = static_cast<int>(Field(act, 8, 24));
      const int n = FENNICI_getvalue(field, left, t, e);
      // An id that getvalue hands back unchanged is matched on 24 bits, a different looked-up
      // number on its low 16 only.
      FENNICI_sendevent(static_cast<unsigned>(n), n == field ? 0xFFFFFFu : 0xFFFFu);
      break;
    }
    case kFilter:
    case kFilter + 1:
    case kFilterLast: {
      const unsigned id = Field(act, 8, 24);
      if (id == 0) {
        FENNICI_clearalleventfilters();
      } else if (FENNICEVENT* target = FENNICI_getevent(id, 0xFFFFFF)) {
        FENNICI_seteventfilter(target, static_cast<int>(Field(act, 7, 1)));
      }
      break;
    }
    case kCallback:
      // No event-action hook is installed in this system; the operands are
      // still read, as reads of specials may draw random numbers.
      FENNICI_getvalue(static_cast<int>(Field(act, 0, 16)), right, t, e);
      FENNICI_getvalue(SignedField(act, 16, 16), left, t, e);
      break;
    case kCalc: {
      const int operand = static_cast<int>(Field(act, 24, 8));
      const int va = FENNICI_getvalue(operand, left, t, e);
      const int vb = FENNICI_getvalue(SignedField(act, 0, 16), right, t, e);
      a->setdone(true);
      int r = va;
      switch (Field(act, 16, 8)) {
        // Done in unsigned arithmetic, where an overflow wraps instead of being undefined.
        case 1: r = static_cast<int>(static_cast<unsigned>(va) + static_cast<unsigned>(vb)); break;
        case 2: r = static_cast<int>(static_cast<unsigned>(va) - static_cast<unsigned>(vb)); break;
        case 3: r = static_cast<int>(static_cast<unsigned>(va) * static_cast<unsigned>(vb)); break;
        // Division or remainder by 0 (or overflowing) leaves the value unchanged.
        case 4: r = vb == 0 || (va == INT_MIN && vb == -1) ? va : va / vb; break;
        case 5: r = vb == 0 || (va == INT_MIN && vb == -1) ? va : va % vb; break;
        default: break;
      }
      FENNICI_setvalue(operand, left, r, t, e);
      return kGoOn;
    }
    case kPause: {
      const int when = FENNICI_getvalue(static_cast<int>(Field(act, 16, 16)), right, t, e);
      const bool on = Field(act, 15, 1) != 0;
      // A time above 0 is only noted here; FENNICI_serviceproject carries the pause or resume out
      // when it falls due.
      if (when <= 0) {
        t->paused = on;
        t->trackimp->Pause(on);
      } else if (on) {
        t->pauseat = g.milliseconds + static_cast<std::uint32_t>(when);
      } else {
        t->resumeat = g.milliseconds + static_cast<std::uint32_t>(when);
      }
      break;
    }
    case kLoadBank: {
      const int s = FENNICI_getvalue(static_cast<int>(Field(act, 24, 8)), right, t, e);
      a->setdone(true);
      if (Field(act, 16, 8)) {
        FENNICI_unloadbank(t, s);
      } else {
        FENNICI_loadbank(t, s);
      }
      return kGoOn;
    }
    default: break;
  }
  a->setdone(true);
  return kGoOn;
}

// Runs the action for the tracks in its mask and tells whether the event may step on. If no track
// qualifies, an action not yet done stays so and the event waits at it.
int ServiceAction(FENNICEVENT* e, FENNICACTION* a) {
  FENNICFINDERSTATE* s = g.pfstate;
  const std::uint32_t mask = a->track;
  for (int i = 0; i < kMaxTracks; ++i) {
    if (!(mask & (1u << i))) continue;
    // The project bits come from the action, limited to this project, and the top bits from the
    // project itself. An action without this project's bit finds no track.
    const unsigned handle = (mask & s->idflags & 0x0F000000u) | (s->idflags & 0xF0000000u) | (1u << i);
    FENNICTRACK* t = FENNICI_gettrackptr(handle);
    // FENNICI_gettrackptr changes the current project, and RunAction may too, so it is put back
    // after both.
    g.pfstate = s;
    if (!t || !t->trackimp) continue;
    // Bit 0x10000000 limits the action to main voices; the other top bits without it limit it to
    // tracks that are not.
    if (mask & 0x10000000u) {
      if (!t->mainvoice) continue;
    } else if ((mask & 0xE0000000u) && t->mainvoice) {
      continue;
    }
    const int r = RunAction(a, t, e);
    g.pfstate = s;
    // A condition is decided by the first track that answers, and the remaining tracks are not
    // asked.
    if (r != kGoOn) return r;
  }
  return a->done() ? 1 : 0;
}

}  // namespace

int FENNICI_getvalue(int operand, int type, FENNICTRACK* t, FENNICEVENT* e) {
  if (type == kValueVariable) {
    const FENNICFINDERSTATE* s = g.pfstate;
    // A variable number outside the map's range reads as 0.
    return operand >= 0 && operand < s->map->numnamedvars ? s->namedvars[operand].value.get() : 0;
  }
  if (type != kValueSpecial) return operand;
  IFennicTrack* imp = t ? t->trackimp : nullptr;
  switch (operand) {
    case 0: return 0;
    case 1: return t ? t->control : 0;
    case 2: return t ? t->node : -1;
    case 3:
    case 4: {
      const FENNICFINDNODE* n = t ? FENNICI_getnode(t->node) : nullptr;
      if (!n) return -1;
      return operand == 3 ? n->partID() : static_cast<int>(n->sectionID());
    }
    case 5: return e ? static_cast<int>(e->expiry.get()) : 0;
    case 6: return e ? e->priority() : 0;
    case 7: return t ? static_cast<int>(t->sfxbus) : 0;
    case 8: return t ? t->drylevel : 0;
    case 9: return t ? t->sfxlevel : 0;
    case 10: return t ? static_cast<int>(t->mainvoice) : 0;
    case 11: {
      if (!t) return -1;
      // The last argument is 0 here where BranchTo passes 1 to FENNICI_enternode, as this only
      // asks for the following node.
      int n = FENNICI_nextnode(t->node, t->control, 0);
      if (n >= 0) n = FENNICI_enternode(t->node, n, t->control, 0);
      return n;
    }
    case 12: return t ? static_cast<int>(t->nobranch) : 0;
    case 13: return static_cast<int>(Status(t).nodeduration);
    case 14: return t ? static_cast<int>(t->paused) : 0;
    case 15: return imp ? imp->GetPitchMult() : 1;
    case 16: return Status(t).playingnode;
    case 17: return t ? FENNICI_trackstatus(t) : FENNICTRACK_INVALID;
    // Reading it draws a number and moves the generator on, so two reads differ in general. The
    // result lies between 0 and 65535.
    case 18: return static_cast<int>((FENNICI_random() / 23) & 0xFFFF);
    case 19: return static_cast<int>(FENNIC_milliseconds());
    case 20: return static_cast<int>(Status(t).timeleftinbeat);
    case 21: return static_cast<int>(Status(t).timeleftinbar);
    case 22: return static_cast<int>(Status(t).timeleftinnode);
    // During a fade the record already holds the target, so the level in force comes from the
    // implementation.
    case 23: return !t ? 0 : (FENNICI_volumefading(t) && imp ? imp->GetVolume() : t->volume);
    case 24: return imp ? imp->GetStretchMult() : 1;
    case 25: return static_cast<int>(Status(t).barduration);
    case 26: return static_cast<int>(Status(t).beatduration);
    default: return operand;
  }
}

// Specials not listed here are read-only and a write to them does nothing, as does one to a
// variable outside the range.
void FENNICI_setvalue(int operand, int type, int value, FENNICTRACK* t, FENNICEVENT* e) {
  if (type == kValueVariable) {
    FENNICFINDERSTATE* s = g.pfstate;
    if (operand >= 0 && operand < s->map->numnamedvars) s->namedvars[operand].value = value;
    return;
  }
  if (type != kValueSpecial) return;
  IFennicTrack* imp = t ? t->trackimp : nullptr;
  switch (operand) {
    case 1:
      // Only the low eight bits are kept: 300 becomes 44.
      if (t) t->control = static_cast<std::uint8_t>(value & 0xFF);
      break;
    case 5:
      if (e) e->expiry = static_cast<std::uint32_t>(value);
      break;
    case 6:
      if (e) e->setpriority(Clamp(value, -7, 7));
      break;
    case 7:
      if (t) t->sfxbus = static_cast<std::uint32_t>(value & 7);
      break;
    case 8:
      if (t) {
        t->drylevel = static_cast<std::uint16_t>(Clamp(value, 0, 127));
        if (imp) imp->SetDryLevel(t->drylevel);
      }
      break;
    case 9:
      if (t) {
        t->sfxlevel = static_cast<std::uint16_t>(Clamp(value, 0, 127));
        if (imp) imp->SetFXSendLevel(static_cast<int>(t->sfxbus), t->sfxlevel);
      }
      break;
    case 10:
      if (t) FENNICI_mainvoice(t, value);
      break;
    case 12:
      if (t) t->nobranch = value != 0;
      break;
    case 14:
      if (t) {
        t->paused = value != 0;
        if (imp) imp->Pause(value != 0);
      }
      break;
    case 15:
      if (imp) imp->SetPitchMult(value);
      break;
    case 23:
      // FENNICI_volume also ends a running fade, so the value set here stays.
      if (t) FENNICI_volume(t, Clamp(value, 0, 127));
      break;
    case 24:
      if (imp) imp->SetStretchMult(value);
      break;
    default: break;
  }
}

// Appends the copy after the last queued one. It holds its space only once it is queued, so it has
// to go to FENNICI_addevent before another copy is made in this heap.
FENNICEVENT* FENNICI_copyevent(FENNICEVENT* event) {
  FENNICFINDERSTATE* s = g.pfstate;
  const std::uint32_t size = event->size();
  const std::uint32_t start = HeapUsed(s);
  // An exact fit is refused too, so at least one byte stays free.
  if (start + size >= static_cast<std::uint32_t>(kEventHeapSize)) return nullptr;
  auto* copy = reinterpret_cast<FENNICEVENT*>(s->eventheap + start);
  std::memmove(copy, event, size);
  copy->clearproject();
  return copy;
}

// Numbers the nesting levels and puts the copy into matching queues. For "if, x, else, y, end" the
// indents are 0, 1, 0, 1, 0. Several queues then share one copy, and with it its progress.
int FENNICI_addevent(unsigned flags, FENNICEVENT* copy) {
  int level = 0;
  for (std::uint32_t k = 0; k < copy->numactions(); ++k) {
    FENNICACTION* a = copy->action(k);
    if (a->type() != kCondition) {
      a->setindent(static_cast<std::uint32_t>(level));
      continue;
    }
    switch (a->assess()) {
      case kLoopHead:
      case kIf: a->setindent(static_cast<std::uint32_t>(level++)); break;
      case kElseIf:
      case kElse: a->setindent(static_cast<std::uint32_t>(level - 1)); break;
      case kEnd: a->setindent(static_cast<std::uint32_t>(--level)); break;
      default: break;
    }
  }
  const std::uint32_t clock = FENNIC_milliseconds();
  bool taken = false;
  for (FENNICFINDERSTATE* s : g.pfstates) {
    // A project matches when its idflags have no bit outside the flags: 0xF2000000 accepts
    // 0x22000000 and refuses 0x21000000.
    if (!s || (s->idflags & ~(flags & 0xFF000000u))) continue;
    // Queues filled before a full one is met keep their entry.
    if (s->eventindex >= kEventQueueSize) return FENNICERR_NOROOM;
    // Waits are measured from lastact and the expiry from queued.
    copy->lastact = clock;
    copy->queued = clock;
    s->eventqueue[s->eventindex++] = copy;
    taken = true;
  }
  return taken ? 0 : FENNICERR_BAD;
}

int FENNICI_sendevent(unsigned id, unsigned mask) {
  FENNICEVENT* e = FENNICI_getevent(id, mask);
  if (!e || e->beingFiltered()) return FENNICERR_BAD;
  FENNICEVENT* copy = FENNICI_copyevent(e);
  if (!copy) return FENNICERR_BAD;
  // The top bits are opened up, so the instances with the same project bits receive the event too.
  return FENNICI_addevent(g.pfstate->idflags | 0xF0000000u, copy);
}

// Removes the entry wherever it is queued. The index stands still after a removal, because the
// next entry has moved into its place.
void FENNICI_removeevent(FENNICEVENT* event) {
  for (FENNICFINDERSTATE* s : g.pfstates) {
    if (!s) continue;
    for (int i = 0; i < s->eventindex;) {
      if (s->eventqueue[i] != event) {
        ++i;
        continue;
      }
      for (int j = i; j + 1 < s->eventindex; ++j) s->eventqueue[j] = s->eventqueue[j + 1];
      s->eventqueue[--s->eventindex] = nullptr;
    }
  }
}

void FENNICI_releaseevent(int slot, int) {
  FENNICEVENT* e = g.pfstate->eventqueue[slot];
  if (!e) return;
  // Out of every queue first, so that no entry of it follows the data that
  // moves into its place.
  FENNICI_removeevent(e);
  FENNICFINDERSTATE* owner = nullptr;
  for (FENNICFINDERSTATE* p : g.pfstates)
    if (p && InHeap(p, e)) owner = p;
  if (!owner) return;
  // Has to be read before the move, which overwrites the event.
  const std::uint32_t size = e->size();
  auto* at = reinterpret_cast<unsigned char*>(e);
  std::memmove(at, at + size, static_cast<std::size_t>(owner->eventheap + kEventHeapSize - (at + size)));
  for (FENNICFINDERSTATE* p : g.pfstates) {
    if (!p) continue;
    for (int i = 0; i < p->eventindex; ++i) {
      auto* q = reinterpret_cast<unsigned char*>(p->eventqueue[i]);
      // Copies behind the released one have moved down by its size. With copies at 0, 100 and 180,
      // releasing the first one of 100 bytes leaves the others at 0 and 80.
      if (q > at && InHeap(owner, q)) p->eventqueue[i] = reinterpret_cast<FENNICEVENT*>(q - size);
    }
  }
}

// Compares an event with those queued after it, purges the ones it outranks and returns 0 if it
// has to go itself. Priority 0 entries are passed over.
int FENNICI_eventtakespriority(int i) {
  FENNICFINDERSTATE* s = g.pfstate;
  const int p = s->eventqueue[i]->priority();
  const int a = p < 0 ? -p : p;
  // An odd positive priority also wins a tie: 5 gives r = 6 and purges entries of size 5 and
  // below, while 4 gives r = 4 and purges only up to 3.
  const int r = a + p % 2;
  for (int j = i + 1; j < s->eventindex && j < kEventQueueSize; ++j) {
    FENNICEVENT* other = s->eventqueue[j];
    if (!other) continue;
    const int q = other->priority();
    if (q == 0) continue;
    const int b = q < 0 ? -q : q;
    if (p > 0 && b < r) {
      FENNICI_releaseevent(j, kPurged);
      // The next entry has moved into slot j and has to be looked at too.
      --j;
    } else if ((q < 0 || b > a) && a < b + b % 2) {
      return 0;
    }
  }
  return 1;
}

int FENNICI_serviceevent(int slot) {
  FENNICEVENT* e = g.pfstate->eventqueue[slot];
  // A loop that has just gone round, or an event stamped later than this pass's clock, waits until
  // the clock has caught up.
  if (e->lastact > g.milliseconds) return 0;
  int stepped = 0;
  while (e->currentaction() < e->numactions()) {
    FENNICACTION* a = e->action(e->currentaction());
    // Actions marked by ConditionDone are passed over here without being run.
    if (!a->done()) {
      if (!ServiceAction(e, a)) break;
      // Called with the lock held, so a public engine call from the observer would wait and then
      // return busy.
      if (g.observer.actionrun)
        g.observer.actionrun(g.observer.context, static_cast<int>(g.pfstate->idflags), e->eventID(),
                             static_cast<int>(e->currentaction()), static_cast<int>(a->type()));
    }
    e->setcurrentaction(e->currentaction() + 1);
    // The next wait is measured from this step.
    e->lastact = g.milliseconds;
    ++stepped;
  }
  return stepped;
}

int FENNICI_serviceeventqueue() {
  FENNICFINDERSTATE* s = g.pfstate;
  int stepped = 0;
  for (int slot = 0; slot < kEventQueueSize; ++slot) {
    if (slot >= s->eventindex) {
      // Clears what is left behind the end of the queue.
      s->eventqueue[slot] = nullptr;
      continue;
    }
    FENNICEVENT* e = s->eventqueue[slot];
    if (!e) continue;
    int result = kPending;
    if (e->currentaction() >= e->numactions()) result = kFinished;
    // An expiry of 0 means no limit. Queued at 1000 with expiry 500, the event goes on the first
    // pass after 1500, even in the middle of its actions.
    if (e->expiry != 0 && e->queued + e->expiry < g.milliseconds) result = kExpired;
    if (e->priority() != 0 && !FENNICI_eventtakespriority(slot)) result = kPurged;
    if (result != kPending) {
      FENNICI_releaseevent(slot, result);
      // The release moved the next event into this slot, so the slot is visited again.
      --slot;
      continue;
    }
    // Goes by slot and not by e, because a purge in the priority check may have moved the copy
    // within the heap.
    stepped += FENNICI_serviceevent(slot);
  }
  return stepped;
}

void FENNICI_seteventfilter(FENNICEVENT* event, int on) { event->setbeingFiltered(on != 0); }

// Works on the map's own events, whose offsets count in units of 4 bytes: 25 means byte 100.
// Copies already queued are not touched.
void FENNICI_clearalleventfilters() {
  FENNICFINDERSTATE* s = g.pfstate;
  auto* image = reinterpret_cast<unsigned char*>(s->map);
  for (int i = 0; i < s->map->numevents; ++i)
    reinterpret_cast<FENNICEVENT*>(image + 4u * s->eventoffsets[i].get())->setbeingFiltered(false);
}

}  // namespace Fennic

using namespace Fennic;

int FENNIC_event(int handle, unsigned id) {
  if (!FENNICI_lockcall()) return FENNICERR_BUSY;
  int result = FENNICERR_BAD;
  FENNICEVENT* copy = nullptr;
  for (int slot = 0; slot < kMaxProjects; ++slot) {
    if (!FENNICI_switchproject(slot, static_cast<unsigned>(handle))) continue;
    FENNICEVENT* e = FENNICI_getevent(id & 0xFFFFFFu, 0xFFFFFFu);
    if (!e) continue;
    if (e->beingFiltered()) {
      // With several projects the result is that of the last one that has the event.
      result = FENNICERR_BAD;
      continue;
    }
    // One copy in the first matching project's heap serves all the queues, which is why
    // FreeProject searches the other queues before it frees a heap.
    if (!copy) copy = FENNICI_copyevent(e);
    if (!copy) continue;
    // The plain idflags are passed, without the widened top bits FENNICI_sendevent uses, as this
    // loop visits the selected projects itself.
    result = FENNICI_addevent(g.pfstate->idflags, copy);
  }
  FENNICI_unlock();
  return result;
}
