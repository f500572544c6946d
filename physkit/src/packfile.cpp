/*
 * Turns a packfile, a big-endian image of physics objects, into live kit objects. Loading has two
 * passes over the same bytes: Check tests the tables and class layouts and walks the objects from
 * the root, then Build makes them in the order of that walk, children first. Build reads without
 * bounds tests, so what it relies on must be established by Check. Classes with a registered type
 * record are made by that record, which reads through hkPackfileObject. The finished objects
 * belong to an hkPackfileData, which the reader holds until its next load or its end.
 */
#include "physkit/packfile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "physkit/packfile_layout.h"
#include "world_impl.h"

namespace P = physkit::packfile;

namespace {

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 00
// 00 01 02 gives 258.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The bits are copied, not converted: 3F 80 00 00 gives 1.0. memcpy avoids reading an integer
// through a float pointer.
float BeReal(const std::uint8_t* p) {
  const std::uint32_t bits = Be32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Null comes back both for an empty name and for a failed allocation. Callers tell the two apart
// by testing the name again. The copy is freed with hkSystemFree.
char* CopyName(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  const std::size_t n = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(hkSystemMalloc(n, 16));
  if (copy != nullptr) std::memcpy(copy, name, n);
  return copy;
}

// True for the class itself and for those above it. The guard stops after 16 classes, so a parent
// chain that loops in the class table still ends.
bool IsA(const P::Class* c, const char* name) {
  for (int guard = 0; c != nullptr && guard < 16; ++guard) {
    if (std::strcmp(c->name, name) == 0) return true;
    c = P::FindClass(c->parent);
  }
  return false;
}

// Type records of the game's classes; a few are ever registered.
constexpr int kMaxTypes = 32;
// Only the pointers are kept and nothing here frees them, so a record must stay alive for as long
// as loads can look it up.
const hkTypeInfo* g_types[kMaxTypes];
int g_numTypes = 0;

// The cleanup of objects the loader makes itself. It gives up one reference, so an object that
// someone else still holds survives the loaded data.
void ReleaseReferenced(void* object) { static_cast<hkReferencedObject*>(object)->removeReference(); }

// Nesting of objects (a transform of a list of transforms ...) beyond this
// is refused, so checking and building stay within a small stack.
constexpr int kMaxDepth = 64;

}  // namespace

// ---------------------------------------------------------------------------
// hkPhysicsSystem

namespace {
// Gives back what addRigidBody and addPhantom took for each entry: a reference and the copied
// name. The array itself goes last, since the entries are read from it.
template <typename T>
void ReleaseNamed(T* items, int count) {
  for (int i = 0; i < count; ++i) {
    items[i].m_object->removeReference();
    if (items[i].m_name != nullptr) hkSystemFree(items[i].m_name);
  }
  if (items != nullptr) hkSystemFree(items);
}
}  // namespace

hkPhysicsSystem::~hkPhysicsSystem() {
  ReleaseNamed(m_rigidBodies, m_numRigidBodies);
  ReleaseNamed(m_phantoms, m_numPhantoms);
  if (m_name != nullptr) hkSystemFree(m_name);
}

// Everything that can fail comes before the reference is taken and the count raised. A false
// return therefore leaves the list as it was, apart from spare capacity, and the caller's body
// untouched.
bool hkPhysicsSystem::addRigidBody(hkRigidBody* body, const char* name) {
  if (body == nullptr || !physkit::GrowKitArray(m_rigidBodies, m_numRigidBodies, m_rigidBodyCapacity)) return false;
  char* copy = CopyName(name);
  // A null copy is an error only if there was a name to copy.
  if (name != nullptr && name[0] != '\0' && copy == nullptr) return false;
  body->addReference();
  m_rigidBodies[m_numRigidBodies++] = Named<hkRigidBody>{body, copy};
  return true;
}

// Keeps the same order as addRigidBody, so a failure adds no entry and takes no reference.
bool hkPhysicsSystem::addPhantom(hkPhantom* phantom, const char* name) {
  if (phantom == nullptr || !physkit::GrowKitArray(m_phantoms, m_numPhantoms, m_phantomCapacity)) return false;
  char* copy = CopyName(name);
  if (name != nullptr && name[0] != '\0' && copy == nullptr) return false;
  phantom->addReference();
  m_phantoms[m_numPhantoms++] = Named<hkPhantom>{phantom, copy};
  return true;
}

// i must be below the number of bodies; it is not tested. A body without a name gives an empty
// string, not null.
const char* hkPhysicsSystem::getRigidBodyName(int i) const {
  const char* n = m_rigidBodies[i].m_name;
  return n != nullptr ? n : "";
}

const char* hkPhysicsSystem::getPhantomName(int i) const {
  const char* n = m_phantoms[i].m_name;
  return n != nullptr ? n : "";
}

// The copy is made before the old name is freed. A failed allocation thus keeps the old name, and
// passing in the current name works. A null or empty name clears it.
bool hkPhysicsSystem::setName(const char* name) {
  char* copy = CopyName(name);
  if (name != nullptr && name[0] != '\0' && copy == nullptr) return false;
  if (m_name != nullptr) hkSystemFree(m_name);
  m_name = copy;
  return true;
}

// ---------------------------------------------------------------------------
// Type records and loaded data

void hkBuiltinTypeRegistry::registerType(const hkTypeInfo* info) {
  // Names are compared by their text, and a later record of the same name replaces the earlier one
  // in its place. Once the table holds 32 names, a further new name is ignored.
  if (info == nullptr) return;
  for (int i = 0; i < g_numTypes; ++i) {
    if (std::strcmp(g_types[i]->m_typeName, info->m_typeName) == 0) {
      g_types[i] = info;
      return;
    }
  }
  if (g_numTypes < kMaxTypes) g_types[g_numTypes++] = info;
}

// Null means that no record exists. CheckObject may refuse the class for that, and Make falls back
// to its own code.
const hkTypeInfo* hkBuiltinTypeRegistry::findType(const char* typeName) {
  for (int i = 0; i < g_numTypes; ++i) {
    if (std::strcmp(g_types[i]->m_typeName, typeName) == 0) return g_types[i];
  }
  return nullptr;
}

hkPackfileData::~hkPackfileData() {
  // Parents were made after their children: release them first.
  for (int i = m_numEntries - 1; i >= 0; --i) m_entries[i].m_cleanup(m_entries[i].m_object);
  if (m_entries != nullptr) hkSystemFree(m_entries);
}

// Takes the object over only when it returns true; after false the caller still has to clean it
// up.
bool hkPackfileData::add(void* object, void (*cleanup)(void*)) {
  if (!physkit::GrowKitArray(m_entries, m_numEntries, m_capacity)) return false;
  m_entries[m_numEntries++] = Entry{object, cleanup};
  return true;
}

// ---------------------------------------------------------------------------
// The loader

namespace physkit {

// Works on the file's bytes in place, so they must outlive the loader. Check must succeed before
// Build is called, and Root is meaningful only after Build. Past the header and its tables,
// offsets count from the start of the data section, and kNone stands for a null pointer.
class PackfileLoader {
 public:
  PackfileLoader(const std::uint8_t* file, std::uint32_t size, char* error, std::size_t errorSize)
      : m_file(file), m_size(size), m_error(error), m_errorSize(errorSize) {}

  bool Check();
  bool Build(hkPackfileData& data);
  void* Root() const { return m_built[static_cast<int>(m_root)]; }
  const char* RootClass() const { return m_objectClass[static_cast<int>(m_root)]->name; }

