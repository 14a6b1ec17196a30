#include "site/root_store.h"

#include "site/embedded_certificates.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <system_error>
#include <thread>
#include <vector>

namespace valdora::site {

namespace {

void free_store(X509_STORE* store) { X509_STORE_free(store); }

void add_certificates(X509_STORE* store, std::span<std::string_view const> pem_certificates, std::size_t& added)
{
    for (auto pem : pem_certificates) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (!bio)
            continue;
        if (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++added;
            X509_free(certificate);
        }
        BIO_free(bio);
    }
}

std::vector<std::string_view> built_in_list()
{
    auto public_list = embedded::public_root_certificates();
    std::vector<std::string_view> list(public_list.begin(), public_list.end());
#if VALDORA_SITE_TRUSTS_TEST_AUTHORITY
    auto test_list = embedded::test_authority_certificates();
    list.insert(list.end(), test_list.begin(), test_list.end());
#endif
    return list;
}

}

TrustAnchors TrustAnchors::parse(std::span<std::string_view const> pem_certificates)
{
    TrustAnchors anchors;
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return anchors;
    anchors.m_store.reset(store, free_store);
    add_certificates(store, pem_certificates, anchors.m_size);
    return anchors;
}

TrustAnchors const& public_roots()
{
    static TrustAnchors const anchors = TrustAnchors::parse(embedded::public_root_certificates());
    return anchors;
}

TrustAnchors const& built_in_roots()
{
    if (!built_in_roots_include_test_authority())
        return public_roots();
    static TrustAnchors const anchors = [] {
        auto list = built_in_list();
        return TrustAnchors::parse(list);
    }();
    return anchors;
}

void parse_built_in_roots_in_background()
{
    try {
        std::thread([] { (void)built_in_roots(); }).detach();
    } catch (std::system_error const&) {
    }
}

bool built_in_roots_include_test_authority()
{
#if VALDORA_SITE_TRUSTS_TEST_AUTHORITY
    return true;
#else
    return false;
#endif
}

}
