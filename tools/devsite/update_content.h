// The launcher updates the test build's development site offers: manifests
// and a test installer signed with the build's own key. Only a test build
// has them (the keys and signatures are made by its build).
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace valdora::devsite {

struct UpdateOptions {
    // The signed installer's body is sent in two pieces this far apart, so
    // the launcher's progress line can be seen.
    std::chrono::milliseconds pause { 0 };
};

// "/download/update/<case>/latest.json" and ".../installer", where <case> is
//   good           0.2.0, signed (prehashed) for 0.2.0
//   legacy         0.2.0, signed in the legacy form
//   tampered       the good signature, but one byte of the installer changed
//   wrong-version  0.2.0, signed for 0.1.9
//   unsigned       signed with a key the launcher does not trust
//   missing        the installer is not there (404)
//   current        announces 0.1.3, the running version
//   truncated      the good installer, its connection closed after 99 %
// Returns false when this build has no update files.
bool add_updates(httplib::Server&, UpdateOptions const&);

// "/download/releases/<name>/<file>": the files of a release folder that
// scripts/release.sh made (latest.json, the packages, their signatures),
// read from the folder at each request; the packages with the options'
// pause, as the test installer. False when it is not a folder.
bool add_release_folder(httplib::Server&, std::string const& name, std::string const& folder, UpdateOptions const&);

}