  // Reads of checked objects (hkPackfileObject).
  std::uint32_t ObjectOffset(std::uint32_t object) const { return Be32(m_objects + 8 * object); }
  const P::Class* ObjectClass(std::uint32_t object) const { return m_objectClass[static_cast<int>(object)]; }
  const std::uint8_t* Data(std::uint32_t offset) const { return m_data + offset; }
  // The target of the pointer field at a data offset, or kNone.
  std::uint32_t Target(std::uint32_t field) const;
  // The object starting at a data offset, or kNone.
  std::uint32_t ObjectAt(std::uint32_t offset) const;
  // The built object that a pointer field refers to, or null for a null pointer. It relies on
  // CheckPointer having found an object at the target, and on the build order having made that
  // object already.
  void* HostAt(std::uint32_t field) const {
    const std::uint32_t target = Target(field);
    if (target == P::kNone) return nullptr;
    return m_built[static_cast<int>(ObjectAt(target))];
  }
  // The result points into the file's bytes, so it must be copied to be kept. CheckMembers has
  // made sure that it ends inside the data.
  const char* StringAt(std::uint32_t field) const {
    const std::uint32_t target = Target(field);
    return target == P::kNone ? nullptr : reinterpret_cast<const char*>(m_data + target);
  }
  // Only the count is stored in the array header. Where the elements are comes from Target on the
  // same field.
  std::uint32_t ArraySize(std::uint32_t field) const { return Be32(m_data + field + P::kArraySizeOffset); }
  bool FillSystem(std::uint32_t object, hkPhysicsSystem& system) const;

 private:
  // The hidden this counts as argument 1 for the attribute, so the format is 2 and its values
  // start at 3.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Range(std::uint32_t offset, std::uint64_t bytes, const char* what);
  const char* Name(std::uint32_t offset) const;
  bool CheckClasses();
  bool CheckClassRecord(std::uint32_t index, const P::Class& known);
  bool CheckObjects();
  bool CheckRelocations();
  bool CheckObject(std::uint32_t object, int depth);
  bool CheckMembers(std::uint32_t base, const P::Class& c, const char* owner, int depth);
  bool CheckPointer(std::uint32_t field, const char* className, const char* what, int depth, std::uint32_t* out);
  bool CheckArray(std::uint32_t field, const P::Member& m, const char* owner, int depth);
  bool CheckFinite(std::uint32_t at, std::uint32_t count, const char* owner, const char* member);
  bool CheckSemantics(std::uint32_t object);
  bool ElementsPresent(std::uint32_t field, const char* owner, const char* what);
  void* Make(std::uint32_t object, void (*&cleanup)(void*));
  hkShape* MakeShape(std::uint32_t base, const P::Class& c);
  hkRigidBody* MakeBody(std::uint32_t base);
  hkPhantom* MakePhantom(std::uint32_t base, const P::Class& c);
  void AddProperties(hkWorldObject& object, std::uint32_t field) const;

  const std::uint8_t* m_file;
  std::uint32_t m_size;
  char* m_error;
  std::size_t m_errorSize;

  std::uint32_t m_numClasses = 0, m_numMembers = 0, m_numObjects = 0, m_numRelocations = 0;
  const std::uint8_t* m_classes = nullptr;
  const std::uint8_t* m_members = nullptr;
  const std::uint8_t* m_names = nullptr;
  std::uint32_t m_namesSize = 0;
  const std::uint8_t* m_objects = nullptr;
  const std::uint8_t* m_relocations = nullptr;
  const std::uint8_t* m_data = nullptr;
  std::uint32_t m_dataSize = 0;
  std::uint32_t m_root = 0;

