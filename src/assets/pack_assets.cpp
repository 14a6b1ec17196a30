// pack_assets: the build step that turns a page folder into a C++ source file
// holding an asset store (see asset_store.h).
//
//   pack_assets --root DIR --output FILE.cpp --namespace NS --function NAME
//
// Every regular file below DIR becomes one asset, keyed by its path relative
// to DIR with forward slashes and one leading "/", and compressed as a single
// brotli stream. The output defines `NS::NAME()` returning the store. The same
// input always gives the same output, and an unchanged output file is left
// untouched so that nothing recompiles.

#include "assets/key_hash.h"
#include "assets/media_types.h"

#include <algorithm>
#include <bit>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path root;
    fs::path output;
    std::string namespace_name;
    std::string function_name;
};

struct PackedFile {
    std::string key;
    std::string_view media_type;
    std::string compressed;
    std::size_t original_size;
};

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "pack_assets: " << message << '\n';
    std::exit(1);
}

bool is_identifier(std::string_view text)
{
    if (text.empty() || (text.front() >= '0' && text.front() <= '9'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool is_qualified_name(std::string_view text)
{
    for (;;) {
        auto const separator = text.find("::");
        if (!is_identifier(text.substr(0, separator)))
            return false;
        if (separator == std::string_view::npos)
            return true;
        text.remove_prefix(separator + 2);
    }
}

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const name = argv[i];
        if (i + 1 == argc)
            fail("missing value for " + std::string(name));
        std::string const value = argv[++i];
        if (name == "--root")
            options.root = value;
        else if (name == "--output")
            options.output = value;
        else if (name == "--namespace")
            options.namespace_name = value;
        else if (name == "--function")
            options.function_name = value;
        else
            fail("unknown option " + std::string(name));
    }
    if (options.root.empty() || options.output.empty() || options.function_name.empty())
        fail("usage: pack_assets --root DIR --output FILE --namespace NS --function NAME");
    if (!options.namespace_name.empty() && !is_qualified_name(options.namespace_name))
        fail("not a namespace name: " + options.namespace_name);
    if (!is_identifier(options.function_name))
        fail("not a function name: " + options.function_name);
    return options;
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        fail("cannot read " + path.string());
    return bytes;
}

BrotliEncoderMode mode_for(std::string_view media_type)
{
    if (media_type.starts_with("font/"))
        return BROTLI_MODE_FONT;
    if (media_type.starts_with("text/") || media_type.ends_with("+xml") || media_type == "application/json")
        return BROTLI_MODE_TEXT;
    return BROTLI_MODE_GENERIC;
}

// Best compression, with the smallest window that holds the whole file so the
// decoder never reserves more memory than the file needs.
std::string compress(std::string const& bytes, BrotliEncoderMode mode, std::string const& key)
{
    int window_bits = BROTLI_MIN_WINDOW_BITS;
    while (window_bits < BROTLI_MAX_WINDOW_BITS && (std::size_t(1) << window_bits) - 16 < bytes.size())
        ++window_bits;

    std::size_t compressed_size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
    std::string compressed(compressed_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits, mode, bytes.size(),
            reinterpret_cast<std::uint8_t const*>(bytes.data()), &compressed_size,
            reinterpret_cast<std::uint8_t*>(compressed.data())))
        fail("cannot compress " + key);
    compressed.resize(compressed_size);

    // Check the round trip here rather than discover a bad stream at run time.
    std::string decoded(bytes.size(), '\0');
    std::size_t decoded_size = decoded.size();
    if (BrotliDecoderDecompress(compressed.size(), reinterpret_cast<std::uint8_t const*>(compressed.data()),
            &decoded_size, reinterpret_cast<std::uint8_t*>(decoded.data()))
            != BROTLI_DECODER_RESULT_SUCCESS
        || decoded_size != bytes.size() || decoded != bytes)
        fail("round trip failed for " + key);
    return compressed;
}

std::vector<PackedFile> pack_folder(fs::path const& root)
{
    std::error_code error;
    if (!fs::is_directory(root, error))
        fail("not a folder: " + root.string());

    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    if (error)
        fail("cannot list " + root.string() + ": " + error.message());

    std::vector<PackedFile> packed;
    for (auto const& file : files) {
        std::string key = "/" + file.lexically_relative(root).generic_string();
        auto const media_type = valdora::assets::media_type_for(key);
        auto const bytes = read_file(file);
        auto compressed = compress(bytes, mode_for(media_type), key);
        packed.push_back({ std::move(key), media_type, std::move(compressed), bytes.size() });
    }
    std::sort(packed.begin(), packed.end(), [](auto const& a, auto const& b) { return a.key < b.key; });
    return packed;
}

