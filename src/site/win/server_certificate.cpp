/*
 * Decides whether the certificate a server presented to WinHTTP is acceptable, and turns each
 * refusal into a sentence. The check takes the certificate from the request, builds a chain with
 * an engine limited to the given roots or, where the system refuses that, with the default engine,
 * and then puts the chain to the Windows SSL policy. Policy errors and the flags of a failed
 * handshake share one table of sentences, so the same fault reads the same from either path. No
 * state is kept between calls.
 */
#include "site/win/server_certificate.h"

#include <cstdio>
#include <memory>
#include <type_traits>

namespace valdora::site::win {

namespace {

// The owners below release their handles on each early return. unique_ptr skips the deleter for a
// null handle, which the engine relies on when the default one is used.
struct CertificateFree {
    void operator()(CERT_CONTEXT const* certificate) const { CertFreeCertificateContext(certificate); }
};
struct EngineFree {
    void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};
struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct ChainFree {
    void operator()(CERT_CHAIN_CONTEXT const* chain) const { CertFreeCertificateChain(chain); }
};

std::string policy_text(DWORD error)
{
    // The constants are signed HRESULTs while the policy reports a DWORD, hence the casts on the
    // labels.
    switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
        return "the server's certificate is not issued by an authority the launcher trusts";
    case static_cast<DWORD>(CERT_E_EXPIRED):
        return "the server's certificate has expired or is not valid yet";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return "the server's certificate is for another host name";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        return "the server's certificate is not meant for a TLS server";
    case static_cast<DWORD>(CERT_E_REVOKED):
        return "the server's certificate has been revoked";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
        return "the server's certificate has a signature that does not verify";
    default: {
        char text[64];
        // The longest result is 56 characters and a terminator, since a DWORD prints as at most
        // eight hex digits, so 64 bytes suffice.
        std::snprintf(text, sizeof text, "the server's certificate is not valid (error 0x%08lx)", static_cast<unsigned long>(error));
        return text;
    }
    }
}

}

