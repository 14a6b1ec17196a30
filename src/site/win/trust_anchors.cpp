// The built-in roots as a CryptoAPI memory store: the exclusive roots of the
// chain engine that checks every server (win/server_certificate.h).
#include "site/root_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace valdora::site {

// Unreadable entries are skipped, so one bad certificate does not lose the rest. If no store can
// be opened, the result has none.
TrustAnchors TrustAnchors::parse(std::span<std::string_view const> pem_certificates)
{
    TrustAnchors anchors;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!store)
        return anchors;
    // The store now closes through m_store, so the raw handle below is only borrowed.
    anchors.m_store.reset(store, [](void* opened) { CertCloseStore(opened, 0); });
    for (auto pem : pem_certificates) {
        DWORD size = 0;
        // The first call only measures the decoded size; the second one decodes.
        if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        // A certificate already in the store also counts as a success, so repeats raise m_size
        // too.
        if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_USE_EXISTING, nullptr))
            ++anchors.m_size;
    }
    return anchors;
}

}
