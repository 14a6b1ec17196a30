// The check of a server's certificate chain against the built-in roots alone:
// the system's store of roots is not consulted, as on every other platform.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <optional>
#include <string>

namespace valdora::site::win {

// After the TLS handshake of `request`: whether the server's certificate chains
// to one of `roots`, is valid now, is meant for a TLS server and names `host`
// (a DNS name or an IP address). Nothing, or why not.
std::optional<std::string> check_server_certificate(HINTERNET request, HCERTSTORE roots, std::wstring const& host);

// Whether this system's chain engines take exclusive roots (Windows 7 and
// later do; Wine 8 does not). Without them the check above takes the
// system's default engine and accepts only chains that end at a built-in root.
bool exclusive_roots_available();

// Why WinHTTP's own check of the handshake failed, from the flags of its
// secure-failure notice.
std::string secure_failure_text(DWORD flags);

}