std::optional<std::string> check_server_certificate(HINTERNET request, HCERTSTORE roots, std::wstring const& host)
{
    CERT_CONTEXT const* received = nullptr;
    DWORD size = sizeof received;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &received, &size) || !received)
        return "the server's certificate could not be read";
    // WinHTTP hands over a context that the caller must free, so it gets an owner before anything
    // else can return.
    std::unique_ptr<CERT_CONTEXT const, CertificateFree> certificate(received);

    // The chain is built from what the server sent and the built-in roots.
    std::unique_ptr<void, StoreClose> candidates(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    // The certificate's own store holds the other certificates the server sent. Without it an
    // intermediate could not be found, as nothing is downloaded.
    if (!candidates || !CertAddStoreToCollection(candidates.get(), certificate->hCertStore, 0, 0)
        || !CertAddStoreToCollection(candidates.get(), roots, 0, 0))
        return "the server's certificate could not be checked (no store)";

    // The built-in roots are the only trust anchors, and nothing is fetched
    // to complete the chain. A system without exclusive roots (before
    // Windows 7, and Wine) refuses this engine: its default engine then
    // builds the chain, and only a chain that ends at one of the built-in
    // roots, with no fault but that root being unknown to the system, passes.
    CERT_CHAIN_ENGINE_CONFIG config {};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = roots;
    config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
    HCERTCHAINENGINE created = nullptr;
    bool const exclusive = CertCreateCertificateChainEngine(&config, &created);
    // Only E_INVALIDARG means that exclusive roots are not supported. Other errors end the check
    // instead of falling back to the default engine.
    if (!exclusive && GetLastError() != static_cast<DWORD>(E_INVALIDARG))
        return "the server's certificate could not be checked (no chain engine)";
    // After the fallback this stays null, and a null engine handle selects the default engine in
    // CertGetCertificateChain.
    std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, EngineFree> engine(created);

    // The usage list takes pointers to non-const char, so the identifier is copied into a local
    // array that outlives the call.
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = { server_auth };
    CERT_CHAIN_PARA chain_para {};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    CERT_CHAIN_CONTEXT const* built = nullptr;
    // Success means only that a chain was built, however faulty; its faults are in TrustStatus and
    // are judged below. The null time stands for now.
    if (!CertGetCertificateChain(engine.get(), certificate.get(), nullptr, candidates.get(), &chain_para,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &built) || !built)
        return "the server's certificate could not be checked (no chain)";
    std::unique_ptr<CERT_CHAIN_CONTEXT const, ChainFree> chain(built);

    DWORD checks = 0;
    if (!exclusive) {
        // Masks out the one tolerated fault and refuses on what is left. An untrusted root (0x20)
        // that is also out of date (0x01) gives 0x21, leaves 0x01 and is reported as expired; a
        // lone 0x20 goes on to the root lookup. Other faults, and an empty chain, get the
        // untrusted issuer sentence.
        if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0
            || (chain->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0)
            return policy_text(chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID ? static_cast<DWORD>(CERT_E_EXPIRED)
                                                                                                 : static_cast<DWORD>(CERT_E_CHAINING));
        CERT_SIMPLE_CHAIN const* simple = chain->rgpChain[0];
        // Elements run from the server's certificate at index 0 up to the root, so the last one is
        // the anchor to look for.
        CERT_CONTEXT const* top = simple->rgpElement[simple->cElement - 1]->pCertContext;
        // CERT_FIND_EXISTING looks for the same certificate, not merely one with the same subject
        // name. The context it returns is needed only as proof and is freed at once.
        CERT_CONTEXT const* known = CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
        if (!known)
            return policy_text(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
        CertFreeCertificateContext(known);
        // Its root is one of ours: the policy checks everything else.
        checks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    }

    // The policy structure wants a non-const name pointer, so it points into this copy, which must
    // live until the policy call returns.
    std::wstring server_name = host;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = server_name.data();
    ssl.fdwChecks = checks;
    CERT_CHAIN_POLICY_PARA policy {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status {};
    status.cbSize = sizeof status;
    // The return value tells only whether the policy could run. The verdict is in status.dwError,
    // so both must be tested.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return "the server's certificate could not be checked (no policy)";
    if (status.dwError != 0)
        return policy_text(status.dwError);
    // Asks the chain itself again whether it ends at an exclusive root, so a pass from the policy
    // is not enough. The fallback path settled this above, where an untrusted root is expected.
    if (exclusive && (chain->TrustStatus.dwErrorStatus & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)))
        return policy_text(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
    return std::nullopt;
}

bool exclusive_roots_available()
{
    std::unique_ptr<void, StoreClose> empty(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    CERT_CHAIN_ENGINE_CONFIG config {};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = empty.get();
    HCERTCHAINENGINE created = nullptr;
    // The store is tested first because a null hExclusiveRoot asks for an ordinary engine, whose
    // creation would prove nothing about exclusive roots.
    if (!empty || !CertCreateCertificateChainEngine(&config, &created))
        return false;
    CertFreeCertificateChainEngine(created);
    return true;
}

std::string secure_failure_text(DWORD flags)
{
    // Several flags can be set at once and the first match wins: a certificate both expired and
    // from an unknown authority is reported as expired. The general flags come last so that they
    // don't hide a specific cause.
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
        return policy_text(static_cast<DWORD>(CERT_E_EXPIRED));
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
        return policy_text(static_cast<DWORD>(CERT_E_CN_NO_MATCH));
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)
        return policy_text(static_cast<DWORD>(CERT_E_REVOKED));
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)
        return policy_text(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT)
        return "the server's certificate is not valid";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR)
        return "the TLS handshake with the server failed (no common TLS version or cipher)";
    return "the secure connection to the server failed";
}

}
