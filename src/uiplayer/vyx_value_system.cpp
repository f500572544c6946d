// The shared values, the value-size table, and the start-up and shutdown of
// the value system.
#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_text_field.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

// Owns the values that all scripts share and fixes when they come and go. VyxValueInitialize fills
// these globals and ties the built-in constructors to their prototypes. VyxValueShutdown drops
// them again except for the undefined and extern values, which stay until
// VyxValueShutdownRemaining removes them as the last step. Code that needs the undefined value
// goes through VyxGetUndefined, which has an answer before, between and after those calls. A
// global whose allocation failed stays null, and the set-up and shutdown here step over it.
VyxNone* gpUndefinedValue = nullptr;
VyxExtern* gpExternValue = nullptr;
VyxMathObj* gpGlobalMathObject = nullptr;
VyxKey* gpGlobalKeyObject = nullptr;
VyxGlobal* gpGlobalGlobalObject = nullptr;
VyxGlobalExtensionObject* gpGlobalExtensionObject = nullptr;
VyxString* gpGlobalStringObject = nullptr;
VyxPrototype* gpObjectPrototype = nullptr;
VyxPrototype* gpGlobalObjectPrototype = nullptr;
VyxPrototype* gpGlobalMovieclipPrototype = nullptr;
VyxNativeFunction* gpObjRegistrationFunc = nullptr;
VyxNativeHash* gpObjRegistrationHash = nullptr;
VyxNativeFunction* gpCBsetInterval = nullptr;
VyxNativeFunction* gpCBclearInterval = nullptr;
VyxNativeFunction* gpCBisNaN = nullptr;
VyxNativeFunction* gpCBunescape = nullptr;
VyxNativeFunction* gpCBescape = nullptr;
VyxNativeFunction* gpCBboolean = nullptr;
VyxNativeFunction* gpASSetPropFlags = nullptr;
VyxValueVector* gpValuesToRelease = nullptr;

// The sizes of the classes that exist; the sound and text-format classes
// replace their plain objects later.
const unsigned long VyxValueSizesByVType[VyxVFT_NumVFTs] = {
    0,                                  // xxx
    sizeof(VyxString),                  // StringValue
    0,                                  // Property
    sizeof(VyxNone),                    // None
    sizeof(VyxRegister),                // Register
    sizeof(VyxBoolean),                 // Boolean
    sizeof(VyxFloat),                   // Float
    sizeof(VyxInteger),                 // Integer
    sizeof(VyxLookup),                  // Lookup
    sizeof(VyxNativeFunction),          // NativeFunction
    0,                                  // UNUSED
    sizeof(VyxExtern),                  // Extern
    sizeof(VyxCIH), sizeof(VyxCIH), sizeof(VyxCIH), sizeof(VyxCIH),  // display instances
    sizeof(VyxCIH), sizeof(VyxCIH), sizeof(VyxCIH), sizeof(VyxCIH),
    sizeof(VyxFrameStack),              // FrameStack
    sizeof(VyxSound),                   // Sound
    sizeof(VyxArray),                   // Array
    sizeof(VyxMathObj),                 // Math
    sizeof(VyxKey),                     // Key
    sizeof(VyxGlobal),                  // Global
    sizeof(VyxScriptColour),            // ScriptColour
    sizeof(VyxObject),                  // Object
    sizeof(VyxPrototype),               // Prototype
    sizeof(VyxObject),                  // Date
    sizeof(VyxObject),                  // MovieClip
    0,                                  // Mouse
    sizeof(VyxXmlNode),                 // XmlNode
    sizeof(VyxXml),                     // Xml
    0, 0,                               // XmlAttributes, LoadVars
    sizeof(VyxTextFormat),              // TextFormat
    sizeof(VyxExtObject),               // Extension (each object records its own)
    sizeof(VyxGlobalExtensionObject),   // GlobalExtension
    0, 0,                               // Stage, RESERVED
    sizeof(VyxError),                   // Error
    sizeof(VyxStringObject),            // StringObject
    sizeof(VyxScriptFunctionRecord),    // ScriptFunction1
    sizeof(VyxScriptFunctionRecord),    // ScriptFunction2
    sizeof(VyxScriptFunctionByteCodeBlock),
    0,                                  // DisplayListHead
};

