// The decoder of messages from pages, then the command table's checks of the
// call, as the shell runs them before dispatch; and the reply that would go
// back with the call's id.
#include "bridge/command_table.h"
#include "bridge/message.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto decoded = valdora::bridge::decode_message(std::string_view(reinterpret_cast<char const*>(data), size));
    nlohmann::json reply { { "id", decoded.id }, { "ok", decoded.message.ok() } };
    if (decoded.message) {
        if (auto const* spec = valdora::find_command(decoded.message->command)) {
            auto checked = valdora::check_arguments(*spec, decoded.message->arguments);
            if (!checked)
                reply["error"] = checked.error();
        }
    } else {
        reply["error"] = decoded.message.error();
    }
    (void)reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
