// The movie player's action interpreter against two general embeddable
// interpreters (duktape and Lua 5.4) on the same small programs: an
// arithmetic loop, member get and set, calls of closures, string building,
// and array push and splice. Each program is one function called per
// iteration; the movie's is written in the authoring tool's assembly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "uimovie/uimovie_writer.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"

#if QUILLMOOR_HAVE_DUKTAPE
#include <duktape.h>
#endif
#if QUILLMOOR_HAVE_LUA
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
#endif

namespace {

using namespace TULM::Vyx;

// Times five small programs, each written as movie assembly, as JavaScript and as Lua, at one call
// per iteration. The movie's one frame action is run once to define its functions on level 0;
// after that a row finds its function by name and calls it without arguments. All rows of an
// engine share one player or one script context, set up on first use and kept until the process
// ends. The number a program returns goes out as the result counter, which shows whether the
// engines did the same work.
const char kMovie[] = R"(
frame
  action
    function2 arith regs 3
      push 0
      storeregister 1
      pop
      push 0
      storeregister 2
      pop
      L0:
      push r:2 10000
      lessthan2
      not
      branchiftrue L1
      push r:1 r:2
      add2
      storeregister 1
      pop
      push r:2
      increment
      storeregister 2
      pop
      branchalways L0
      L1:
      push r:1
      return
    end
    function2 members regs 3
      push 0
      initobject
      storeregister 1
      pop
      push r:1 "x" 0
      setmember
      push 0
      storeregister 2
      pop
      L2:
      push r:2 1000
      lessthan2
      not
      branchiftrue L3
      push r:1 "x" r:1 "x"
      getmember
      increment
      setmember
      push r:2
      increment
      storeregister 2
      pop
      branchalways L2
      L3:
      push r:1 "x"
      getmember
      return
    end
    function mk k
      function "" x
        push "x"
        getvariable
        push "k"
        getvariable
        add2
        return
      end
      return
    end
    function2 calls regs 4
      push 3 1 "mk"
      callfunction
      storeregister 1
      pop
      push 0
      storeregister 2
      pop
      push 0
      storeregister 3
      pop
      L4:
      push r:2 1000
      lessthan2
      not
      branchiftrue L5
      push r:3 r:2 1 r:1
      callfunction
      add2
      storeregister 3
      pop
      push r:2
      increment
      storeregister 2
      pop
      branchalways L4
      L5:
      push r:3
      return
    end
    function2 strings regs 3
      push ""
      storeregister 1
      pop
      push 0
      storeregister 2
      pop
      L6:
      push r:2 200
      lessthan2
      not
      branchiftrue L7
      push r:1 "ab"
      add2
      storeregister 1
      pop
      push r:2
      increment
      storeregister 2
      pop
      branchalways L6
      L7:
      push r:1 "length"
      getmember
      return
    end
    function2 arrays regs 3
      push 0
      initarray
      storeregister 1
      pop
      push 0
      storeregister 2
      pop
      L8:
      push r:2 200
      lessthan2
      not
      branchiftrue L9
      push r:2 1 r:1 "push"
      callmethod
      pop
      push r:2
      increment
      storeregister 2
      pop
      branchalways L8
      L9:
      push 100 0 2 r:1 "splice"
      callmethod
      pop
      push r:1 "length"
      getmember
      return
    end
  end
end
)";

// The results have to agree with the movie's: arith gives 0 + 1 + ... + 9999 = 49995000, members
// 1000, calls 499500 + 3 * 1000 = 502500, strings 200 * 2 = 400 and arrays 200 - 100 = 100. A loop
// bound changed here must change in the other two texts too.
const char kScript[] = R"(
function arith() { var s = 0; for (var i = 0; i < 10000; i++) s = s + i; return s; }
function members() { var o = {}; o.x = 0; for (var i = 0; i < 1000; i++) o.x = o.x + 1; return o.x; }
function mk(k) { return function (x) { return x + k; }; }
function calls() { var f = mk(3); var s = 0; for (var i = 0; i < 1000; i++) s = s + f(i); return s; }
function strings() { var s = ""; for (var i = 0; i < 200; i++) s = s + "ab"; return s.length; }
function arrays() { var a = []; for (var i = 0; i < 200; i++) a.push(i); a.splice(0, 100); return a.length; }
)";

// Lua's table library has no splice, so arrays removes the first element 100 times. Each removal
// moves the rest down by one, 199 elements the first time and 100 the last, where the other two
// texts make a single call.
const char kLua[] = R"(
function arith() local s = 0 local i = 0 while i < 10000 do s = s + i i = i + 1 end return s end
function members() local o = {} o.x = 0 local i = 0 while i < 1000 do o.x = o.x + 1 i = i + 1 end return o.x end
function mk(k) return function(x) return x + k end end
function calls() local f = mk(3) local s = 0 local i = 0 while i < 1000 do s = s + f(i) i = i + 1 end return s end
function strings() local s = "" local i = 0 while i < 200 do s = s .. "ab" i = i + 1 end return #s end
function arrays() local a = {} local i = 0 while i < 200 do table.insert(a, i) i = i + 1 end
  for _ = 1, 100 do table.remove(a, 1) end return #a end
)";

// malloc(0) may return null, which would look like a failed allocation, so an empty request takes
// one byte.
void* Alloc(unsigned long size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* block) { std::free(block); }

// The player with the programs' movie on level 0.
struct Player {
  // Resolve is handed raw pointers into these buffers, so they are kept as a member beside the
  // file instead of being locals of the constructor.
  quillmoor::writers::UiMovieBlobs blobs;
  VyxMovieImage file;
  VyxCIH* level = nullptr;

