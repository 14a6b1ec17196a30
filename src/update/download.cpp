/*
 * Collects the body of one GET in a ByteBuffer and maps each way the exchange can end to the
 * buffer or an error text. The head callback sets the announced total that the piece callback
 * passes on to the progress callback. Both work on locals of download() by reference, so they are
 * valid only while it runs.
 */
#include "update/download.h"

#include "update/request.h"

namespace valdora::update {

Result<ByteBuffer> download(std::string const& address, ProgressCallback const& progress, DownloadSettings const& settings)
{
    ByteBuffer bytes;
    std::optional<std::uint64_t> total;
    std::uint64_t done = 0;
    std::uint64_t const max_size = settings.max_size;
    auto request = updater_request(address);
    request.accept = "application/octet-stream";
    request.roots = settings.roots;
    request.limits = {
        .time_limit = settings.time_limit,
        .stall_limit = settings.stall_limit,
        .minimum_rate = settings.minimum_rate,
        .max_body = max_size,
        // Larger pieces than libcurl's default 16 KiB: fewer calls and
        // progress events for a large installer.
        .piece_size = 256 * 1024,
    };
    request.on_head = [&](site::ResponseHead const& head) {
        // Refusing here keeps an error page out of the buffer; the status is reported from the
        // result below.
        if (head.status < 200 || head.status > 299)
            return false;
        // The result of reserve is dropped on purpose: append still tells whether each piece fits.
        total = head.content_length;
        // Room for the whole announced body at once (a size beyond the cap
        // ends the exchange before this).
        if (total && *total <= max_size)
            (void)bytes.reserve(static_cast<std::size_t>(*total));
        return true;
    };
    request.on_piece = [&](std::string_view piece) {
        // Progress is reported only once the piece is stored, and its count includes that piece.
        done += piece.size();
        if (!bytes.append(piece))
            return false;
        if (progress)
            progress(done, total);
        return true;
    };
    auto const result = site::exchange(request);
    switch (result.end) {
    case site::ExchangeEnd::complete:
        break;
    case site::ExchangeEnd::refused_at_head: {
        std::string text = "Download request failed with status: " + std::to_string(result.head->status);
        if (auto reason = site::reason_phrase(result.head->status); !reason.empty())
            text.append(" ").append(reason);
        return Error { std::move(text) };
    }
    case site::ExchangeEnd::body_too_large:
        return Error { "the installer is larger than " + std::to_string(max_size) + " bytes" };
    // The piece callback returns false only when append fails, so this end means memory ran out.
    case site::ExchangeEnd::stopped_by_reader:
        return Error { "the installer does not fit in memory" };
    case site::ExchangeEnd::time_limit_passed: {
        // Whole minutes are shown as minutes: 600 seconds gives "10 minutes", 90 gives "90
        // seconds".
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.time_limit).count();
        return Error { "the download took longer than " + (seconds % 60 == 0 ? std::to_string(seconds / 60) + " minutes" : std::to_string(seconds) + " seconds") };
    }
    case site::ExchangeEnd::failed:
        return Error { request_error(address, result) };
    }
    return bytes;
}

}
