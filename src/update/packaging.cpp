/*
 * Reads the one-word packaging type stored beside a program and accepts it only if its length and
 * characters fit; a missing or odd file gives an empty string.
 */
#include "update/packaging.h"

#include <fstream>
#include <system_error>

namespace valdora::update {

std::string packaging_type_of(std::filesystem::path const& program)
{
    std::filesystem::path const file = program.parent_path() / packaging_type_file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {};
    std::ifstream stream(file, std::ios::binary);
    // One short word and its line end; anything longer is not ours.
    char text[20] {};
    // A short read sets the stream's fail bit, but gcount still holds the true count. An overlong
    // file fills all 20 bytes and so fails the 16-character limit instead of being cut to fit.
    stream.read(text, sizeof text);
    std::string type(text, static_cast<std::size_t>(stream.gcount()));
    if (type.ends_with('\n'))
        type.pop_back();
    if (type.empty() || type.size() > 16)
        return {};
    for (char c : type) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return {};
    }
    return type;
}

std::string recorded_packaging_type()
{
#if defined(_WIN32)
    return windows_packaging_type;
#else
    std::error_code error;
    auto const program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : packaging_type_of(program);
#endif
}

}
