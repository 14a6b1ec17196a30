// Hands addresses to the desktop's default handler for their scheme: the
// browser for web pages, the mail program for mail addresses.
#pragma once

#include "platform/shell.h"

#include <memory>
#include <string>

namespace valdora::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // Starts opening `address` with the default handler of its scheme and
    // returns at once. The address is handed over as one argument, never
    // through a shell; whether a handler starts is not observed. Main thread.
    virtual void open(std::string const& address) = 0;
};

// The opener service: makes the desktop's opener the application's managed
// `Opener` when the application is built.
std::unique_ptr<Service> opener_service();

}
