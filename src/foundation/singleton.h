#pragma once
// Class-wide pointer to the one object of a manager class. T derives from
// Singleton<T> (not necessarily as its first base); the base's constructor
// publishes the complete object and its destructor withdraws it, unless a
// newer object of the class has been published since.

#if defined(__clang__) || defined(__GNUC__)
#define QM_SINGLETON_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define QM_SINGLETON_NO_VPTR_CHECK
#endif

template <typename T>
class Singleton {
 public:
  // The object is published from here on, before T's own constructor runs. The
  // downcast only adjusts the address by the base's position inside T; the
  // sanitizer's dynamic-type check would reject it while T is still being built.
  // GCC cannot see that the destructor withdraws a local object it publishes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  QM_SINGLETON_NO_VPTR_CHECK Singleton() {
    s_pSingleton = static_cast<T*>(this);
    s_pPublished = this;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  virtual ~Singleton() {
    if (s_pPublished != this) return;
    s_pSingleton = nullptr;
    s_pPublished = nullptr;
  }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // The manager, or null while it does not exist.
  static T* GetSingletonPtr() { return s_pSingleton; }

  static inline T* s_pSingleton = nullptr;

 private:
  // The base of the published object: compared on destruction, when the
  // derived part is already gone.
  static inline Singleton* s_pPublished = nullptr;
};

#undef QM_SINGLETON_NO_VPTR_CHECK
