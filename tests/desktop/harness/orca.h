// What a blind player hears: Debian's Orca screen reader, run for one Home
// (harness/orca_speech.py), with speech going through a speech-dispatcher of that
// Home's own that has no sound device (its dummy voice into ALSA's null
// device). Every utterance is in Orca's debug log as a "SPEECH OUTPUT:" line;
// said() reads them in order while Orca runs.
//
//   Orca orca(home, environment);    started, and heard saying it is on
//   orca.said()                      every utterance so far
//   orca.hear(from, matches, limit)  the first utterance from number `from`
//                                    on that matches, waiting up to `limit`
#pragma once

#include "harness/home.h"
#include "harness/process.h"

#include <regex>

namespace desktop {

class Orca : public Process {
public:
    Orca(Home const& home, Environment const& environment)
        : Process(VALDORA_ORCA, arguments(home), with(home, environment), Io::Captured, home.logs())
        , m_log(log_file(home))
    {
        EXPECT_TRUE(eventually([&] { return !said().empty(); }, 60s, 100ms)) << "Orca said nothing: " << errors();
    }

    std::vector<std::string> said() const
    {
        static std::regex const utterance(R"(^[0-9:.]+ - SPEECH OUTPUT: '(.*)'(?: voice=\w+)?(?: ?\{[^{}]*\})?$)");
        std::vector<std::string> found;
        std::istringstream log(read_file(m_log));
        std::smatch match;
        for (std::string line; std::getline(log, line);) {
            if (std::regex_match(line, match, utterance))
                found.push_back(match[1]);
        }
        return found;
    }

    // The first utterance from number `from` on that `matches`.
    template<typename Predicate>
    std::optional<std::string> hear(size_t from, Predicate matches, std::chrono::milliseconds limit)
    {
        std::optional<std::string> heard;
        eventually([&] {
            auto all = said();
            for (size_t i = from; i < all.size() && !heard; ++i) {
                if (matches(all[i]))
                    heard = all[i];
            }
            return heard.has_value();
        },
            limit, 100ms);
        return heard;
    }

    // Everything said from number `from` on, one utterance a line, for messages.
    std::string transcript(size_t from = 0) const
    {
        std::string text;
        auto all = said();
        for (size_t i = from; i < all.size(); ++i)
            text += "  " + all[i] + "\n";
        return text;
    }

private:
    static fs::path log_file(Home const& home) { return home.logs() / "orca-debug.log"; }

    static std::vector<std::string> arguments(Home const& home)
    {
        fs::path prefs = home.path() / "orca";
        fs::create_directories(prefs);
        return { "--user-prefs=" + prefs.string(), "--debug-file=" + log_file(home).string() };
    }

    static Environment with(Home const& home, Environment const& environment)
    {
        // speech-dispatcher reads its user configuration from here when Orca
        // starts it.
        fs::path folder = home.config() / "speech-dispatcher";
        fs::create_directories(folder);
        std::ofstream(folder / "speechd.conf") << "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"
                                               << "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n";
        Environment all = home.environment();
        all.emplace_back("HOME", home.path().string());
        all.insert(all.end(), environment.begin(), environment.end());
        return all;
    }

    fs::path m_log;
};

}