struct SlotTable {
    std::uint64_t seed;
    std::vector<std::uint32_t> slots;
};

// A perfect hash: the first seed for which every key has a slot of its own, in
// a table at least twice as large as the store (grown if no seed is found).
SlotTable place_keys(std::vector<PackedFile> const& files)
{
    for (std::size_t size = std::bit_ceil(std::max<std::size_t>(1, files.size() * 2));; size *= 2) {
        for (std::uint64_t seed = 0; seed < 4096; ++seed) {
            std::vector<std::uint32_t> slots(size, 0);
            bool collided = false;
            for (std::size_t index = 0; index < files.size() && !collided; ++index) {
                auto& slot = slots[valdora::assets::hash_key(files[index].key, seed) & (size - 1)];
                collided = slot != 0;
                slot = static_cast<std::uint32_t>(index + 1);
            }
            if (!collided)
                return { seed, std::move(slots) };
        }
    }
}

// Bytes as a narrow string literal: printable ASCII as itself, everything else
// as a three-digit octal escape (which can never swallow a following digit, as
// a hex escape would). GCC reads such literals far faster than brace lists.
void append_literal(std::string& out, std::string_view bytes)
{
    out += '"';
    for (char c : bytes) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
    }
    out += '"';
}

std::string generate_source(Options const& options, std::vector<PackedFile> const& files, SlotTable const& table)
{
    std::string out;
    out += "// Generated by pack_assets. Do not edit.\n";
    out += "#include \"assets/asset_store.h\"\n\n";
    out += "#include <cstdint>\n\n";
    out += "namespace {\n\n";

    constexpr std::size_t bytes_per_line = 100;
    for (std::size_t index = 0; index < files.size(); ++index) {
        out += "// ";
        for (char c : files[index].key)
            out += c >= 0x20 && c < 0x7f && c != '\\' ? c : '_';
        out += "\nconstexpr char asset_data_" + std::to_string(index) + "[] =\n";
        std::string_view const data = files[index].compressed;
        for (std::size_t offset = 0; offset < data.size(); offset += bytes_per_line) {
            out += "    ";
            append_literal(out, data.substr(offset, bytes_per_line));
            out += '\n';
        }
        out += ";\n\n";
    }

    if (files.empty()) {
        out += "constexpr std::span<valdora::assets::Asset const> assets {};\n\n";
    } else {
        out += "constexpr valdora::assets::Asset assets[] = {\n";
        for (std::size_t index = 0; index < files.size(); ++index) {
            auto const& file = files[index];
            out += "    { ";
            append_literal(out, file.key);
            out += ", ";
            append_literal(out, file.media_type);
            out += ", { asset_data_" + std::to_string(index) + ", " + std::to_string(file.compressed.size()) + " }, ";
            out += std::to_string(file.original_size) + " },\n";
        }
        out += "};\n\n";
    }

    out += "constexpr std::uint32_t slots[] = {";
    for (std::size_t index = 0; index < table.slots.size(); ++index) {
        out += index % 16 == 0 ? "\n    " : " ";
        out += std::to_string(table.slots[index]) + ",";
    }
    out += "\n};\n\n";
    out += "constexpr valdora::assets::Store store { assets, slots, " + std::to_string(table.seed) + "u };\n\n";
    out += "}\n\n";

    if (!options.namespace_name.empty())
        out += "namespace " + options.namespace_name + " {\n\n";
    out += "valdora::assets::Store const& " + options.function_name + "()\n{\n    return store;\n}\n";
    if (!options.namespace_name.empty())
        out += "\n}\n";
    return out;
}

void write_if_changed(fs::path const& path, std::string const& content)
{
    std::error_code error;
    if (fs::exists(path, error) && read_file(path) == content)
        return;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, path, error);
    if (error)
        fail("cannot write " + path.string() + ": " + error.message());
}

}

int main(int argc, char** argv)
{
    auto const options = parse_options(argc, argv);
    auto const files = pack_folder(options.root);
    auto const table = place_keys(files);
    write_if_changed(options.output, generate_source(options, files, table));
    return 0;
}
