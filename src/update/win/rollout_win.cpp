// The installation's number for phased releases, kept on Windows in the
// player's roaming data folder.
#include "update/rollout.h"

#include "config/config.h"
#include "platform/folders.h"
#include "platform/win/files_win.h"
#include "platform/win/folders_win.h"
#include "platform/win/text_win.h"
#include "update/rollout_number.h"

namespace valdora::update {

namespace {

constexpr char const* number_file = rollout_number::file_name;

int draw_number() { return rollout_number::draw(); }

// The stored number, if the file holds one.
std::optional<int> read_number(std::string const& file)
{
    auto const text = platform::win::read_small_file(file, 3);
    if (!text)
        return std::nullopt;
    return rollout_number::parse(*text);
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
