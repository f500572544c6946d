// The kit's binary packfile reader (layout in physkit/packfile_layout.h).
// A packfile is checked whole before anything is made: its header, tables,
// class records (each class the reader knows must match its record), object
// table, relocations, and every object reachable from the root with its
// pointers, arrays and strings. Only a sound file then becomes host objects:
// physics systems, rigid bodies with their shapes and properties, phantoms,
// and through type records the game's own classes. Nothing points back into
// the file's bytes afterwards.
#pragma once

#include "physkit/phantom.h"
#include "physkit/rigid_body.h"

class hkPackfileObject;
namespace physkit {
class PackfileLoader;
}

// The kit's physics system: rigid bodies and phantoms (one reference held on
// each, with their names), constraints and actions (none are kept by this
// kit), a name, user data and an active flag.
class hkPhysicsSystem : public hkReferencedObject {
 public:
  hkPhysicsSystem() = default;
  ~hkPhysicsSystem() override;

  // Keeps a reference of the body (or phantom) and a copy of its name (may
  // be null); false, nothing kept, when memory runs out.
  bool addRigidBody(hkRigidBody* body, const char* name = nullptr);
  bool addPhantom(hkPhantom* phantom, const char* name = nullptr);
  int getNumRigidBodies() const { return m_numRigidBodies; }
  hkRigidBody* getRigidBody(int i) const { return m_rigidBodies[i].m_object; }
  // The body's name, "" when it has none.
  const char* getRigidBodyName(int i) const;
  int getNumPhantoms() const { return m_numPhantoms; }
  hkPhantom* getPhantom(int i) const { return m_phantoms[i].m_object; }
  const char* getPhantomName(int i) const;

  const char* getName() const { return m_name != nullptr ? m_name : ""; }
  bool setName(const char* name);
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong data) { m_userData = data; }
  bool isActive() const { return m_active; }
  void setActive(bool active) { m_active = active; }

 private:
  template <typename T>
  struct Named {
    T* m_object;
    char* m_name;
  };
  Named<hkRigidBody>* m_rigidBodies = nullptr;
  int m_numRigidBodies = 0;
  int m_rigidBodyCapacity = 0;
  Named<hkPhantom>* m_phantoms = nullptr;
  int m_numPhantoms = 0;
  int m_phantomCapacity = 0;
  char* m_name = nullptr;
  hkUlong m_userData = 0;
  bool m_active = true;
};

// A class the reader makes through its owner (the game's classes). `finish`
// makes the host object of a checked file object, or answers null to refuse
// the file; `cleanup` releases an object it made. An object of a class
// derived from a kit class is handed over as a pointer to that kit class
// (hkShape*, hkPhysicsSystem*), as the reader passes it on.
struct hkTypeInfo {
  const char* m_typeName;
  void* (*m_finish)(const hkPackfileObject& object);
  void (*m_cleanup)(void* object);
};

// The type records, by class name. Registering a name again replaces its
// record; records must outlive every load that uses them.
class hkBuiltinTypeRegistry {
 public:
  static void registerType(const hkTypeInfo* info);
  static const hkTypeInfo* findType(const char* typeName);
};

// A checked object of a packfile being loaded, as a type record's finish
// function reads it. Offsets are the class layout's; reading a member the
// class does not have is a programming error.
class hkPackfileObject {
 public:
  const char* getClassName() const;
  hkUint8 getUint8(hkUint32 offset) const;
  hkUint32 getUint32(hkUint32 offset) const;
  hkInt32 getInt32(hkUint32 offset) const { return static_cast<hkInt32>(getUint32(offset)); }
  hkReal getReal(hkUint32 offset) const;
  hkVector4 getVector4(hkUint32 offset) const;
  // The host object a pointer member names (null for a null pointer).
  void* getObject(hkUint32 offset) const;
  // Arrays: the element count, a 32-bit or 8-bit element, the host object a
  // pointer element names.
  int getArraySize(hkUint32 offset) const;
  hkUint32 getArrayUint32(hkUint32 offset, int i) const;
  hkUint8 getArrayUint8(hkUint32 offset, int i) const;
  hkVector4 getArrayVector4(hkUint32 offset, int i) const;
  void* getArrayObject(hkUint32 offset, int i) const;
  // For classes derived from hkPhysicsSystem: adds the system's bodies,
  // phantoms, name, user data and active flag; false when memory runs out.
  bool fillPhysicsSystem(hkPhysicsSystem& system) const;

 private:
  friend class physkit::PackfileLoader;
  hkPackfileObject(const void* reader, hkUint32 object) : m_reader(reader), m_object(object) {}
  const void* m_reader;
  hkUint32 m_object;  // index into the object table
};

// What a load made: it holds the host objects built from the file (one
// reference each, or ownership of the game's objects) and releases them when
// its last reference goes.
class hkPackfileData : public hkReferencedObject {
 public:
  ~hkPackfileData() override;

 private:
  friend class physkit::PackfileLoader;
  struct Entry {
    void* m_object;
    void (*m_cleanup)(void* object);
  };
  bool add(void* object, void (*cleanup)(void*));
  Entry* m_entries = nullptr;
  int m_numEntries = 0;
  int m_capacity = 0;
};

class hkBinaryPackfileReader {
 public:
  hkBinaryPackfileReader() = default;
  hkBinaryPackfileReader(const hkBinaryPackfileReader&) = delete;
  hkBinaryPackfileReader& operator=(const hkBinaryPackfileReader&) = delete;
  // Drops the reader's reference of the data.
  ~hkBinaryPackfileReader();

  // Checks the `size` bytes at `data` and builds their objects. On failure
  // nothing is kept and getError names the first fault. The bytes are not
  // used after the call returns.
  hkResult loadEntireFileInplace(const void* data, hkUint32 size);
  // The root object when its class is `className` or derives from it, else null.
  void* getContents(const char* className) const;
  const char* getContentsClassName() const;
  // The objects of the last successful load (null before one).
  hkPackfileData* getAllocatedData() const { return m_data; }
  const char* getError() const { return m_error; }

 private:
  hkPackfileData* m_data = nullptr;
  void* m_root = nullptr;
  const char* m_rootClass = nullptr;
  char m_error[160] = {};
};
