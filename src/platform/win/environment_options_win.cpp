/*
 * Implements the COM objects through which the web view reads its start options.
 * environment_options makes an EnvironmentOptions, which makes and holds one SchemeRegistration
 * for the program's scheme and hands it out on request. Strings leave as copies that the receiver
 * frees, and both objects live by their reference counts.
 */
#include "platform/win/environment_options_win.h"

#include "platform/shell.h"
#include "platform/win/text_win.h"

#include <utility>

namespace valdora::platform::win {

namespace {

// COM objects end through Release, never through a pointer to an interface,
// whose destructors are therefore not virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The program's scheme: secure like https, with a host ("valdora://localhost").
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(std::wstring name)
        : ComObject({ IID_ICoreWebView2CustomSchemeRegistration })
        , m_name(std::move(name))
    {
    }

    // Each call allocates a new copy, so the receiver's free never touches m_name.
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_copy(m_name, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return co_flag(true, secure); }
    // The scheme's properties are fixed: the setters refuse, so a caller is not led to believe
    // that a change took hold.
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
    // No other origin may request the program's pages.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override
    {
        // Both pointers are checked before either is written, so a failed call leaves the caller's
        // variables as they were.
        if (!count || !origins)
            return E_POINTER;
        *count = 0;
        *origins = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override { return co_flag(true, has); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

private:
    std::wstring m_name;
};

// Keeps what a setter of the options gave (none: empty).
HRESULT keep(LPCWSTR value, std::wstring& kept)
{
    // A null pointer must not reach the string's assignment, which would read through it; it is
    // kept as empty text instead.
    kept = value ? value : L"";
    return S_OK;
}

// The environment's options: the browser arguments and the program's scheme.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    // The IIDs must stand in the order of the base classes, because ComObject pairs them by index.
    // Swapped, QueryInterface would return a pointer to the wrong interface.
    explicit EnvironmentOptions(std::wstring browser_arguments)
        : ComObject({ IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4 })
        , m_browser_arguments(std::move(browser_arguments))
        , m_scheme(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration(wide(app_scheme))))
    {
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return co_copy(m_browser_arguments, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(value, m_browser_arguments); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_copy(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(value, m_language); }
    // The runtime version this SDK (1.0.3719.77) names as its target, as
    // the SDK's own options object answers.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return co_copy(m_target_version, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(value, m_target_version); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override { return co_flag(false, allow); }
    // Accepted but not kept: the getter goes on answering false.
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override
    {
        if (!count || !registrations)
            return E_POINTER;
        // Room for one pointer, from CoTaskMemAlloc because the receiver frees the array with
        // CoTaskMemFree. The out parameters are written only once this has succeeded.
        auto** list = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list)
            return E_OUTOFMEMORY;
        list[0] = m_scheme.get();
        // The receiver releases each entry, so it gets a reference of its own (1 becomes 2 on the
        // first call). Without it that Release would destroy the object while m_scheme still
        // points to it.
        list[0]->AddRef();
        *count = 1;
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override { return E_NOTIMPL; }

private:
    std::wstring m_browser_arguments;
    std::wstring m_language;
    std::wstring m_target_version { L"144.0.3719.77" };
    // Keeps the registration alive between requests; its reference is dropped when the options are
    // destroyed.
    ComPtr<ICoreWebView2CustomSchemeRegistration> m_scheme;
};

#pragma GCC diagnostic pop

}

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(std::wstring browser_arguments)
{
    // adopt takes over the reference a ComObject is born with; share would raise the count to 2
    // and the object would never be freed.
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(browser_arguments)));
}

}