  btAlignedObjectArray<const P::Class*> m_fileClass;  // per class record: the known class, or null
  btAlignedObjectArray<const P::Class*> m_objectClass;
  btAlignedObjectArray<std::uint8_t> m_state;  // 0 unchecked, 1 being checked, 2 checked
  btAlignedObjectArray<std::uint32_t> m_order;  // checked objects, children before parents
  // Indexed by object number; an entry is null until Build has made that object.
  btAlignedObjectArray<void*> m_built;
};

bool PackfileLoader::Fail(const char* format, ...) {
  // Only the first message is kept, so the innermost reason survives when callers up the chain
  // fail as well. The return value lets a check end with a plain return Fail(...).
  if (m_error[0] == '\0') {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(m_error, m_errorSize, format, args);
    va_end(args);
  }
  return false;
}

// The sum is taken in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus 32 bytes would wrap to 16 and
// pass.
bool PackfileLoader::Range(std::uint32_t offset, std::uint64_t bytes, const char* what) {
  if (std::uint64_t{offset} + bytes > m_size) return Fail("%s (%llu bytes at %u) lies outside the %u bytes", what,
                                                          static_cast<unsigned long long>(bytes), offset, m_size);
  if (offset % 4 != 0) return Fail("%s at %u is not 4-byte aligned", what, offset);
  return true;
}

// Gives a string only if both its start and its terminator lie inside the names, so the result can
// go to strcmp; otherwise null.
const char* PackfileLoader::Name(std::uint32_t offset) const {
  if (offset >= m_namesSize) return nullptr;
  const void* end = std::memchr(m_names + offset, 0, m_namesSize - offset);
  return end != nullptr ? reinterpret_cast<const char*>(m_names + offset) : nullptr;
}

// A binary search on the field offsets, which works because CheckRelocations insists on rising
// order. Pointers are known by their relocations alone: the bytes stored in the field are not
// read, and a field without a relocation is null.
std::uint32_t PackfileLoader::Target(std::uint32_t field) const {
  std::uint32_t lo = 0, hi = m_numRelocations;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::uint32_t at = Be32(m_relocations + 8 * mid);
    if (at == field) return Be32(m_relocations + 8 * mid + 4);
    if (at < field) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return P::kNone;
}

// A binary search like Target's, relying on the order CheckObjects demands. Only an exact start
// matches; an offset into the middle of an object gives kNone.
std::uint32_t PackfileLoader::ObjectAt(std::uint32_t offset) const {
  std::uint32_t lo = 0, hi = m_numObjects;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::uint32_t at = ObjectOffset(mid);
    if (at == offset) return mid;
    if (at < offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return P::kNone;
}

bool PackfileLoader::Check() {
  // Comes first because the reads below take header fields without further tests.
  if (m_size < P::header::kSize) return Fail("%u bytes are too few for a packfile header", m_size);
  if (Be32(m_file + P::header::kMagic0) != P::kMagic0 || Be32(m_file + P::header::kMagic1) != P::kMagic1)
    return Fail("wrong magic 0x%08X 0x%08X", Be32(m_file), Be32(m_file + 4));
  if (Be32(m_file + P::header::kVersion) != P::kVersion)
    return Fail("packfile version %u (this reader knows %u)", Be32(m_file + P::header::kVersion), P::kVersion);
  auto field = [this](std::uint32_t at) { return Be32(m_file + at); };
  m_numClasses = field(P::header::kNumClasses);
  m_numMembers = field(P::header::kNumMembers);
  m_numObjects = field(P::header::kNumObjects);
  m_numRelocations = field(P::header::kNumRelocations);
  m_namesSize = field(P::header::kNamesSize);
  m_dataSize = field(P::header::kDataSize);
  m_root = field(P::header::kRootObject);
  // Counts are widened before they are multiplied, so that a large one cannot wrap into a small
  // range. The names may start at any byte while Range demands alignment, so their start is
  // rounded down and the length grown to match: 20 bytes at 103 are tested as 23 bytes at 100.
  if (!Range(field(P::header::kClasses), std::uint64_t{m_numClasses} * P::kClassRecordSize, "the class records") ||
      !Range(field(P::header::kMembers), std::uint64_t{m_numMembers} * P::kMemberRecordSize, "the member records") ||
      !Range(field(P::header::kNames) & ~3u, m_namesSize + (field(P::header::kNames) & 3u), "the names") ||
      !Range(field(P::header::kObjects), std::uint64_t{m_numObjects} * P::kObjectEntrySize, "the object table") ||
      !Range(field(P::header::kRelocations), std::uint64_t{m_numRelocations} * P::kRelocationSize,
             "the relocations") ||
      !Range(field(P::header::kData), m_dataSize, "the data"))
    return false;
  // Object offsets are checked as multiples of 16 within the data, so the section's own start must
  // be one too for them to be aligned in the file.
  if (field(P::header::kData) % P::kObjectAlignment != 0) return Fail("the data section is not 16-byte aligned");
  m_classes = m_file + field(P::header::kClasses);
  m_members = m_file + field(P::header::kMembers);
  m_names = m_file + field(P::header::kNames);
  m_objects = m_file + field(P::header::kObjects);
  m_relocations = m_file + field(P::header::kRelocations);
  m_data = m_file + field(P::header::kData);
  // Also refuses a file without objects, as any root index is then too large.
  if (m_root >= m_numObjects) return Fail("root object %u of %u objects", m_root, m_numObjects);
  // The order matters. CheckObjects looks up the known classes that CheckClasses stores, and the
  // walk below needs both sorted tables for its binary searches.
  if (!CheckClasses() || !CheckRelocations() || !CheckObjects()) return false;
  m_state.resize(static_cast<int>(m_numObjects), 0);
  // Only what the root reaches is walked, and so only that is built. An object nothing refers to
  // has passed the table checks and is then left alone.
  if (!CheckObject(m_root, 0)) return false;
  if (!IsA(ObjectClass(m_root), P::kPhysicsSystem))
    return Fail("the root object is a %s, not a physics system", ObjectClass(m_root)->name);
  return true;
}

// Ties each class record to the class of that name known here. An unknown class is no error in
// itself: its entry stays null, and CheckObjects refuses the file only if an object uses it.
bool PackfileLoader::CheckClasses() {
  m_fileClass.resize(static_cast<int>(m_numClasses), nullptr);
  for (std::uint32_t i = 0; i < m_numClasses; ++i) {
    const std::uint8_t* r = m_classes + i * P::kClassRecordSize;
    const char* name = Name(Be32(r));
    if (name == nullptr) return Fail("class record %u has no name inside the names", i);
    const std::uint32_t parent = Be32(r + 4);
    if (parent != P::kNone && parent >= m_numClasses) return Fail("class %s: parent %u of %u classes", name, parent, m_numClasses);
    // A class record is read as five words: name offset, parent index, object size, first member
    // and number of members.
    const std::uint32_t first = Be32(r + 12), count = Be32(r + 16);
    if (std::uint64_t{first} + count > m_numMembers)
      return Fail("class %s: members %u+%u of %u member records", name, first, count, m_numMembers);
    const P::Class* known = P::FindClass(name);
    if (known == nullptr) continue;  // not read: its objects are refused below
    // Two records for one known class would leave it unclear which describes the objects, so the
    // second is refused.
    for (std::uint32_t j = 0; j < i; ++j) {
      if (m_fileClass[static_cast<int>(j)] == known) return Fail("class %s is recorded twice", name);
    }
    if (!CheckClassRecord(i, *known)) return false;
    m_fileClass[static_cast<int>(i)] = known;
  }
  return true;
}

// The build code reads members at fixed offsets, so the file's description of a class must agree
// with the built-in one in size, parent and each member. Members must also come in the same order.
bool PackfileLoader::CheckClassRecord(std::uint32_t index, const P::Class& known) {
  const std::uint8_t* r = m_classes + index * P::kClassRecordSize;
  const std::uint32_t size = Be32(r + 8);
  if (size != known.size) return Fail("class %s: object size %u, expected %u", known.name, size, known.size);
  const std::uint32_t parent = Be32(r + 4);
  const char* parentName = parent == P::kNone ? nullptr : Name(Be32(m_classes + parent * P::kClassRecordSize));
  if ((parentName == nullptr) != (known.parent == nullptr) ||
      (parentName != nullptr && std::strcmp(parentName, known.parent) != 0))
    return Fail("class %s: parent %s, expected %s", known.name, parentName ? parentName : "none",
                known.parent ? known.parent : "none");
  const std::uint32_t first = Be32(r + 12), count = Be32(r + 16);
  if (count != known.numMembers) return Fail("class %s: %u members, expected %u", known.name, count, known.numMembers);
  for (std::uint32_t m = 0; m < count; ++m) {
    const std::uint8_t* mr = m_members + (first + m) * P::kMemberRecordSize;
    const P::Member& k = known.members[m];
    const char* name = Name(Be32(mr));
    const std::uint32_t type = Be32(mr + 4);
    const std::uint32_t memberClass = Be32(mr + 16);
    // An index outside the class records becomes "?", which is meant to match no class name, so
    // the comparison below refuses it without reading a record.
    const char* className =
        memberClass == P::kNone ? nullptr
        : memberClass < m_numClasses ? Name(Be32(m_classes + memberClass * P::kClassRecordSize))
                                      : "?";
    // Equal means that both have no class or both name the same one; the null tests come before
    // strcmp.
    const bool sameClass = (className == nullptr) == (k.className == nullptr) &&
                           (className == nullptr || std::strcmp(className, k.className) == 0);
    // The type word holds the type in its upper 16 bits and the element type in the lower 16, so
    // type 3 with element type 5 would be stored as 0x00030005.
    if (name == nullptr || std::strcmp(name, k.name) != 0 ||
        type != ((static_cast<std::uint32_t>(k.type) << 16) | k.elementType) || Be32(mr + 8) != k.offset ||
        Be32(mr + 12) != k.count || !sameClass)
      return Fail("class %s: member %u is not %s as this reader lays it out", known.name, m, k.name);
  }
  return true;
}

// Strictly rising fields are what Target's search needs, and they also give each field one target.
// A target has only to lie inside the data here; whether it suits the field is tested once the
// member's type is known.
bool PackfileLoader::CheckRelocations() {
  for (std::uint32_t i = 0; i < m_numRelocations; ++i) {
    const std::uint32_t at = Be32(m_relocations + 8 * i), target = Be32(m_relocations + 8 * i + 4);
    if (i > 0 && at <= Be32(m_relocations + 8 * (i - 1)))
      return Fail("relocation %u (field %u) is out of order or repeated", i, at);
    if (at % 4 != 0 || std::uint64_t{at} + 4 > m_dataSize)
      return Fail("relocation %u: field %u outside the %u data bytes", i, at, m_dataSize);
    if (target >= m_dataSize) return Fail("relocation %u: target %u outside the %u data bytes", i, target, m_dataSize);
  }
  return true;
}

// Checks the object table and notes the class of each object. Strictly rising offsets are what
// ObjectAt's search needs. The whole object must lie inside the data, so later reads of its own
// members need no test.
bool PackfileLoader::CheckObjects() {
  m_objectClass.resize(static_cast<int>(m_numObjects), nullptr);
  for (std::uint32_t i = 0; i < m_numObjects; ++i) {
    const std::uint32_t at = ObjectOffset(i), cls = Be32(m_objects + 8 * i + 4);
    if (i > 0 && at <= ObjectOffset(i - 1)) return Fail("object %u (at %u) is out of order or repeated", i, at);
    if (at % P::kObjectAlignment != 0) return Fail("object %u at %u is not 16-byte aligned", i, at);
    if (cls >= m_numClasses) return Fail("object %u: class %u of %u classes", i, cls, m_numClasses);
    const P::Class* c = m_fileClass[static_cast<int>(cls)];
    if (c == nullptr) {
      // The name cannot be null here, as CheckClasses has already refused records without one.
      const char* name = Name(Be32(m_classes + cls * P::kClassRecordSize));
      return Fail("object %u is of class %s, which this reader does not know", i, name);
    }
    if (std::uint64_t{at} + c->size > m_dataSize)
      return Fail("object %u (%s, %u bytes at %u) outside the %u data bytes", i, c->name, c->size, at, m_dataSize);
    m_objectClass[static_cast<int>(i)] = c;
  }
  return true;
}

// Walks depth first through the pointers and marks the progress in m_state. Meeting state 1 means
// the object is still being walked further up, which is a cycle; state 2 is a shared object,
// accepted without a second walk.
bool PackfileLoader::CheckObject(std::uint32_t object, int depth) {
  std::uint8_t& state = m_state[static_cast<int>(object)];
  if (state == 2) return true;
  if (state == 1) return Fail("object %u refers back to itself", object);
  // The root has depth 0, so a chain of 65 objects passes and one of 66 is refused.
  if (depth > kMaxDepth) return Fail("objects nest deeper than %d", kMaxDepth);
  state = 1;
  const P::Class* c = ObjectClass(object);
  // The physics system is compared by its exact name, so a class derived from it needs a type
  // record. The storage mesh needs one as well although it is a shape, because MakeShape has no
  // branch for it. Asking now reports a missing record before anything is built.
  const bool madeByKit = IsA(c, P::kShape) || IsA(c, P::kRigidBody) || IsA(c, P::kPhantom) ||
                         std::strcmp(c->name, P::kPhysicsSystem) == 0;
  if (!madeByKit || std::strcmp(c->name, P::kStorageMeshShape) == 0) {
    if (hkBuiltinTypeRegistry::findType(c->name) == nullptr) return Fail("no type record for class %s", c->name);
  }
  // The members of each parent class are checked too. Their offsets count from the same object
  // start.
  for (const P::Class* k = c; k != nullptr; k = P::FindClass(k->parent)) {
    if (!CheckMembers(ObjectOffset(object), *k, c->name, depth)) return false;
  }
  // Must follow the member checks: it reads through arrays and compares floats that they have
  // tested.
  if (!CheckSemantics(object)) return false;
  m_state[static_cast<int>(object)] = 2;
  // Added only after everything it points to, so m_order lists children first. For a system with
  // one body and one shape the order is shape, body, system.
  m_order.push_back(object);
  return true;
}

// A NaN would slip through later tests such as radius < 0, since comparisons with it are false. It
// is stopped here, along with the infinities.
bool PackfileLoader::CheckFinite(std::uint32_t at, std::uint32_t count, const char* owner, const char* member) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(BeReal(m_data + at + 4 * i))) return Fail("%s: %s is not a finite number", owner, member);
  }
  return true;
}

