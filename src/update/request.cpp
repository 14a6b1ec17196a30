/*
 * Builds the updater's https-only requests and words their failures, so that requests made here
 * share one user agent and failure texts name the address and reason.
 */
#include "update/request.h"

#include "config/config.h"

namespace valdora::update {

std::string updater_user_agent()
{
    return "valdora-updater/" + std::string(config::version);
}

site::ExchangeRequest updater_request(std::string address)
{
    return { .address = std::move(address), .user_agent = updater_user_agent(), .schemes = site::Schemes::https_only };
}

std::string request_error(std::string const& address, site::ExchangeResult const& result)
{
    return "error sending request for url (" + address + "): " + result.error;
}

}
