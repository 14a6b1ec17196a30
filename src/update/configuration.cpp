/*
 * Copies the config values into strings the caller owns and adds the result of
 * recorded_packaging_type(), so that the updater's settings travel as one value.
 */
#include "update/configuration.h"

#include "config/config.h"
#include "update/packaging.h"

namespace valdora::update {

UpdaterConfiguration built_in_configuration()
{
    return {
        .endpoints = { std::string(config::update_endpoint) },
        .pubkey = std::string(config::update_pubkey),
        .install_mode = std::string(config::update_install_mode),
        .current_version = std::string(config::version),
        .packaging_type = recorded_packaging_type(),
        .product_name = std::string(config::product_name),
    };
}

}