// Checks one class's share of an object, or one struct inside an array. owner is the class of the
// whole object and serves only the messages, because c may be a parent or the struct's class.
bool PackfileLoader::CheckMembers(std::uint32_t base, const P::Class& c, const char* owner, int depth) {
  for (std::uint32_t i = 0; i < c.numMembers; ++i) {
    const P::Member& m = c.members[i];
    const std::uint32_t at = base + m.offset;
    switch (m.type) {
      case P::TYPE_REAL:
        if (!CheckFinite(at, m.count, owner, m.name)) return false;
        break;
      case P::TYPE_VECTOR4:
        // A vector is four floats in a row, so a member with count 3 has 12 of them to test.
        if (!CheckFinite(at, 4 * m.count, owner, m.name)) return false;
        break;
      case P::TYPE_POINTER:
        if (!CheckPointer(at, m.className, m.name, depth, nullptr)) return false;
        break;
      case P::TYPE_CSTRING: {
        const std::uint32_t target = Target(at);
        // A null string is allowed. The length left cannot be zero, as CheckRelocations keeps
        // targets below the data size.
        if (target != P::kNone && std::memchr(m_data + target, 0, m_dataSize - target) == nullptr)
          return Fail("%s: %s runs past the data", owner, m.name);
        break;
      }
      case P::TYPE_ARRAY:
        if (!CheckArray(at, m, owner, depth)) return false;
        break;
      // Other types accept any bits at this point; CheckSemantics looks at values such as the
      // motion type.
      default:
        break;
    }
  }
  return true;
}

// A null pointer passes, because some fields may be empty; those that may not are caught in
// CheckSemantics. Anything else must hit the exact start of an object of the wanted class or of
// one derived from it.
bool PackfileLoader::CheckPointer(std::uint32_t field, const char* className, const char* what, int depth,
                                  std::uint32_t* out) {
  if (out != nullptr) *out = P::kNone;
  const std::uint32_t target = Target(field);
  if (target == P::kNone) return true;
  const std::uint32_t object = ObjectAt(target);
  if (object == P::kNone) return Fail("%s points at %u, where no object starts", what, target);
  // A member without a class is one the reader has no use for. It may be null, but a real target
  // is refused instead of being dropped silently.
  if (className == nullptr) return Fail("%s points at a %s, which this reader does not keep", what, ObjectClass(object)->name);
  if (!IsA(ObjectClass(object), className))
    return Fail("%s points at a %s, not a %s", what, ObjectClass(object)->name, className);
  if (out != nullptr) *out = object;
  // The only step that goes one level deeper, so depth counts the pointers followed from the root.
  return CheckObject(object, depth + 1);
}

