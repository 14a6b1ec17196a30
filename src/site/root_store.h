// The root certification authorities site requests trust. They are compiled
// into the program; the system's certificate store is never consulted.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

struct x509_store_st;

namespace valdora::site {

// The TLS library's store of roots: OpenSSL's X509_STORE, or on Windows a
// CryptoAPI memory store (an HCERTSTORE).
#ifdef _WIN32
using NativeTrustStore = void;
#else
using NativeTrustStore = x509_store_st;
#endif

// A set of root authorities parsed into one certificate store. The store is
// never changed after parsing, so any number of TLS connections on any
// threads can share it (each takes its own reference).
class TrustAnchors {
public:
    // Parses PEM certificates; texts that do not parse are left out. Without
    // the TLS library (see http_library.h) the store is empty: store() is null.
    static TrustAnchors parse(std::span<std::string_view const> pem_certificates);

    NativeTrustStore* store() const { return m_store.get(); }
    std::size_t size() const { return m_size; }

private:
    std::shared_ptr<NativeTrustStore> m_store;
    std::size_t m_size { 0 };
};

// The public roots of a release build. Parsed on first use, once per process.
TrustAnchors const& public_roots();

// The roots site requests use unless told otherwise: the public roots, plus
// the build's test authority in a test build (so the program can reach the
// local development site over https). Parsed once per process.
TrustAnchors const& built_in_roots();

// Opens the HTTP library (see http_library.h) and parses the built-in roots
// on a thread of its own, so that a start need not wait for either; whoever
// asks for them sooner waits until they are ready. Without a thread both
// happen on first use as usual.
void parse_built_in_roots_in_background();

// Whether this build's built-in roots include the test authority.
bool built_in_roots_include_test_authority();

}
