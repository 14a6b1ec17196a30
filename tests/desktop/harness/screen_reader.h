// What a screen reader sees of a program: its accessible objects, their
// actions and the events they send, read over AT-SPI (the session's
// accessibility bus) by a helper, screen_reader.py (python3-pyatspi), which
// runs beside the test as a Process of its own.
//
//   ScreenReader reader(home, launcher.pid());
//   reader.wait_for("push button", "Play")   waits until the tree holds that object
//   reader.tree()                            every object, in reading order:
//                                            {depth, role, name, description,
//                                            text, attributes, states, actions}
//   reader.act("push button", "Play", "press")
//   reader.heard(predicate, limit)           an event the program sent:
//                                            {event, role, name, text, live}
#pragma once

#include "harness/home.h"
#include "harness/process.h"

#include <algorithm>

namespace desktop {

class ScreenReader : public Process {
public:
    ScreenReader(Home const& home, pid_t program)
        : Process(VALDORA_SCREEN_READER, { std::to_string(program) }, home.environment(), Io::LineProtocol, home.logs())
    {
        EXPECT_TRUE(wait_ready()) << "the screen reader helper did not start: " << errors();
    }

    // The program's accessible objects in reading order; empty when it is
    // not on the accessibility bus (yet).
    json tree()
    {
        auto answer = request({ { "op", "tree" } });
        return answer.value("ok", false) ? answer["value"] : json::array();
    }
    // Waits until the tree holds an object of `role` named `name`.
    bool wait_for(std::string const& role, std::string const& name, std::chrono::milliseconds limit = 30s)
    {
        return eventually([&] {
            json found = tree();
            return std::any_of(found.begin(), found.end(), [&](json const& node) { return node["role"] == role && node["name"] == name; });
        },
            limit, 250ms);
    }
    // Performs `action` of the first object of `role` named `name`: "" when
    // done, else what went wrong.
    std::string act(std::string const& role, std::string const& name, std::string const& action)
    {
        auto answer = request({ { "op", "act" }, { "role", role }, { "name", name }, { "action", action } });
        return answer.value("ok", false) ? std::string() : answer.value("error", "no answer");
    }
    // Whether the program sent an event that `matches`, before now or within `limit`.
    template<typename Predicate>
    bool heard(Predicate matches, std::chrono::milliseconds limit)
    {
        auto event = [&](json const& line) { return line.contains("event") && matches(line); };
        return std::any_of(lines().begin(), lines().end(), event) || read_until(event, limit).has_value();
    }
};

}
