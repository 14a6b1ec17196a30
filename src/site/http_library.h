// libcurl and the TLS library under it, opened when first needed rather than
// linked into the program: loading and relocating them (with the libraries
// they bring) held the launcher's first frame back by about 10 ms, and the
// first frame needs neither. Site requests and the updater reach both only
// through here.
#pragma once

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace valdora::site {

// The functions the program uses, with the libraries' own signatures.
struct HttpLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;

    decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
    decltype(&::BIO_free) bio_free;
    decltype(&::PEM_read_bio_X509) pem_read_bio_x509;
    decltype(&::X509_free) x509_free;
    decltype(&::X509_STORE_new) x509_store_new;
    decltype(&::X509_STORE_free) x509_store_free;
    decltype(&::X509_STORE_add_cert) x509_store_add_cert;
    decltype(&::X509_STORE_up_ref) x509_store_up_ref;
    decltype(&::SSL_CTX_set_cert_store) ssl_ctx_set_cert_store;
};

// Opens the libraries and sets libcurl up for the whole process, once, on
// whichever thread asks first (the others wait). nullptr when they cannot be
// opened; http_library_error() then says why.
HttpLibrary const* http_library();
std::string http_library_error();

}
