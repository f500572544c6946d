#pragma once
// The small built-in object kinds: Math, Key, Error, Color, the XML shells
// and the String object that wraps a string value, with the members and
// methods Math, Key, Error and Color answer. Method objects are made once
// (class-wide) and given back by the classes' CleanNativeFunctions.
#include <cstdint>

#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

// A plain object of a type without a class of its own.
class VyxTypedObject : public VyxObject {
 public:
  explicit VyxTypedObject(int tag) : VyxObject(8, tag) {}
};

// Numeric functions and the random source; members are answered only when
// a context value is given.
class VyxMathObj : public VyxObject {
 public:
  VyxMathObj() : VyxObject(8, VyxVFT_Math) { setGCRoot(1); }
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  static void CleanNativeFunctions();
  // The random number as a script number: r / 2^32 in single precision,
  // 1.0 for r of 4294967168 and above.
  static float RandomFloat(std::uint32_t r);
};

// Key codes and the keys of the input event being dispatched (the
// interpreter's input word: bits 0-1 dispatching, 2-9 controller, 10-16
// state, 17 up the input type).
class VyxKey : public VyxObject {
 public:
  VyxKey() : VyxObject(8, VyxVFT_Key) { setGCRoot(1); }
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  static void CleanNativeFunctions();
  // The key code of an input word (-1 for types without one).
  static int KeyCode(std::uint32_t inputWord);
};

class VyxError : public VyxObject {
 public:
  // Without a message both texts are "Error".
  explicit VyxError(const char* message = nullptr);
  const KZStringC& GetMessage() const { return msMessage; }
  const KZStringC& GetName() const { return msName; }
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
  static void CleanNativeFunctions();

 private:
  KZStringC msMessage;
  KZStringC msName;
};

// A Color recolours the display instance it was made for (or nothing).
class VyxScriptColour : public VyxObject {
 public:
  VyxScriptColour() : VyxObject(8, VyxVFT_ScriptColour) {}
  VyxValue* GetSprite() const { return pSprite; }
  void SetSprite(VyxValue* sprite);
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  static void CleanNativeFunctions();
  void RegisterReferences() override;
  void DestroyGCPointers() override;

 private:
  VyxValue* pSprite = nullptr;
};

// A script Sound: a library sound attached by its export name in the
// movie of the clip it was made for, started through the platform.
class VyxSound : public VyxObject {
 public:
  explicit VyxSound(VyxValue* parentClip);
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  static void CleanNativeFunctions();
  void RegisterReferences() override;
  void DestroyGCPointers() override;
  // Attaches the export of that name (letter case ignored) when it is a sound.
  void AttachSound(const char* name);
  void Start();
  // The platform handle of the attached sound; null when unattached or when
  // the movie that exported it has been unloaded since.
  void* GetHandle() const;

 private:
  VyxValue* pParentAnim;  // counted; the clip, whose movie holds the exports
  // The attached sound's handle slot (0: none). The exporting movie frees the
  // handle when it unloads, while script objects may outlive it, so the
  // handle is looked up again on each use.
  std::uint32_t zID = 0;
  KZStringC szName;
};

class VyxXml : public VyxObject {
 public:
  VyxXml() : VyxObject(8, VyxVFT_Xml) {}
};

class VyxXmlNode : public VyxObject {
 public:
  VyxXmlNode() : VyxObject(8, VyxVFT_XmlNode) {}
};

// A String object: converts as its wrapped string value (counted).
class VyxStringObject : public VyxObject {
 public:
  explicit VyxStringObject(VyxString* wrapped);
  VyxString* GetWrapped() const { return mpString; }
  void DestroyGCPointers() override;

 private:
  VyxString* mpString;
};

}  // namespace TULM::Vyx