namespace {

// Lives in static storage so that VyxGetUndefined has something to return while gpUndefinedValue
// is null. It was not allocated, so it must not be deleted.
VyxNone sStandInUndefined;

// Body shared by the ten built-in constructors. The undefined value is fetched at each call, not
// captured once, because the global behind it changes at start-up and shutdown.
VyxValue* ReturnUndefined(VyxValue*, int) { return VyxGetUndefined(); }

// Marks a value as a collector root and takes one reference, the one DropGlobal gives back at
// shutdown. Null is let through because callers pass the result of Create unchecked.
template <class T>
void Pin(T* value) {
  if (value == nullptr) return;
  value->setGCRoot(1);
  value->AddRef();
}

// Returns null when the function can't be created; the global that receives it then stays null and
// DropGlobal skips it.
VyxNativeFunction* PinnedFunction(VyxNativeCallback callback) {
  VyxNativeFunction* function = VyxNativeFunction::Create(callback);
  Pin(function);
  return function;
}

// Start-up calls this between its phases. The null test matters because gpValuesToRelease begins
// as null and nothing here allocates it.
void ReleaseDeferred() {
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
}

// The built-in constructors, in this order, each with its prototype.
const StringCode kConstructors[] = {SC_Object, SC_Array,  SC_Sound,     SC_Color, SC_Date,
                                    SC_TextFormat, SC_MovieClip, SC_XML, SC_Error, SC_String};

// Takes the pointer by reference and clears it before the teardown, so code reached from
// DestroyGCPointers or Release finds null and not a half-destroyed object. The value's own links
// go first, while the reference from start-up still holds it, and that reference goes last.
template <class T>
void DropGlobal(T*& global) {
  T* value = global;
  global = nullptr;
  if (value == nullptr) return;
  value->DestroyGCPointers();
  value->Release();
}

}  // namespace

// Never returns null. The address differs before start-up, while the system runs and after the
// final shutdown, so a pointer kept across those points can't be compared with a fresh one.
VyxValue* VyxGetUndefined() {
  return gpUndefinedValue != nullptr ? static_cast<VyxValue*>(gpUndefinedValue) : &sStandInUndefined;
}

