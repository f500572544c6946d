#pragma once
// The small built-in object kinds: Math, Key, Error, Color, the XML shells
// and the String object that wraps a string value. Here they exist as value
// kinds with their data; their member names and methods come with the
// interpreter's built-in classes.
#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

class VyxMathObj : public VyxObject {
 public:
  VyxMathObj() : VyxObject(8, VyxVFT_Math) { setGCRoot(1); }
};

class VyxKey : public VyxObject {
 public:
  VyxKey() : VyxObject(8, VyxVFT_Key) { setGCRoot(1); }
};

class VyxError : public VyxObject {
 public:
  // Without a message both texts are "Error".
  explicit VyxError(const char* message = nullptr);
  const KZStringC& GetMessage() const { return msMessage; }
  const KZStringC& GetName() const { return msName; }

 private:
  KZStringC msMessage;
  KZStringC msName;
};

class VyxScriptColour : public VyxObject {
 public:
  VyxScriptColour() : VyxObject(8, VyxVFT_ScriptColour) {}
  VyxValue* GetSprite() const { return pSprite; }
  void SetSprite(VyxValue* sprite);
  void RegisterReferences() override;
  void DestroyGCPointers() override;

 private:
  VyxValue* pSprite = nullptr;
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
