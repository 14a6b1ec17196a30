/*
 * Parses the PEM texts compiled into the program into certificate stores that are built once and
 * then shared. Parsing goes through the HTTP library's function table, so the first request for
 * roots also opens that library. Function-local statics hold the results, which makes simultaneous
 * first callers wait for one parse.
 */
#include "site/root_store.h"

#include "site/embedded_certificates.h"
#ifndef _WIN32
#include "site/http_library.h"
#endif

#include <system_error>
#include <thread>
#include <vector>

namespace valdora::site {

namespace {

#ifndef _WIN32
// Reads one certificate from each text and skips a text that fails at any step; `added` counts
// just those the store accepted.
void add_certificates(HttpLibrary const& library, X509_STORE* store, std::span<std::string_view const> pem_certificates, std::size_t& added)
{
    for (auto pem : pem_certificates) {
        BIO* bio = library.bio_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (!bio)
            continue;
        if (X509* certificate = library.pem_read_bio_x509(bio, nullptr, nullptr, nullptr)) {
            if (library.x509_store_add_cert(store, certificate) == 1)
                ++added;
            // The store takes its own reference to a certificate it accepts, so ours is released
            // either way.
            library.x509_free(certificate);
        }
        library.bio_free(bio);
    }
}
#endif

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

// Windows: win/trust_anchors_win.cpp.
#ifndef _WIN32
TrustAnchors TrustAnchors::parse(std::span<std::string_view const> pem_certificates)
{
    TrustAnchors anchors;
    HttpLibrary const* library = http_library();
    X509_STORE* store = library ? library->x509_store_new() : nullptr;
    if (!store)
        return anchors;
    // The store is freed through the library's own function when the last copy of the anchors
    // goes.
    anchors.m_store.reset(store, library->x509_store_free);
    add_certificates(*library, store, pem_certificates, anchors.m_size);
    return anchors;
}
#endif

TrustAnchors const& public_roots()
{
    static TrustAnchors const anchors = TrustAnchors::parse(embedded::public_root_certificates());
    return anchors;
}

TrustAnchors const& built_in_roots()
{
    // Sharing the public object here avoids parsing the same list into a second store.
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
        // The result is dropped because the call is made to fill the static that later callers
        // read.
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