bool PackfileLoader::CheckArray(std::uint32_t field, const P::Member& m, const char* owner, int depth) {
  const std::uint32_t n = ArraySize(field);
  // With no elements the pointer does not matter, so code that reads arrays must look at the size
  // before it uses the target.
  if (n == 0) return true;
  const std::uint32_t target = Target(field);
  if (target == P::kNone) return Fail("%s: %s holds %u elements but no pointer to them", owner, m.name, n);
  const P::Class* element = m.elementType == P::TYPE_STRUCT ? P::FindClass(m.className) : nullptr;
  const std::uint32_t size = element != nullptr ? element->size : P::ValueSize(m.elementType);
  // The product is taken in 64 bits: 0x10000000 elements of 16 bytes would come to 0 in 32 bits
  // and pass.
  if (std::uint64_t{target} + std::uint64_t{n} * size > m_dataSize)
    return Fail("%s: %s (%u elements at %u) runs past the %u data bytes", owner, m.name, n, target, m_dataSize);
  // Byte elements may start anywhere. Larger ones must be aligned, not least because relocations
  // exist only for fields at multiples of 4.
  if (size >= 4 && target % 4 != 0) return Fail("%s: %s at %u is not 4-byte aligned", owner, m.name, target);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = target + i * size;
    switch (m.elementType) {
      case P::TYPE_POINTER:
        if (!CheckPointer(at, m.className, m.name, depth, nullptr)) return false;
        break;
      case P::TYPE_REAL:
        if (!CheckFinite(at, 1, owner, m.name)) return false;
        break;
      case P::TYPE_VECTOR4:
        if (!CheckFinite(at, 4, owner, m.name)) return false;
        break;
      case P::TYPE_STRUCT:
        // A struct is part of its owner and not an object of its own, so it is checked in place at
        // the same depth.
        if (!CheckMembers(at, *element, owner, depth)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// CheckPointer lets null elements through. This is for the lists where each entry is used without
// a null test when the system is filled.
bool PackfileLoader::ElementsPresent(std::uint32_t field, const char* owner, const char* what) {
  const std::uint32_t n = ArraySize(field);
  if (n == 0) return true;
  const std::uint32_t target = Target(field);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (Target(target + 4 * i) == P::kNone) return Fail("%s: %s %u is null", owner, what, i);
  }
  return true;
}

// Tests the values and required pointers that the build code takes for granted. Plain comparisons
// are enough for the floats, since members that are not finite have been refused already.
bool PackfileLoader::CheckSemantics(std::uint32_t object) {
  const P::Class* c = ObjectClass(object);
  const std::uint32_t base = ObjectOffset(object);
  const char* name = c->name;
  auto real = [this, base](std::uint32_t offset) { return BeReal(m_data + base + offset); };
  if (std::strcmp(name, P::kSphereShape) == 0 || std::strcmp(name, P::kBoxShape) == 0 ||
      std::strcmp(name, P::kCapsuleShape) == 0 || std::strcmp(name, P::kConvexVerticesShape) == 0 ||
      IsA(c, P::kSimpleMeshShape)) {
    // Every one of these keeps its radius at the same offset.
    static_assert(P::sphere::kRadius == P::box::kRadius && P::box::kRadius == P::capsule::kRadius &&
                  P::capsule::kRadius == P::convex::kRadius && P::convex::kRadius == P::mesh::kRadius);
    // Reading at the sphere's offset is right for all of these shapes because of the assertion
    // above. Zero is allowed.
    if (real(P::sphere::kRadius) < 0.0f) return Fail("%s: negative radius", name);
  }
  if (std::strcmp(name, P::kBoxShape) == 0) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      if (real(P::box::kHalfExtents + 4 * k) < 0.0f) return Fail("%s: negative half extent", name);
    }
  } else if (std::strcmp(name, P::kConvexVerticesShape) == 0) {
    // MakeShape takes the address of the first vertex, so there must be one.
    if (ArraySize(base + P::convex::kVertices) == 0) return Fail("%s: no vertices", name);
  } else if (std::strcmp(name, P::kTransformShape) == 0) {
    if (Target(base + P::transform_shape::kChildShape) == P::kNone) return Fail("%s: no child shape", name);
    const hkVector4 q(real(P::transform_shape::kRotation), real(P::transform_shape::kRotation + 4),
                      real(P::transform_shape::kRotation + 8), real(P::transform_shape::kRotation + 12));
    // The squared length is compared, so a length of up to about 1e-6 is refused. Without this
    // test normalize() would turn such a rotation into the identity and hide the error. The
    // negated form also refuses a NaN.
    if (!(q.dot3(q) + q.m_w * q.m_w > 1e-12f)) return Fail("%s: rotation of zero length", name);
  } else if (std::strcmp(name, P::kListShape) == 0) {
    const std::uint32_t field = base + P::list_shape::kChildInfo;
    const std::uint32_t n = ArraySize(field);
    if (n == 0) return Fail("%s: no children", name);
    const std::uint32_t target = Target(field);
    for (std::uint32_t i = 0; i < n; ++i) {
      // The child pointer sits inside a struct, so the field's offset is built from the element's
      // start and the member's offset.
      if (Target(target + i * P::list_child::kSize + P::list_child::kShape) == P::kNone)
        return Fail("%s: child %u has no shape", name, i);
    }
  } else if (std::strcmp(name, P::kMoppBvTreeShape) == 0) {
    if (Target(base + P::mopp::kChildShape) == P::kNone) return Fail("%s: no mesh", name);
  } else if (std::strcmp(name, P::kRigidBody) == 0) {
    if (Target(base + P::rigid_body::kShape) == P::kNone) return Fail("%s: no shape", name);
    const std::uint32_t motion = Be32(m_data + base + P::rigid_body::kMotionType);
    // Values 1 to 8 pass, so the cast to the motion type in MakeBody gets no other.
    if (motion == 0 || motion >= 9) return Fail("%s: motion type %u", name, motion);
    // A mass of zero is allowed, and MakeBody then leaves the inertia as stored.
    if (real(P::rigid_body::kMass) < 0.0f) return Fail("%s: negative mass", name);
    const std::uint32_t q = P::rigid_body::kRotation;
    const float len2 = real(q) * real(q) + real(q + 4) * real(q + 4) + real(q + 8) * real(q + 8) + real(q + 12) * real(q + 12);
    if (!(len2 > 1e-12f)) return Fail("%s: rotation of zero length", name);
  } else if (IsA(c, P::kShapePhantom)) {
    if (Target(base + P::shape_phantom::kShape) == P::kNone) return Fail("%s: no shape", name);
    const std::uint32_t q = P::shape_phantom::kRotation;
    const float len2 = real(q) * real(q) + real(q + 4) * real(q + 4) + real(q + 8) * real(q + 8) + real(q + 12) * real(q + 12);
    if (!(len2 > 1e-12f)) return Fail("%s: rotation of zero length", name);
  } else if (std::strcmp(name, P::kAabbPhantom) == 0) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      // Equal bounds pass, so a box may be flat along an axis.
      if (real(P::aabb_phantom::kMin + 4 * k) > real(P::aabb_phantom::kMax + 4 * k))
        return Fail("%s: minimum above maximum", name);
    }
  }
  // Stands outside the chain of exact names because it also holds for classes derived from the
  // simple mesh.
  if (IsA(c, P::kSimpleMeshShape)) {
    const std::uint32_t vertices = ArraySize(base + P::mesh::kVertices);
    const std::uint32_t triangles = ArraySize(base + P::mesh::kTriangles);
    if (triangles == 0) return Fail("%s: no triangles", name);
    const std::uint32_t at = Target(base + P::mesh::kTriangles);
    // The corners are read as one flat list of words, three per triangle, so word 7 belongs to
    // triangle 2. A mesh without vertices fails at its first corner.
    for (std::uint32_t i = 0; i < 3 * triangles; ++i) {
      const std::uint32_t v = Be32(m_data + at + 4 * i);
      if (v >= vertices) return Fail("%s: triangle %u names vertex %u of %u", name, i / 3, v, vertices);
    }
    // Fewer indices than triangles are accepted; MakeShape gives the remaining triangles index 0.
    if (ArraySize(base + P::mesh::kMaterialIndices) > triangles)
      return Fail("%s: %u material indices for %u triangles", name, ArraySize(base + P::mesh::kMaterialIndices), triangles);
    if (std::strcmp(name, P::kStorageMeshShape) == 0 && ArraySize(base + P::storage_mesh::kMaterialPointers) > triangles)
      return Fail("%s: %u material pointers for %u triangles", name, ArraySize(base + P::storage_mesh::kMaterialPointers),
                  triangles);
  }
  if (IsA(c, P::kPhysicsSystem)) {
    if (!ElementsPresent(base + P::physics_system::kRigidBodies, name, "rigid body") ||
        !ElementsPresent(base + P::physics_system::kPhantoms, name, "phantom"))
      return false;
    // Such a system is refused outright, so that nothing loads with parts of it missing.
    if (ArraySize(base + P::physics_system::kConstraints) != 0 || ArraySize(base + P::physics_system::kActions) != 0)
      return Fail("%s: constraints and actions are not kept by this reader", name);
  }
  if (std::strcmp(name, P::kKZPhysicsSystem) == 0) {
    const std::uint32_t bodies = ArraySize(base + P::physics_system::kRigidBodies);
    // These lists go with the rigid bodies. They may be shorter than the list of bodies but not
    // longer.
    if (ArraySize(base + P::kz_physics_system::kHashValues) > bodies)
      return Fail("%s: %u hash values for %u rigid bodies", name, ArraySize(base + P::kz_physics_system::kHashValues), bodies);
    if (ArraySize(base + P::kz_physics_system::kBoneBindings) > bodies)
      return Fail("%s: %u bone bindings for %u rigid bodies", name, ArraySize(base + P::kz_physics_system::kBoneBindings),
                  bodies);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Building

void PackfileLoader::AddProperties(hkWorldObject& object, std::uint32_t field) const {
  // An empty list may have no relocation, so its target is not looked up. Each stored 32-bit value
  // is widened to 64 bits with zeros above it.
  const std::uint32_t n = ArraySize(field);
  const std::uint32_t target = n != 0 ? Target(field) : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* p = m_data + target + i * P::property::kSize;
    object.addProperty(Be32(p + P::property::kKey), hkPropertyValue(hkUint64{Be32(p + P::property::kValue)}));
  }
}