// Overwrites the globals without releasing what they held, so a second start-up needs both
// shutdown functions to have run in between.
void VyxValueInitialize() {
  gpUndefinedValue = VyxNewNoGC<VyxNone>();
  gpExternValue = VyxNewNoGC<VyxExtern>();

  // These four objects get a reference but, unlike the values passed to Pin, no root mark here.
  // The reference is what DropGlobal later releases.
  gpGlobalMathObject = VyxNewGC<VyxMathObj>();
  if (gpGlobalMathObject != nullptr) gpGlobalMathObject->AddRef();
  gpGlobalKeyObject = VyxNewGC<VyxKey>();
  if (gpGlobalKeyObject != nullptr) gpGlobalKeyObject->AddRef();
  gpGlobalGlobalObject = VyxNewGC<VyxGlobal>();
  if (gpGlobalGlobalObject != nullptr) gpGlobalGlobalObject->AddRef();
  gpGlobalExtensionObject = VyxNewGC<VyxGlobalExtensionObject>();
  if (gpGlobalExtensionObject != nullptr) gpGlobalExtensionObject->AddRef();

  gpGlobalStringObject = VyxString::Create();
  Pin(gpGlobalStringObject);

  // No table exists yet at this point; VyxValueShutdown deletes whatever has been stored here by
  // then.
  gpObjRegistrationHash = nullptr;
  ReleaseDeferred();
  if (gpGlobalGlobalObject != nullptr) {
    // The first pass puts every constructor into the global object, and the second reads each one
    // back by name to give it a prototype. The second pass therefore works on what the global
    // object really holds.
    for (StringCode name : kConstructors) {
      VyxNativeFunction* constructor = VyxNativeFunction::Create(ReturnUndefined);
      if (constructor != nullptr) gpGlobalGlobalObject->Set(&StringPool::GetString(name), constructor);
    }
    for (StringCode name : kConstructors) {
      VyxValue* constructor = gpGlobalGlobalObject->Lookup(&StringPool::GetString(name));
      // A name that is not bound gets no prototype. If that name is Object, gpObjectPrototype is
      // not set here either.
      if (constructor == nullptr) continue;
      VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
      if (prototype == nullptr) continue;
      VyxNativeHash* hash = constructor->GetNativeHashVirtual();
      hash->SetPrototype(prototype);
      // Object must come first in kConstructors: its turn sets gpObjectPrototype, which the nine
      // after it link to. Object itself is left out, as its prototype has not been stored yet. The
      // link goes on the constructor's own hash, not on the new prototype.
      if (name != SC_Object && gpObjectPrototype != nullptr) hash->Set__Proto__(gpObjectPrototype);
      // Constructor and prototype are rooted without an AddRef, so shutdown has no reference of
      // its own to give back for them.
      constructor->setGCRoot(1);
      prototype->setGCRoot(1);
      // Both globals name the same object, so it must not be released once for each.
      if (name == SC_Object) gpObjectPrototype = gpGlobalObjectPrototype = prototype;
      if (name == SC_MovieClip) gpGlobalMovieclipPrototype = prototype;
    }
  }
  gpObjRegistrationFunc = PinnedFunction(VyxObjRegisterClass);
  ReleaseDeferred();

  gpCBsetInterval = PinnedFunction(VyxCB_setInterval);
  gpCBclearInterval = PinnedFunction(VyxCB_clearInterval);
  gpCBisNaN = PinnedFunction(VyxCB_isNaN);
  gpCBunescape = PinnedFunction(VyxCB_unescape);
  gpCBescape = PinnedFunction(VyxCB_escape);
  gpCBboolean = PinnedFunction(VyxCB_boolean);
  gpASSetPropFlags = PinnedFunction(VyxAS_SetPropFlags);

  gVyxActionInterpreter.ClearRegisters();
  ReleaseDeferred();
}

// The undefined and extern values are left alone, so teardown started from here can still get the
// real undefined value.
void VyxValueShutdown(int) {
  // This table is owned outright: it is deleted, not released. As in DropGlobal, the global is
  // cleared before the table lets go of its links.
  if (gpObjRegistrationHash != nullptr) {
    VyxNativeHash* hash = gpObjRegistrationHash;
    gpObjRegistrationHash = nullptr;
    hash->DestroyGCPointers();
    delete hash;
  }
  DropGlobal(gpGlobalExtensionObject);
  DropGlobal(gpGlobalGlobalObject);
  DropGlobal(gpGlobalMathObject);
  DropGlobal(gpGlobalKeyObject);
  DropGlobal(gpGlobalStringObject);
  DropGlobal(gpCBsetInterval);
  DropGlobal(gpCBclearInterval);
  DropGlobal(gpCBisNaN);
  DropGlobal(gpCBunescape);
  DropGlobal(gpCBescape);
  DropGlobal(gpCBboolean);
  DropGlobal(gpASSetPropFlags);
  DropGlobal(gpObjRegistrationFunc);
  // The prototypes and constructors go with the collected pool.
  gpObjectPrototype = nullptr;
  gpGlobalObjectPrototype = nullptr;
  gpGlobalMovieclipPrototype = nullptr;
}

void VyxValueShutdownRemaining() {
  if (gpUndefinedValue != nullptr) gpUndefinedValue->ForceDelete();
  gpUndefinedValue = nullptr;
  if (gpExternValue != nullptr) gpExternValue->ForceDelete();
  gpExternValue = nullptr;
}

}  // namespace TULM::Vyx
