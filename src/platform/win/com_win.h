// Small COM helpers for the web view: an owning interface pointer and
// completion and event handlers made from a lambda. The interfaces' IIDs are
// passed explicitly: GCC does not read the uuid the SDK's header attaches to
// them, so __uuidof cannot be used.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace valdora::platform::win {

template<typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) { }
    ~ComPtr() { reset(); }
    ComPtr(ComPtr const& other)
        : m_pointer(other.m_pointer)
    {
        if (m_pointer)
            m_pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    {
    }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    // Takes a reference the caller already holds.
    static ComPtr adopt(T* pointer)
    {
        ComPtr result;
        result.m_pointer = pointer;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr share(T* pointer)
    {
        if (pointer)
            pointer->AddRef();
        return adopt(pointer);
    }
    void reset()
    {
        if (auto* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // For an out parameter: the old reference is dropped first.
    T** put()
    {
        reset();
        return &m_pointer;
    }
    // Another interface of the same object, or an empty pointer.
    template<typename U>
    ComPtr<U> query(IID const& iid) const
    {
        ComPtr<U> other;
        if (m_pointer)
            m_pointer->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* m_pointer { nullptr };
};

// COM objects end through Release, never through a pointer to an interface,
// whose destructors are therefore not virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// An object of the shell's own that the SDK holds by `Interfaces` (their
// IIDs given in the same order): the reference count and QueryInterface as
// COM asks. It starts with one reference and ends with its last Release.
template<typename... Interfaces>
class ComObject : public Interfaces... {
public:
    explicit ComObject(std::array<IID, sizeof...(Interfaces)> const& iids)
        : m_iids(iids)
    {
    }
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        find(iid, object, std::index_sequence_for<Interfaces...> {});
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG const left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // IUnknown is the first interface's.
    template<std::size_t... Index>
    void find(REFIID iid, void** object, std::index_sequence<Index...>)
    {
        (void)((IsEqualIID(iid, m_iids[Index]) || (Index == 0 && IsEqualIID(iid, IID_IUnknown))
                   ? (*object = static_cast<std::tuple_element_t<Index, std::tuple<Interfaces...>>*>(this), true)
                   : false)
            || ...);
    }

    std::array<IID, sizeof...(Interfaces)> m_iids;
    std::atomic<ULONG> m_references { 1 };
};

// A handler interface of the web view SDK (one Invoke method) that runs a
// function; the SDK holds it as long as it needs it. (x86-64 has one calling
// convention, so the method's type needs none spelled out.)
template<typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

template<typename Interface, typename... Arguments>
class Handler<Interface, HRESULT (Interface::*)(Arguments...)> final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(Arguments...)>;

    Handler(IID const& iid, Function function)
        : ComObject<Interface>({ iid })
        , m_function(std::move(function))
    {
    }

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override
    {
        return m_function ? m_function(arguments...) : S_OK;
    }

private:
    Function m_function;
};

#pragma GCC diagnostic pop

// A handler with one reference, which the returned pointer holds.
template<typename Interface, typename Function>
ComPtr<Interface> make_handler(IID const& iid, Function&& function)
{
    return ComPtr<Interface>::adopt(new Handler<Interface>(iid, typename Handler<Interface>::Function(std::forward<Function>(function))));
}

// A string the SDK allocated with CoTaskMemAlloc, freed when it goes.
class CoString {
public:
    CoString() = default;
    ~CoString() { CoTaskMemFree(m_text); }
    CoString(CoString const&) = delete;
    CoString& operator=(CoString const&) = delete;
    LPWSTR* put()
    {
        CoTaskMemFree(m_text);
        m_text = nullptr;
        return &m_text;
    }
    std::wstring_view view() const { return m_text ? std::wstring_view(m_text) : std::wstring_view(); }

private:
    LPWSTR m_text { nullptr };
};

// A copy of `text` the receiver frees with CoTaskMemFree, as a getter of
// the SDK's interfaces returns it.
inline HRESULT co_copy(std::wstring_view text, LPWSTR* out)
{
    if (!out)
        return E_POINTER;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// A yes-or-no answer of a getter of the SDK's interfaces.
inline HRESULT co_flag(bool value, BOOL* out)
{
    if (!out)
        return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
}

}