// Chooses by the exact class name and copies the file's data into the new shape's constructor
// arguments. Child shapes come from HostAt, so they must have been built earlier. The caller
// receives the reference that the cleanup later gives up.
hkShape* PackfileLoader::MakeShape(std::uint32_t base, const P::Class& c) {
  const char* name = c.name;
  auto real = [this, base](std::uint32_t offset) { return BeReal(m_data + base + offset); };
  auto vec = [&real](std::uint32_t offset) {
    return hkVector4(real(offset), real(offset + 4), real(offset + 8), real(offset + 12));
  };
  hkShape* shape = nullptr;
  if (std::strcmp(name, P::kSphereShape) == 0) {
    shape = new (std::nothrow) hkSphereShape(real(P::sphere::kRadius));
  } else if (std::strcmp(name, P::kBoxShape) == 0) {
    shape = new (std::nothrow) hkBoxShape(vec(P::box::kHalfExtents), real(P::box::kRadius));
  } else if (std::strcmp(name, P::kCapsuleShape) == 0) {
    shape = new (std::nothrow) hkCapsuleShape(vec(P::capsule::kVertexA), vec(P::capsule::kVertexB), real(P::capsule::kRadius));
  } else if (std::strcmp(name, P::kConvexVerticesShape) == 0) {
    const std::uint32_t n = ArraySize(base + P::convex::kVertices);
    const std::uint32_t at = Target(base + P::convex::kVertices);
    btAlignedObjectArray<hkVector4> vertices;
    vertices.resize(static_cast<int>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* v = m_data + at + 16 * i;
      // The stored fourth number is ignored and w is set to 0.
      vertices[static_cast<int>(i)] = hkVector4(BeReal(v), BeReal(v + 4), BeReal(v + 8), 0.0f);
    }
    shape = new (std::nothrow) hkConvexVerticesShape(&vertices[0], static_cast<int>(n), real(P::convex::kRadius));
  } else if (std::strcmp(name, P::kTransformShape) == 0) {
    const hkVector4 q = vec(P::transform_shape::kRotation);
    hkQuaternion rotation(q.m_x, q.m_y, q.m_z, q.m_w);
    // The file may hold a rotation that is not quite of unit length. CheckSemantics has ruled out
    // one too short to scale.
    rotation.normalize();
    hkVector4 t = vec(P::transform_shape::kTranslation);
    t.m_w = 0.0f;
    shape = new (std::nothrow) hkTransformShape(static_cast<const hkShape*>(HostAt(base + P::transform_shape::kChildShape)),
                                                hkTransform(rotation, t));
  } else if (std::strcmp(name, P::kListShape) == 0) {
    const std::uint32_t n = ArraySize(base + P::list_shape::kChildInfo);
    const std::uint32_t at = Target(base + P::list_shape::kChildInfo);
    btAlignedObjectArray<const hkShape*> children;
    children.resize(static_cast<int>(n));
    for (std::uint32_t i = 0; i < n; ++i)
      children[static_cast<int>(i)] = static_cast<const hkShape*>(HostAt(at + i * P::list_child::kSize + P::list_child::kShape));
    auto* list = new (std::nothrow) hkListShape(&children[0], static_cast<int>(n));
    // A constructor cannot return an error, so a child count other than n is taken as its failure
    // and the unfinished list is released.
    if (list != nullptr && list->getNumChildShapes() != static_cast<int>(n)) {
      list->removeReference();
      list = nullptr;
    }
    // The filter values are not constructor arguments, so they are set one by one from the same
    // child records.
    for (std::uint32_t i = 0; list != nullptr && i < n; ++i)
      list->setCollisionFilterInfo(i, Be32(m_data + at + i * P::list_child::kSize + P::list_child::kCollisionFilterInfo));
    shape = list;
  } else if (std::strcmp(name, P::kSimpleMeshShape) == 0) {
    const std::uint32_t numVertices = ArraySize(base + P::mesh::kVertices);
    const std::uint32_t numTriangles = ArraySize(base + P::mesh::kTriangles);
    const std::uint32_t numIndices = ArraySize(base + P::mesh::kMaterialIndices);
    btAlignedObjectArray<hkVector4> vertices;
    // The spare element keeps &vertices[0] valid whatever the count; the real count is passed
    // separately.
    vertices.resize(static_cast<int>(numVertices) + 1);
    for (std::uint32_t i = 0; i < numVertices; ++i) {
      const std::uint8_t* v = m_data + Target(base + P::mesh::kVertices) + 16 * i;
      vertices[static_cast<int>(i)] = hkVector4(BeReal(v), BeReal(v + 4), BeReal(v + 8), 0.0f);
    }
    btAlignedObjectArray<hkSimpleMeshShape::Triangle> triangles;
    btAlignedObjectArray<hkUint8> indices;
    triangles.resize(static_cast<int>(numTriangles));
    // Filled with 0 first. With 10 triangles and 4 stored indices, triangles 4 to 9 keep 0.
    indices.resize(static_cast<int>(numTriangles), 0);
    for (std::uint32_t i = 0; i < numTriangles; ++i) {
      const std::uint8_t* t = m_data + Target(base + P::mesh::kTriangles) + P::triangle::kSize * i;
      triangles[static_cast<int>(i)] = hkSimpleMeshShape::Triangle{static_cast<int>(Be32(t)), static_cast<int>(Be32(t + 4)),
                                                                   static_cast<int>(Be32(t + 8))};
      if (i < numIndices) indices[static_cast<int>(i)] = m_data[Target(base + P::mesh::kMaterialIndices) + i];
    }
    auto* mesh = new (std::nothrow) hkSimpleMeshShape(&vertices[0], static_cast<int>(numVertices), &triangles[0],
                                                      static_cast<int>(numTriangles), &indices[0], real(P::mesh::kRadius));
    // As with the list, a wrong count is the only sign that the constructor failed.
    if (mesh != nullptr && mesh->getNumTriangles() != static_cast<int>(numTriangles)) {
      mesh->removeReference();
      mesh = nullptr;
    }
    shape = mesh;
  } else if (std::strcmp(name, P::kMoppBvTreeShape) == 0) {
    // The pointer goes through hkShape first because that is the type MakeShape returned before it
    // was stored as void*. Casting straight to the derived type could give a wrong address.
    shape = new (std::nothrow) hkMoppBvTreeShape(static_cast<const hkShapeCollection*>(
        static_cast<const hkShape*>(HostAt(base + P::mopp::kChildShape))));
  }
  // Reached when memory ran out, when a constructor failed, or when the class has no branch above.
  if (shape == nullptr) {
    Fail("%s: cannot be made", name);
    return nullptr;
  }
  // The user data is the address of another loaded object, or 0 if the field is null. It adds no
  // reference here.
  shape->setUserData(reinterpret_cast<hkUlong>(HostAt(base + P::shape::kUserData)));
  return shape;
}

