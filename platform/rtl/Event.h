#pragma once
// Comparable method references (object + member), the runtime's "procedure of object".
// Two references are equal when they name the same object and the same member, so handlers can be
// found and removed again. Build one with MethodRef<void(int)>::of<&Foo::bar>(foo).
#include <cstddef>
#include <utility>

namespace mv {

template <class Signature> class MethodRef;

template <class R, class... Args> class MethodRef<R(Args...)> {
public:
    MethodRef() = default;

    template <auto Member, class C> static MethodRef of(C *object)
    {
        MethodRef ref;
        ref.m_object = object;
        ref.m_thunk = [](void *obj, Args... args) -> R {
            return (static_cast<C *>(obj)->*Member)(std::forward<Args>(args)...);
        };
        ref.m_id = &idOf<Member>;
        return ref;
    }

    explicit operator bool() const { return m_thunk != nullptr; }
    bool isAssigned() const { return m_thunk != nullptr; }
    void clear() { *this = MethodRef(); }
    const void *object() const { return m_object; }

    R operator()(Args... args) const { return m_thunk(m_object, std::forward<Args>(args)...); }

    friend bool operator==(const MethodRef &a, const MethodRef &b)
    {
        return a.m_object == b.m_object && a.m_id == b.m_id;
    }

private:
    template <auto Member> static inline const char idOf = 0;
    void *m_object = nullptr;
    R (*m_thunk)(void *, Args...) = nullptr;
    const char *m_id = nullptr;
};

} // namespace mv
