/*
 * Opens libcurl, libcrypto and libssl at run time and fills one table of function pointers from
 * them. A single error text runs through every step: the first failure writes it, later ones leave
 * it alone, and an empty text at the end means the whole table is usable. The outcome, good or
 * bad, is kept for the life of the process.
 */
#include "site/http_library.h"

#include <dlfcn.h>

namespace valdora::site {

namespace {

// The names the libraries' packages give them: the interfaces the program
// was built against.
constexpr char const* curl_file = "libcurl.so.4";
constexpr char const* crypto_file = "libcrypto.so.3";
constexpr char const* ssl_file = "libssl.so.3";

// When `error` is not empty, some of `functions` may still be null, so the two must be read
// together.
struct Opened {
    HttpLibrary functions {};
    std::string error;
};

void* open_library(char const* file, std::string& error)
{
    // Their symbols stay out of the program's global scope; they are never closed.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library && error.empty()) {
        // dlerror() may return null, which std::string cannot be built from.
        char const* reason = dlerror();
        error = std::string("cannot open ") + file + ": " + (reason ? reason : "unknown error");
    }
    return library;
}

// `Function` is deduced from the field passed in, so the cast gives each symbol its declared
// signature. A missing symbol leaves the field null. A null library adds no message, because
// open_library() has already recorded one.
template<typename Function>
void find(void* library, char const* file, char const* name, Function& function, std::string& error)
{
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol) {
        if (library && error.empty())
            error = std::string(file) + " has no " + name;
        return;
    }
    function = reinterpret_cast<Function>(symbol);
}

Opened open()
{
    Opened opened;
    std::string& error = opened.error;
    HttpLibrary& f = opened.functions;
    void* curl = open_library(curl_file, error);
    void* crypto = open_library(crypto_file, error);
    void* ssl = open_library(ssl_file, error);

    decltype(&::curl_global_init) global_init = nullptr;
    find(curl, curl_file, "curl_global_init", global_init, error);
    find(curl, curl_file, "curl_easy_init", f.easy_init, error);
    find(curl, curl_file, "curl_easy_cleanup", f.easy_cleanup, error);
    find(curl, curl_file, "curl_easy_setopt", f.easy_setopt, error);
    find(curl, curl_file, "curl_easy_perform", f.easy_perform, error);
    find(curl, curl_file, "curl_easy_getinfo", f.easy_getinfo, error);
    find(curl, curl_file, "curl_easy_strerror", f.easy_strerror, error);
    find(curl, curl_file, "curl_slist_append", f.slist_append, error);
    find(curl, curl_file, "curl_slist_free_all", f.slist_free_all, error);

    find(crypto, crypto_file, "BIO_new_mem_buf", f.bio_new_mem_buf, error);
    find(crypto, crypto_file, "BIO_free", f.bio_free, error);
    find(crypto, crypto_file, "PEM_read_bio_X509", f.pem_read_bio_x509, error);
    find(crypto, crypto_file, "X509_free", f.x509_free, error);
    find(crypto, crypto_file, "X509_STORE_new", f.x509_store_new, error);
    find(crypto, crypto_file, "X509_STORE_free", f.x509_store_free, error);
    find(crypto, crypto_file, "X509_STORE_add_cert", f.x509_store_add_cert, error);
    find(crypto, crypto_file, "X509_STORE_up_ref", f.x509_store_up_ref, error);
    find(ssl, ssl_file, "SSL_CTX_set_cert_store", f.ssl_ctx_set_cert_store, error);

    // `global_init` is null if its lookup failed, but then `error` is set and the call is skipped.
    if (error.empty() && global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        error = "the HTTP client could not be initialised";
    return opened;
}

Opened const& opened()
{
    // A failed opening is kept too: later calls return the same error without trying again.
    static Opened const result = open();
    return result;
}

}

HttpLibrary const* http_library()
{
    // All or nothing: one missing function withholds the table, so callers need not check single
    // pointers.
    return opened().error.empty() ? &opened().functions : nullptr;
}

std::string http_library_error()
{
    return opened().error;
}

}