// Copies the stored values into the construction info. Shape, motion type, mass and rotation have
// been tested by CheckSemantics and are used as they are.
hkRigidBody* PackfileLoader::MakeBody(std::uint32_t base) {
  namespace R = P::rigid_body;
  auto real = [this, base](std::uint32_t offset) { return BeReal(m_data + base + offset); };
  auto vec = [&real](std::uint32_t offset) {
    return hkVector4(real(offset), real(offset + 4), real(offset + 8), real(offset + 12));
  };
  hkRigidBodyCinfo info;
  info.m_shape = static_cast<const hkShape*>(HostAt(base + R::kShape));
  info.m_collisionFilterInfo = Be32(m_data + base + R::kCollisionFilterInfo);
  info.m_motionType = static_cast<hkMotion::MotionType>(Be32(m_data + base + R::kMotionType));
  info.m_mass = real(R::kMass);
  info.m_friction = real(R::kFriction);
  info.m_restitution = real(R::kRestitution);
  info.m_linearDamping = real(R::kLinearDamping);
  info.m_angularDamping = real(R::kAngularDamping);
  info.m_maxLinearVelocity = real(R::kMaxLinearVelocity);
  info.m_maxAngularVelocity = real(R::kMaxAngularVelocity);
  info.m_position = vec(R::kPosition);
  // The stored w of a position has no meaning here, so it is cleared.
  info.m_position.m_w = 0.0f;
  const hkVector4 q = vec(R::kRotation);
  info.m_rotation = hkQuaternion(q.m_x, q.m_y, q.m_z, q.m_w);
  info.m_rotation.normalize();
  info.m_linearVelocity = vec(R::kLinearVelocity);
  info.m_angularVelocity = vec(R::kAngularVelocity);
  info.m_centerOfMass = vec(R::kCenterOfMass);
  const hkVector4 inertia = vec(R::kInertia);
  info.m_inertiaTensor.setZero();
  // Only three exact zeros together with a positive mass count as no inertia stored. A body of
  // zero mass goes to the other branch and keeps its zeros. Either way only the diagonal is set;
  // the rest stays zero from setZero.
  if (inertia.m_x == 0.0f && inertia.m_y == 0.0f && inertia.m_z == 0.0f && info.m_mass > 0.0f) {
    // None stored: that of the shape's volume.
    btVector3 local(0, 0, 0);
    info.m_shape->getBulletShape()->calculateLocalInertia(info.m_mass, local);
    info.m_inertiaTensor(0, 0) = local.x();
    info.m_inertiaTensor(1, 1) = local.y();
    info.m_inertiaTensor(2, 2) = local.z();
  } else {
    info.m_inertiaTensor(0, 0) = inertia.m_x;
    info.m_inertiaTensor(1, 1) = inertia.m_y;
    info.m_inertiaTensor(2, 2) = inertia.m_z;
  }
  // The shape pointer must still be alive at this point, which holds because the loaded data keeps
  // its own reference to it.
  auto* body = new (std::nothrow) hkRigidBody(info);
  if (body == nullptr) {
    Fail("%s: cannot be made", P::kRigidBody);
    return nullptr;
  }
  body->setUserData(Be32(m_data + base + R::kUserData));
  AddProperties(*body, base + R::kProperties);
  return body;
}

// The AABB phantom takes its box directly; the others need a shape and a placement. A class that
// matches none of the names leaves phantom null and is reported as a failure.
hkPhantom* PackfileLoader::MakePhantom(std::uint32_t base, const P::Class& c) {
  auto real = [this, base](std::uint32_t offset) { return BeReal(m_data + base + offset); };
  auto vec = [&real](std::uint32_t offset) {
    return hkVector4(real(offset), real(offset + 4), real(offset + 8), real(offset + 12));
  };
  const hkUint32 filter = Be32(m_data + base + P::phantom::kCollisionFilterInfo);
  hkPhantom* phantom = nullptr;
  if (std::strcmp(c.name, P::kAabbPhantom) == 0) {
    hkAabb box;
    box.m_min = vec(P::aabb_phantom::kMin);
    box.m_max = vec(P::aabb_phantom::kMax);
    box.m_min.m_w = box.m_max.m_w = 0.0f;
    phantom = new (std::nothrow) hkAabbPhantom(box, filter);
  } else {
    const hkVector4 q = vec(P::shape_phantom::kRotation);
    hkQuaternion rotation(q.m_x, q.m_y, q.m_z, q.m_w);
    // Same treatment as for a transform shape: the length was checked earlier and is made exact
    // here.
    rotation.normalize();
    hkVector4 t = vec(P::shape_phantom::kTranslation);
    t.m_w = 0.0f;
    const auto* shape = static_cast<const hkShape*>(HostAt(base + P::shape_phantom::kShape));
    if (std::strcmp(c.name, P::kCachingShapePhantom) == 0) {
      phantom = new (std::nothrow) hkCachingShapePhantom(shape, hkTransform(rotation, t), filter);
    } else if (std::strcmp(c.name, P::kSimpleShapePhantom) == 0) {
      phantom = new (std::nothrow) hkSimpleShapePhantom(shape, hkTransform(rotation, t), filter);
    }
  }
  if (phantom == nullptr) {
    Fail("%s: cannot be made", c.name);
    return nullptr;
  }
  phantom->setUserData(Be32(m_data + base + P::phantom::kUserData));
  AddProperties(*phantom, base + P::phantom::kProperties);
  return phantom;
}

// Fills a system from its record. Type records reach it as well, through fillPhysicsSystem, for
// systems of their own class. The bodies and phantoms have been built before and gain a second
// reference from the system. A false return may leave the system partly filled, so the caller
// should discard it.
bool PackfileLoader::FillSystem(std::uint32_t object, hkPhysicsSystem& system) const {
  namespace S = P::physics_system;
  const std::uint32_t base = ObjectOffset(object);
  const std::uint32_t bodies = ArraySize(base + S::kRigidBodies);
  const std::uint32_t bodyAt = bodies != 0 ? Target(base + S::kRigidBodies) : 0;
  for (std::uint32_t i = 0; i < bodies; ++i) {
    // This one offset leads both to the built body, through the object table, and to the name
    // stored in the body's record.
    const std::uint32_t target = Target(bodyAt + 4 * i);
    auto* body = static_cast<hkRigidBody*>(m_built[static_cast<int>(ObjectAt(target))]);
    if (!system.addRigidBody(body, StringAt(target + P::rigid_body::kName))) return false;
  }
  const std::uint32_t phantoms = ArraySize(base + S::kPhantoms);
  const std::uint32_t phantomAt = phantoms != 0 ? Target(base + S::kPhantoms) : 0;
  for (std::uint32_t i = 0; i < phantoms; ++i) {
    const std::uint32_t target = Target(phantomAt + 4 * i);
    auto* phantom = static_cast<hkPhantom*>(m_built[static_cast<int>(ObjectAt(target))]);
    if (!system.addPhantom(phantom, StringAt(target + P::phantom::kName))) return false;
  }
  system.setUserData(Be32(m_data + base + S::kUserData));
  system.setActive(m_data[base + S::kActive] != 0);
  return system.setName(StringAt(base + S::kName));
}

