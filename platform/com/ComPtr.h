#pragma once
// A holder of one COM reference. Copying adds a reference, destruction and
// reassignment release it. Taking the address (operator&) releases the current
// reference first, so the holder can be passed as an out parameter again.

#include "platform/com/Unknown.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace vek {

template <class T> class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : m_p(p) { InternalAddRef(); }
    ComPtr(const ComPtr& other) noexcept : m_p(other.m_p) { InternalAddRef(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : m_p(other.Get()) {
        InternalAddRef();
    }
    ~ComPtr() { InternalRelease(); }

    ComPtr& operator=(T* p) noexcept {
        if (m_p != p) {
            T* old = m_p;
            m_p = p;
            InternalAddRef();
            if (old) old->Release();
        }
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) noexcept { return *this = other.m_p; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    operator T*() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Releases the held reference and hands out the slot for an out parameter.
    T** operator&() noexcept { return ReleaseAndGetAddressOf(); }
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &m_p;
    }
    // The slot itself, without releasing.
    T** GetAddressOf() noexcept { return &m_p; }
    T* const* GetAddressOf() const noexcept { return &m_p; }

    // Takes over a reference without adding one.
    void Attach(T* p) noexcept {
        T* old = std::exchange(m_p, p);
        if (old && old != p) old->Release();
    }
    // Gives the reference away; the holder is empty afterwards.
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    void Reset() noexcept {
        if (T* old = std::exchange(m_p, nullptr)) old->Release();
    }
    // ATL's name for Reset.
    void Release() noexcept { Reset(); }

    // Hands out an added reference.
    HRESULT CopyTo(T** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }

    template <class Q> HRESULT QueryInterface(Q** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(vek::com::IidOf<Q>(), reinterpret_cast<void**>(pp));
    }
    // Use with another holder's address: p.As(&other) (operator& empties it first).
    template <class Q> HRESULT As(Q** pp) const noexcept { return QueryInterface(pp); }

    // True when both point to the same object (compares the IUnknown identities).
    bool IsEqualObject(IUnknown* other) const noexcept {
        if (!m_p || !other) return static_cast<IUnknown*>(m_p) == other;
        ComPtr<IUnknown> a, b;
        if (FAILED(m_p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(a.GetAddressOf()))) ||
            FAILED(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(b.GetAddressOf()))))
            return false;
        return a.Get() == b.Get();
    }

private:
    void InternalAddRef() const noexcept {
        if (m_p) m_p->AddRef();
    }
    void InternalRelease() noexcept {
        if (T* old = std::exchange(m_p, nullptr)) old->Release();
    }

    T* m_p = nullptr;
};

template <class T, class U> bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.Get() == b.Get();
}
template <class T> bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.Get() == nullptr;
}
template <class T, class U> bool operator==(const ComPtr<T>& a, U* b) noexcept {
    return a.Get() == b;
}
template <class T, class U> bool operator<(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return std::less<const void*>()(a.Get(), b.Get());
}

// A holder that fills itself by QueryInterface from any interface pointer,
// the shape of ATL's CComQIPtr.
template <class T> class ComQIPtr : public ComPtr<T> {
public:
    ComQIPtr() noexcept = default;
    ComQIPtr(std::nullptr_t) noexcept {}
    template <class U> ComQIPtr(U* p) noexcept { Assign(p); }
    template <class U> ComQIPtr(const ComPtr<U>& p) noexcept { Assign(p.Get()); }
    ComQIPtr(const ComQIPtr& other) noexcept : ComPtr<T>(other) {}
    ComQIPtr& operator=(const ComQIPtr& other) noexcept {
        ComPtr<T>::operator=(other.Get());
        return *this;
    }
    template <class U> ComQIPtr& operator=(U* p) noexcept {
        Assign(p);
        return *this;
    }

private:
    template <class U> void Assign(U* p) noexcept {
        if constexpr (std::is_convertible_v<U*, T*>) {
            ComPtr<T>::operator=(static_cast<T*>(p));
        } else {
            this->Reset();
            if (p)
                static_cast<IUnknown*>(p)->QueryInterface(vek::com::IidOf<T>(),
                                                          reinterpret_cast<void**>(this->GetAddressOf()));
        }
    }
};

} // namespace vek