  Player() {
    // The hooks are set before the allocator and the player start, so that they are in place for
    // whatever the start-up allocates.
    gVyxFuncs.pfnMemAlloc = Alloc;
    gVyxFuncs.pfnMemFree = Free;
    VyxAllocatorInitialize(1 << 20, 1 << 20, 1 << 20, 1 << 20);
    VyxInitialize(nullptr);
    std::string error;
    // Resolve runs only when the text assembled, since || stops at the first failure. Either
    // failure ends the process, because no movie row can run without the functions.
    if (!quillmoor::writers::AssembleUiMovie(kMovie, &blobs, &error) ||
        !file.Resolve(blobs.image.data(), blobs.image.size(), blobs.table.data(), blobs.table.size(), nullptr)) {
      std::fprintf(stderr, "vyx_interp: the movie does not load: %s\n", error.c_str());
      std::abort();
    }
    VyxSetSwfVersion(7);
    level = VyxCreateLevel(0, &file);
    const unsigned char* control = level->GetMovie().Control(0, 0);
    const int token = gVyxActionInterpreter.PrepareForExecution();
    // The action holds nothing but function definitions, so running it makes arith and the others
    // findable by getVariable. It is run directly, without ticking the player.
    gVyxActionInterpreter.runStream(VyxRef(control + VyxLayout::kDoActionStream), level, -1, level);
    gVyxActionInterpreter.CleanupAfterExecution(token);
  }

  // Calls with no arguments and leaves the stack as it was: the returned value is read while it is
  // still on top, then popped. The token from PrepareForExecution goes back to its matching
  // cleanup.
  int Call(VyxValue* function) {
    const int token = gVyxActionInterpreter.PrepareForExecution();
    gVyxActionInterpreter.callFunction(level, function, 0);
    const int result = gVyxActionInterpreter.stackAt(0)->toInteger();
    gVyxActionInterpreter.stack.Pop();
    gVyxActionInterpreter.CleanupAfterExecution(token);
    // Values whose release was deferred during the call are let go here, so they don't pile up
    // over the iterations. This cost is part of the measured time.
    if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
    return result;
  }
};

// Built on the first call and never deleted, so no destructor runs at exit. The rows call it
// before their loops, which keeps the set-up out of the timings.
Player& ThePlayer() {
  static Player* player = new Player;
  return *player;
}

void Vyx(benchmark::State& state, const char* name) {
  Player& player = ThePlayer();
  VyxValue* function = gVyxActionInterpreter.getVariable(player.level, nullptr, KZStringC(name), 1, 1, 0);
  // The reference keeps the function alive across the loop, as every Call ends by releasing
  // deferred values.
  function->AddRef();
  int result = 0;
  for (auto _ : state) benchmark::DoNotOptimize(result = player.Call(function));
  function->Release();
  state.counters["result"] = result;
}

#if QUILLMOOR_HAVE_DUKTAPE
void Duktape(benchmark::State& state, const char* name) {
  // The lambda runs once, so the script is compiled for the first Duktape row only and its globals
  // serve the later ones.
  static duk_context* ctx = [] {
    duk_context* c = duk_create_heap_default();
    duk_peval_string_noresult(c, kScript);
    return c;
  }();
  int result = 0;
  for (auto _ : state) {
    // The function is pushed by name in each iteration, inside the timing. duk_call replaces it
    // with its result, and the pop brings the stack back to its starting depth.
    duk_get_global_string(ctx, name);
    duk_call(ctx, 0);
    benchmark::DoNotOptimize(result = duk_get_int(ctx, -1));
    duk_pop(ctx);
  }
  state.counters["result"] = result;
}
#endif

#if QUILLMOOR_HAVE_LUA
void Lua(benchmark::State& state, const char* name) {
  static lua_State* L = [] {
    lua_State* l = luaL_newstate();
    // arrays needs the table library for insert and remove; without this call the global table
    // would be nil.
    luaL_openlibs(l);
    luaL_dostring(l, kLua);
    return l;
  }();
  int result = 0;
  for (auto _ : state) {
    lua_getglobal(L, name);
    lua_call(L, 0, 1);
    // The cast to int loses nothing, as the largest result, 49995000, is far below the int limit.
    benchmark::DoNotOptimize(result = static_cast<int>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
  }
  state.counters["result"] = result;
}
#endif

// The two macros used here are defined further down, which works because they expand only where
// VYX_PROGRAM is used. The name is also turned into the string each engine looks up, so it must be
// a function in all three texts.
#define VYX_PROGRAM(name)                         \
  BENCHMARK_CAPTURE(Vyx, name, #name);            \
  VYX_DUKTAPE(name)                               \
  VYX_LUA(name)

#if QUILLMOOR_HAVE_DUKTAPE
#define VYX_DUKTAPE(name) BENCHMARK_CAPTURE(Duktape, name, #name);
#else
// Each engine's macro brings its own semicolon, so a build without the engine leaves nothing
// behind.
#define VYX_DUKTAPE(name)
#endif
#if QUILLMOOR_HAVE_LUA
#define VYX_LUA(name) BENCHMARK_CAPTURE(Lua, name, #name);
#else
#define VYX_LUA(name)
#endif

VYX_PROGRAM(arith)
VYX_PROGRAM(members)
VYX_PROGRAM(calls)
VYX_PROGRAM(strings)
VYX_PROGRAM(arrays)

}  // namespace
BENCHMARK_MAIN();
