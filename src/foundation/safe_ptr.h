#pragma once
// Weak pointers. A target derives from SafeObj and keeps an intrusive list of
// the weak pointers aimed at it; its destructor clears them all. No reference
// counting and no locking: targets and weak pointers live on the main thread.

class SafePtrBase;

// A target of weak pointers.
class SafeObj {
 public:
  SafeObj() : m_safePtrList(nullptr) {}
  // A copy is a different object: weak pointers stay with the original.
  SafeObj(const SafeObj&) : m_safePtrList(nullptr) {}
  SafeObj& operator=(const SafeObj&) { return *this; }
  virtual ~SafeObj();

  void AddSafePtr(SafePtrBase* p);
  void RemoveSafePtr(SafePtrBase* p);

  SafePtrBase* m_safePtrList;
};

// Common base of weak pointers.
class SafePtrData {};

class SafePtrBase : public SafePtrData {
 public:
  explicit SafePtrBase(SafeObj* obj = nullptr) : m_pObj(obj), m_pNext(nullptr) {
    if (m_pObj != nullptr) m_pObj->AddSafePtr(this);
  }
  SafePtrBase(const SafePtrBase& other) : SafePtrBase(other.m_pObj) {}
  SafePtrBase& operator=(const SafePtrBase& other) {
    if (this != &other) InitSafePtr(other.m_pObj);
    return *this;
  }
  ~SafePtrBase() {
    if (m_pObj != nullptr) m_pObj->RemoveSafePtr(this);
  }

  // Re-targets this pointer at obj (null to clear it).
  void InitSafePtr(SafeObj* obj) {
    if (obj == m_pObj) return;
    if (m_pObj != nullptr) m_pObj->RemoveSafePtr(this);
    m_pObj = obj;
    if (m_pObj != nullptr) m_pObj->AddSafePtr(this);
  }

  void ClearSafePtr() {
    if (m_pObj == nullptr) return;
    m_pObj->RemoveSafePtr(this);
    m_pObj = nullptr;
  }

  SafeObj* m_pObj;
  SafePtrBase* m_pNext;
};

inline void SafeObj::AddSafePtr(SafePtrBase* p) {
  p->m_pNext = m_safePtrList;
  m_safePtrList = p;
}

inline void SafeObj::RemoveSafePtr(SafePtrBase* p) {
  SafePtrBase** link = &m_safePtrList;
  while (*link != nullptr && *link != p) link = &(*link)->m_pNext;
  if (*link != nullptr) *link = p->m_pNext;
  p->m_pNext = nullptr;
}

inline SafeObj::~SafeObj() {
  SafePtrBase* p = m_safePtrList;
  m_safePtrList = nullptr;
  while (p != nullptr) {
    SafePtrBase* next = p->m_pNext;
    p->m_pObj = nullptr;
    p->m_pNext = nullptr;
    p = next;
  }
}

// Weak pointer to a T deriving from SafeObj, not necessarily as its first base:
// it stores the address of T's SafeObj part and converts back to the whole T.
template <typename T>
class SafePtr : public SafePtrBase {
 public:
  SafePtr() : SafePtrBase(nullptr) {}
  SafePtr(T* p) : SafePtrBase(ToObj(p)) {}  // NOLINT: converts like a raw pointer
  SafePtr(const SafePtr& other) : SafePtrBase(other) {}
  ~SafePtr() = default;

  SafePtr& operator=(const SafePtr& other) {
    if (this != &other) InitSafePtr(other.m_pObj);
    return *this;
  }
  SafePtr& operator=(T* p) {
    InitSafePtr(ToObj(p));
    return *this;
  }

  T* Get() const { return m_pObj != nullptr ? static_cast<T*>(m_pObj) : nullptr; }
  operator T*() const { return Get(); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }

 private:
  static SafeObj* ToObj(T* p) { return p != nullptr ? static_cast<SafeObj*>(p) : nullptr; }
};