// Makes one object and hands back the function that must later release it. A type record goes
// first, even for a class the kit could make itself, and then supplies the cleanup as well.
void* PackfileLoader::Make(std::uint32_t object, void (*&cleanup)(void*)) {
  const P::Class* c = ObjectClass(object);
  const std::uint32_t base = ObjectOffset(object);
  cleanup = ReleaseReferenced;
  if (const hkTypeInfo* type = hkBuiltinTypeRegistry::findType(c->name)) {
    cleanup = type->m_cleanup;
    // The handle points at this loader, so m_finish must not keep it beyond the load.
    void* made = type->m_finish(hkPackfileObject(this, object));
    if (made == nullptr) Fail("%s: refused by its type record", c->name);
    return made;
  }
  if (IsA(c, P::kShape)) return MakeShape(base, *c);
  if (IsA(c, P::kRigidBody)) return MakeBody(base);
  if (IsA(c, P::kPhantom)) return MakePhantom(base, *c);
  // What is left can only be a plain physics system, since CheckObject demands a type record for
  // other classes.
  auto* system = new (std::nothrow) hkPhysicsSystem;
  if (system != nullptr && !FillSystem(object, *system)) {
    // Releasing the half-filled system also gives back the references it took on its bodies and
    // phantoms.
    system->removeReference();
    system = nullptr;
  }
  if (system == nullptr) Fail("%s: cannot be made", c->name);
  return system;
}

bool PackfileLoader::Build(hkPackfileData& data) {
  m_built.resize(static_cast<int>(m_numObjects), nullptr);
  // Follows the order of the checking walk, so that HostAt finds each child when its parent is
  // made.
  for (int i = 0; i < m_order.size(); ++i) {
    const std::uint32_t object = m_order[i];
    void (*cleanup)(void*) = nullptr;
    void* made = Make(object, cleanup);
    if (made == nullptr) return false;
    if (!data.add(made, cleanup)) {
      // data did not take this object over, so it is released here. Those made earlier belong to
      // data and go when its owner releases it.
      cleanup(made);
      return Fail("no memory for the loaded objects");
    }
    // Stored last, once data owns the object; from here on parents can find it.
    m_built[static_cast<int>(object)] = made;
  }
  return true;
}

}  // namespace physkit

// ---------------------------------------------------------------------------
// hkPackfileObject

namespace {
// hkPackfileObject carries the loader as an untyped pointer together with an object index. Its
// calls work only while that loader exists.
const physkit::PackfileLoader& LoaderOf(const void* p) { return *static_cast<const physkit::PackfileLoader*>(p); }
}  // namespace

const char* hkPackfileObject::getClassName() const { return LoaderOf(m_reader).ObjectClass(m_object)->name; }

// offset counts from the start of the object and is not tested, so it must belong to the object's
// class layout. The same holds for the other getters.
hkUint8 hkPackfileObject::getUint8(hkUint32 offset) const {
  const auto& l = LoaderOf(m_reader);
  return *l.Data(l.ObjectOffset(m_object) + offset);
}

hkUint32 hkPackfileObject::getUint32(hkUint32 offset) const {
  const auto& l = LoaderOf(m_reader);
  return Be32(l.Data(l.ObjectOffset(m_object) + offset));
}

hkReal hkPackfileObject::getReal(hkUint32 offset) const {
  const auto& l = LoaderOf(m_reader);
  return BeReal(l.Data(l.ObjectOffset(m_object) + offset));
}

hkVector4 hkPackfileObject::getVector4(hkUint32 offset) const {
  return hkVector4(getReal(offset), getReal(offset + 4), getReal(offset + 8), getReal(offset + 12));
}

// Gives the already built object behind a pointer field, or null. No reference is added for the
// caller.
void* hkPackfileObject::getObject(hkUint32 offset) const {
  const auto& l = LoaderOf(m_reader);
  return l.HostAt(l.ObjectOffset(m_object) + offset);
}

// Ask for the size before reading elements: an empty array may have no target at all.
int hkPackfileObject::getArraySize(hkUint32 offset) const {
  const auto& l = LoaderOf(m_reader);
  return static_cast<int>(l.ArraySize(l.ObjectOffset(m_object) + offset));
}

// i is not tested and must lie between 0 and getArraySize minus 1. The elements are 4 bytes apart.
hkUint32 hkPackfileObject::getArrayUint32(hkUint32 offset, int i) const {
  const auto& l = LoaderOf(m_reader);
  return Be32(l.Data(l.Target(l.ObjectOffset(m_object) + offset) + 4 * static_cast<hkUint32>(i)));
}

hkUint8 hkPackfileObject::getArrayUint8(hkUint32 offset, int i) const {
  const auto& l = LoaderOf(m_reader);
  return *l.Data(l.Target(l.ObjectOffset(m_object) + offset) + static_cast<hkUint32>(i));
}

// Elements are 16 bytes apart, and the stored w is passed on, unlike in MakeShape, which clears
// it.
hkVector4 hkPackfileObject::getArrayVector4(hkUint32 offset, int i) const {
  const auto& l = LoaderOf(m_reader);
  const std::uint8_t* p = l.Data(l.Target(l.ObjectOffset(m_object) + offset) + 16 * static_cast<hkUint32>(i));
  return hkVector4(BeReal(p), BeReal(p + 4), BeReal(p + 8), BeReal(p + 12));
}

// Each element is itself a pointer field with its own relocation, so it is looked up a second time
// to reach the object.
void* hkPackfileObject::getArrayObject(hkUint32 offset, int i) const {
  const auto& l = LoaderOf(m_reader);
  return l.HostAt(l.Target(l.ObjectOffset(m_object) + offset) + 4 * static_cast<hkUint32>(i));
}

bool hkPackfileObject::fillPhysicsSystem(hkPhysicsSystem& system) const {
  return LoaderOf(m_reader).FillSystem(m_object, system);
}

// ---------------------------------------------------------------------------
// hkBinaryPackfileReader

hkBinaryPackfileReader::~hkBinaryPackfileReader() {
  // Drops the reader's hold on the loaded objects. Those still referenced elsewhere live on.
  if (m_data != nullptr) m_data->removeReference();
}

hkResult hkBinaryPackfileReader::loadEntireFileInplace(const void* data, hkUint32 size) {
  // The previous contents go first, so a failed load leaves the reader empty with only an error
  // text. Pointers from an earlier getContents may end here unless the caller took a reference.
  if (m_data != nullptr) m_data->removeReference();
  m_data = nullptr;
  m_root = nullptr;
  m_rootClass = nullptr;
  // Has to be emptied before the loader runs, because Fail writes only into an empty text.
  m_error[0] = '\0';
  if (data == nullptr) {
    std::snprintf(m_error, sizeof m_error, "no data");
    return HK_FAILURE;
  }
  physkit::PackfileLoader loader(static_cast<const std::uint8_t*>(data), size, m_error, sizeof m_error);
  if (!loader.Check()) return HK_FAILURE;
  // Made only after Check has passed, so a file that is refused there builds no objects.
  auto* loaded = new (std::nothrow) hkPackfileData;
  if (loaded == nullptr) {
    std::snprintf(m_error, sizeof m_error, "no memory for the loaded objects");
    return HK_FAILURE;
  }
  if (!loader.Build(*loaded)) {
    // Releases the objects built before the failure, parents before children.
    loaded->removeReference();
    return HK_FAILURE;
  }
  m_data = loaded;
  // The loader ends with this call, so its results are copied out. The class name comes from the
  // built-in class table and not from the file, so it stays valid when the caller frees the bytes.
  m_root = loader.Root();
  m_rootClass = loader.RootClass();
  return HK_SUCCESS;
}

// Answers to the root's own class and to the classes above it; for any other name, or before a
// successful load, the result is null. The reader keeps its reference, so the caller must add one
// to hold the object longer.
void* hkBinaryPackfileReader::getContents(const char* className) const {
  if (m_root == nullptr || className == nullptr) return nullptr;
  return IsA(P::FindClass(m_rootClass), className) ? m_root : nullptr;
}

// Null until a load has succeeded, and null again after one that failed.
const char* hkBinaryPackfileReader::getContentsClassName() const { return m_rootClass; }
