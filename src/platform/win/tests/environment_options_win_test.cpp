// The COM objects the shell hands to the web view's loader and runtime,
// checked as COM's rules and the SDK's interfaces ask, without a runtime.
#include "platform/win/com_win.h"
#include "platform/win/environment_options_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace valdora::platform::win {
namespace {

TEST(EnvironmentOptionsWindows, BrowserArgumentsAndTheProgramsScheme)
{
    // The closing é lies outside ASCII, so a conversion that loses characters would show in the
    // comparison below.
    std::wstring const arguments = L"--disable-features=msWebOOUI,msPdfOOUI --autoplay-policy=no-user-gesture-required é";
    auto options = environment_options(arguments);
    ASSERT_TRUE(options);
    CoString text;
    ASSERT_EQ(options->get_AdditionalBrowserArguments(text.put()), S_OK);
    EXPECT_EQ(text.view(), arguments);

    // One object: the same identity through either interface, and nothing it does not implement.
    auto schemes = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
    ASSERT_TRUE(schemes);
    // COM promises a stable pointer for IUnknown alone; pointers to two other interfaces of one
    // object may differ. So both are first asked for IUnknown, and those two are compared.
    auto identity = options.query<IUnknown>(IID_IUnknown);
    auto identity_again = schemes.query<IUnknown>(IID_IUnknown);
    EXPECT_EQ(identity.get(), identity_again.get());
    // A starting value other than null, so the null found afterwards must have been written by the
    // failing QueryInterface.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
    ASSERT_EQ(count, 1u);
    // The caller owns the array and the reference in it, so the element is taken out before
    // CoTaskMemFree ends the array.
    auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[0]);
    CoTaskMemFree(registrations);
    CoString name;
    ASSERT_EQ(registration->get_SchemeName(name.put()), S_OK);
    EXPECT_EQ(name.view(), L"valdora");
    BOOL secure = FALSE, authority = FALSE;
    EXPECT_EQ(registration->get_TreatAsSecure(&secure), S_OK);
    EXPECT_EQ(registration->get_HasAuthorityComponent(&authority), S_OK);
    EXPECT_TRUE(secure);
    EXPECT_TRUE(authority);
    // 7 and a pointer that is not null: the zero and the null expected below must come from the
    // call.
    UINT32 origins_count = 7;
    LPWSTR* origins = reinterpret_cast<LPWSTR*>(1);
    ASSERT_EQ(registration->GetAllowedOrigins(&origins_count, &origins), S_OK);
    EXPECT_EQ(origins_count, 0u);
    EXPECT_EQ(origins, nullptr);
}

TEST(EnvironmentOptionsWindows, HandlersRunTheirFunctionAndEndWithTheLastReference)
{
    // The function holds its own copy of this pointer. Once state is reset, that copy is the last
    // owner, so watch expires exactly when the handler lets go of its function.
    auto state = std::make_shared<std::wstring>();
    std::weak_ptr<std::wstring> watch = state;
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(IID_ICoreWebView2ExecuteScriptCompletedHandler,
        [state](HRESULT result, LPCWSTR json) -> HRESULT {
            *state = std::to_wstring(result) + L":" + json;
            // Unlike the S_OK passed in, so the check shows that Invoke returns the function's own
            // result.
            return E_ABORT;
        });
    state.reset();
    EXPECT_EQ(handler->Invoke(S_OK, L"\"done\""), E_ABORT);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*watch.lock(), L"0:\"done\"");

    // A successful query adds a reference: the handler now has two, and must outlive the release
    // of the first.
    auto same = handler.query<ICoreWebView2ExecuteScriptCompletedHandler>(IID_ICoreWebView2ExecuteScriptCompletedHandler);
    EXPECT_EQ(same.get(), handler.get());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventHandler, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // The runtime holds a handler as long as it needs it; the last release ends it and what it holds.
    same.reset();
    EXPECT_FALSE(watch.expired());
    handler.reset();
    EXPECT_TRUE(watch.expired());
}

}
}
