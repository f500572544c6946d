/*
 * Declares two stores of script text: a fixed table of names indexed by StringCode, and a pool of
 * VyxString pointers looked up by their text. Both are static members, so the whole program shares
 * one set and no StringPool object is needed. The pool needs the bucket array that Initialize
 * obtains, so a successful Initialize comes before any pool call and Teardown comes last. The
 * String class methods further down take their arguments from the interpreter's stack and do not
 * belong to the pool class.
 */
#pragma once
// The string pool: the player's 178 constant member names, ready-made, and
// the interning of the constant strings of action streams (pinned by their
// root counts). Also the script String class's member names and methods.
#include "uiplayer/kz_string.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

// Each enumerator is SC_ plus the exact member name, so _target gives SC__target with two
// underscores and target gives SC_target with one. The values run on from 0 without gaps, so a
// name put in the middle moves the code of every name after it.
enum StringCode : int {
  SC_FIRST = 0,
  SC___proto__ = 0,
  SC__alpha,
  SC__currentframe,
  SC__down,
  SC__droptarget,
  SC__focusrect,
  SC__framesloaded,
  SC__global,
  SC__height,
  SC__highquality,
  SC__left,
  SC__name,
  SC__quality,
  SC__right,
  SC__rotation,
  SC__soundbuftime,
  SC__target,
  SC__totalframes,
  SC__type,
  SC__up,
  SC__url,
  SC__visible,
  SC__width,
  SC__x,
  SC__xmouse,
  SC__xscale,
  SC__y,
  SC__ymouse,
  SC__yscale,
  SC_aa,
  SC_ab,
  SC_abs,
  SC_acos,
  SC_Array,
  SC_asin,
  SC_atan,
  SC_atan2,
  SC_ba,
  SC_bb,
  SC_Boolean,
  SC_ceil,
  SC_center,
  SC_charAt,
  SC_charCodeAt,
  SC_Color,
  SC_concat,
  SC_contentType,
  SC_controller,
  SC_cos,
  SC_Date,
  SC_Error,
  SC_exp,
  SC_false,
  SC_floor,
  SC_fromCharCode,
  SC_Function,
  SC_fXAxisValue,
  SC_fYAxisValue,
  SC_ga,
  SC_gb,
  SC_getBytesLoaded,
  SC_getBytesTotal,
  SC_getDate,
  SC_getDay,
  SC_getFullYear,
  SC_getHours,
  SC_getMilliseconds,
  SC_getMinutes,
  SC_getMonth,
  SC_getRGB,
  SC_getSeconds,
  SC_getTime,
  SC_getTimezoneOffset,
  SC_getTransform,
  SC_getUTCDate,
  SC_getUTCDay,
  SC_getUTCFullYear,
  SC_getUTCHours,
  SC_getUTCMilliseconds,
  SC_getUTCMinutes,
  SC_getUTCMonth,
  SC_getUTCSeconds,
  SC_getYear,
  SC_indexOf,
  SC_join,
  SC_lastIndexOf,
  SC_left,
  SC_length,
  SC_load,
  SC_loaded,
  SC_LoadVars,
  SC_log,
  SC_max,
  SC_min,
  SC_MovieClip,
  SC_NodeName,
  SC_NodeValue,
  SC_none,
  SC_null,
  SC_Number,
  SC_Object,
  SC_onData,
  SC_onDragOut,
  SC_onDragOver,
  SC_onEnterFrame,
  SC_onKeyDown,
  SC_onKeyUp,
  SC_onLoad,
  SC_onMouseDown,
  SC_onMouseMove,
  SC_onMouseUp,
  SC_onMouseWheel,
  SC_onPress,
  SC_onRelease,
  SC_onReleaseOutside,
  SC_onRollOut,
  SC_onRollOver,
  SC_onUnload,
  SC_pop,
  SC_pow,
  SC_prototype,
  SC_push,
  SC_ra,
  SC_random,
  SC_rb,
  SC_reverse,
  SC_right,
  SC_round,
  SC_send,
  SC_sendAndLoad,
  SC_setDate,
  SC_setFullYear,
  SC_setHours,
  SC_setMilliseconds,
  SC_setMinutes,
  SC_setMonth,
  SC_setRGB,
  SC_setSeconds,
  SC_setTime,
  SC_setTransform,
  SC_setUTCDate,
  SC_setUTCFullYear,
  SC_setUTCHours,
  SC_setUTCMilliseconds,
  SC_setUTCMinutes,
  SC_setUTCMonth,
  SC_setUTCSeconds,
  SC_setYear,
  SC_shift,
  SC_sin,
  SC_slice,
  SC_sort,
  SC_sortOn,
  SC_Sound,
  SC_splice,
  SC_split,
  SC_sqrt,
  SC_String,
  SC_substr,
  SC_substring,
  SC_super,
  SC_tan,
  SC_target,
  SC_TextFormat,
  SC_this,
  SC_toLowerCase,
  SC_toString,
  SC_toUpperCase,
  SC_true,
  SC_Undefined,
  SC_undefKey,
  SC_unshift,
  SC_UTC,
  SC_xMax,
  SC_xMin,
  SC_XML,
  SC_yMax,
  SC_yMin,
  // Written as a number, one past SC_yMin (177). It sizes saConstant, so a name added at the end
  // needs this raised as well or its code falls outside the array.
  SC_LAST = 178,
};
// Pins a few codes so that a shifted list stops the build: one name inserted ahead of SC_prototype
// would make it 121. Two names swapped between the pinned ones still pass.
static_assert(SC_FIRST == 0 && SC_prototype == 120 && SC_true == 168 && SC_yMin == 177);

class StringPool {
 public:
  // False when the bucket array could not be had.
  static bool Initialize(int poolSize);
  static void Teardown();
  // The interned string value of a text (root count raised by one), or null.
  static VyxString* GetFromPool(const char* text);
  static void RemoveFromPool(VyxString* string);
  static void ClearTemporaryPool();
  // Handed out by reference, so reading a name constructs no string.
  static const KZStringC& GetString(StringCode code);
  // Takes a plain int, so the compiler does not hold callers to the StringCode values; valid codes
  // are 0 to 177.
  static const char* GetConstantText(int code);
  static int GetPoolSize() { return spPoolSize; }

 private:
  // One entry for each code, in the order of the enum.
  static KZStringC saConstant[SC_LAST];
  static VyxString** spPool;
  static int spPoolSize;
};

// The twelve methods of the script String class (argument i is the
// interpreter's stack entry i).
namespace VyxStringMethods {
// These functions share one signature, so a single function pointer type can hold any of them.
VyxValue* sMethod_charAt(VyxValue* self, int argumentCount);
VyxValue* sMethod_charCodeAt(VyxValue* self, int argumentCount);
VyxValue* sMethod_concat(VyxValue* self, int argumentCount);
VyxValue* sMethod_fromCharCode(VyxValue* self, int argumentCount);
VyxValue* sMethod_indexOf(VyxValue* self, int argumentCount);
VyxValue* sMethod_lastIndexOf(VyxValue* self, int argumentCount);
VyxValue* sMethod_slice(VyxValue* self, int argumentCount);
VyxValue* sMethod_split(VyxValue* self, int argumentCount);
VyxValue* sMethod_substr(VyxValue* self, int argumentCount);
VyxValue* sMethod_substring(VyxValue* self, int argumentCount);
VyxValue* sMethod_toLowerCase(VyxValue* self, int argumentCount);
VyxValue* sMethod_toUpperCase(VyxValue* self, int argumentCount);
}  // namespace VyxStringMethods

}  // namespace TULM::Vyx
