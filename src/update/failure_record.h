// The record of an update that failed (or went to the desktop's software
// installer), kept between starts so the same version is not handed over
// again at every start: "update-failed" in the state folder, three lines
//   version=<the version>
//   time=<unix seconds>
//   reason=<one line>
// written by the launcher and by the per-user installer alike.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::update {

inline constexpr std::string_view failure_record_name = "update-failed";
// The reason recorded for a Debian package handed to the software installer.
inline constexpr std::string_view handed_to_software_installer = "handed to the software installer";

struct FailureRecord {
    std::string version;
    std::int64_t time { 0 };
    std::string reason;
    bool operator==(FailureRecord const&) const = default;
};

std::string encode(FailureRecord const&);
// Nothing when the text lacks a version or a time; unknown lines are
// ignored, the last of repeated ones counts.
std::optional<FailureRecord> decode_failure_record(std::string_view text);

// Reads "<folder>/update-failed": nothing when there is none, or it is not a
// small regular file (a link is not followed).
std::optional<FailureRecord> read_failure_record(std::string const& folder);
// Writes it atomically (a temporary name in the same folder, then a rename).
// `folder` must be private (platform::make_private_folder).
Result<void> write_failure_record(std::string const& folder, FailureRecord const&);
void remove_failure_record(std::string const& folder);

// How long a failed version is left alone unless a newer one appears.
inline constexpr std::chrono::hours hold_back_period { 24 };

// Whether the announced version is held back by the record: the same
// version, recorded less than a day ago (a time ahead of `now`, after the
// clock was set back, does not hold anything back).
bool holds_back(FailureRecord const&, std::string_view announced_version, std::time_t now);

// Whether the running version has reached the recorded one, which makes the
// record obsolete (an unreadable recorded version does too).
bool outdated_by(FailureRecord const&, std::string_view running_version);

}
