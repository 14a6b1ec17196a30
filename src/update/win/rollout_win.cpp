// The installation's number for phased releases, kept on Windows in the
// player's roaming data folder.
#include "update/rollout.h"

#include "config/config.h"
#include "platform/folders.h"
#include "platform/win/files_win.h"
#include "platform/win/folders_win.h"
#include "platform/win/text_win.h"

#include <sodium.h>

#include <cstdlib>

namespace valdora::update {

namespace {

constexpr char const* number_file = "update-rollout";

int draw_number()
{
    if (sodium_init() < 0)
        std::abort();
    return static_cast<int>(randombytes_uniform(100));
}

// The stored number, if the file holds one ("0" to "99" and a line end).
std::optional<int> read_number(std::string const& file)
{
    auto const text = platform::win::read_small_file(file, 3);
    if (!text || text->size() < 2 || text->back() != '\n')
        return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i + 1 < text->size(); ++i) {
        char const c = (*text)[i];
        if (c < '0' || c > '9' || (i == 0 && c == '0' && text->size() == 3))
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

}

int installation_number(std::filesystem::path const& folder)
{
    if (folder.empty())
        return draw_number();
    std::string const path = platform::win::utf8(folder.wstring());
    // Made private when missing; one another user could write is not trusted.
    if (!platform::make_private_folder(path))
        return draw_number();

    std::string const file = path + "\\" + number_file;
    if (auto stored = read_number(file))
        return *stored;
    // Of two launchers drawing at once the first to place its number wins
    // and the other reads it; a file that holds no number is replaced.
    int const drawn = draw_number();
    std::string const text = std::to_string(drawn) + "\n";
    auto placed = platform::win::place_file(file, text, platform::win::Existing::keep);
    if (placed && !*placed) {
        if (auto stored = read_number(file))
            return *stored;
        (void)platform::win::place_file(file, text, platform::win::Existing::replace);
    }
    return drawn;
}

std::filesystem::path data_folder()
{
    auto folder = platform::win::roaming_folder(config::application_identifier);
    if (!folder)
        return {};
    return std::filesystem::path(platform::win::wide(*folder));
}

}
