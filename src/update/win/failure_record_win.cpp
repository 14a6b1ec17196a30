// The record of a failed update on Windows: replaced whole, never read
// through a link.
#include "update/failure_record.h"

#include "platform/win/files_win.h"
#include "platform/win/text_win.h"

#include <windows.h>

namespace valdora::update {

namespace {

// A record is three short lines; anything larger is not one.
constexpr std::size_t max_record_size = 4096;

std::string record_path(std::string const& folder)
{
    return folder + "\\" + std::string(failure_record_name);
}

}

std::optional<FailureRecord> read_failure_record(std::string const& folder)
{
    auto const text = platform::win::read_small_file(record_path(folder), max_record_size);
    if (!text)
        return std::nullopt;
    return decode_failure_record(*text);
}

Result<void> write_failure_record(std::string const& folder, FailureRecord const& record)
{
    auto placed = platform::win::place_file(record_path(folder), encode(record), platform::win::Existing::replace);
    if (!placed)
        return Error { "the update record could not be written: " + placed.error() };
    return {};
}

void remove_failure_record(std::string const& folder)
{
    DeleteFileW(platform::win::wide(record_path(folder)).c_str());
}

}
