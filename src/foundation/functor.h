#pragma once
// Callable objects that hold either a plain function or an object with one
// of its member functions (tick and callback registrations of the managers).
#include <bit>
#include <cstdint>
#include <type_traits>

namespace functor_detail {
struct Generic {};
// Every member-function pointer is stored as this type, bit for bit, and
// turned back into its own type by the invoker. All member-function pointers
// have one size and layout in the host ABI (checked below).
using GenericMethod = void (Generic::*)();
}  // namespace functor_detail

// An object and one of its member functions.
struct ObjMethodPair {
  void* pObject;
  functor_detail::GenericMethod pMethod;
  std::uint32_t mZero;  // kept 0

  bool operator==(const ObjMethodPair& other) const {
    return pObject == other.pObject && pMethod == other.pMethod;
  }
};

// Calls the member function of type M of the pair's object (of class T).
template <typename T, typename M>
struct MethodInvoker {
  static_assert(std::is_member_function_pointer_v<M>, "MethodInvoker needs a member-function pointer");
  static_assert(sizeof(M) == sizeof(functor_detail::GenericMethod), "member-function pointers differ in size");

  template <typename R, typename... A>
  static R Invoke(const ObjMethodPair& pair, A... args) {
    const M method = std::bit_cast<M>(pair.pMethod);
    return static_cast<R>((static_cast<T*>(pair.pObject)->*method)(static_cast<A&&>(args)...));
  }
};

// The common body of VoidFunctor and UnaryFunctor.
template <typename R, typename... A>
class FunctorBase {
 public:
  using Function = R (*)(A...);
  using Invoker = R (*)(const ObjMethodPair&, A...);

  FunctorBase() : m_pair{nullptr, nullptr, 0}, m_pMethodInvokeFN(nullptr) {}

  FunctorBase(Function function) : m_pair{nullptr, nullptr, 0}, m_pMethodInvokeFN(nullptr) {
    m_pFunction = function;
  }

  template <typename T, typename M>
  FunctorBase(T* object, M method)
      : m_pair{const_cast<void*>(static_cast<const void*>(object)),
               std::bit_cast<functor_detail::GenericMethod>(method), 0},
        m_pMethodInvokeFN(&MethodInvoker<T, M>::template Invoke<R, A...>) {}

  // An unbound functor (default-constructed, or made from a null function)
  // does nothing and answers R's default value.
  R operator()(A... args) const {
    if (m_pMethodInvokeFN != nullptr) return m_pMethodInvokeFN(m_pair, static_cast<A&&>(args)...);
    if (m_pFunction == nullptr) return R();
    return m_pFunction(static_cast<A&&>(args)...);
  }

  // Same object and method (and invoker), or the same plain function.
  bool operator==(const FunctorBase& other) const {
    if (this == &other) return true;
    if (m_pMethodInvokeFN != other.m_pMethodInvokeFN) return false;
    if (m_pMethodInvokeFN != nullptr) return m_pair == other.m_pair;
    return m_pFunction == other.m_pFunction;
  }

 protected:
  union {
    Function m_pFunction;
    ObjMethodPair m_pair;
  };
  Invoker m_pMethodInvokeFN;  // null for a plain function
};

// Called with no argument.
template <typename R>
class VoidFunctor : public FunctorBase<R> {
 public:
  using FunctorBase<R>::FunctorBase;
};

// Called with one argument of type A.
template <typename R, typename A>
class UnaryFunctor : public FunctorBase<R, A> {
 public:
  using FunctorBase<R, A>::FunctorBase;
};
