/*
 * Exercises argument checking, dispatch and the reply channel without a running application: the
 * app and window pointers are null, and the spawner merely queues tasks. Replies land in a
 * Recorded through the sink that call() builds, so a test can count them before and after a queued
 * task runs. The table of cases near the end fixes which commands run on a worker.
 */
#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <thread>

namespace valdora {
namespace {

// The whole error text is compared, not just the failure. A key present with null is a wrong type
// and not a missing key, keys are matched by exact case, and extra keys pass.
TEST(CommandTable, ArgumentChecks)
{
    struct Case {
        char const* command;
        nlohmann::json arguments;
        char const* error; // nullptr: accepted
    } cases[] {
        { "play", nlohmann::json::object(), "command play missing required key fullscreen" },
        { "play", { { "fullscreen", "yes" } }, "invalid type for key fullscreen of command play: expected a boolean, got a string" },
        { "play", { { "fullscreen", nullptr } }, "invalid type for key fullscreen of command play: expected a boolean, got null" },
        { "play", { { "fullscreen", true }, { "extra", 1 } }, nullptr },
        { "open_external", { { "url", 5 } }, "invalid type for key url of command open_external: expected a string, got a number" },
        { "open_external", { { "URL", "https://x" } }, "command open_external missing required key url" },
        { "open_external", { { "url", "https://x" } }, nullptr },
        { "launcher_info", { { "anything", 1 } }, nullptr },
    };
    for (auto const& c : cases) {
        // The looked-up command is dereferenced without a check, so each row must name one that is
        // in the table.
        auto result = check_arguments(*find_command(c.command), c.arguments);
        if (c.error)
            EXPECT_EQ(result.ok() ? "" : result.error(), c.error) << c.command << " " << c.arguments.dump();
        else
            EXPECT_TRUE(result.ok()) << c.command << " " << c.arguments.dump();
    }
}

// The count and the last result are kept apart because a second reply would otherwise just
// overwrite the first unnoticed.
struct Recorded {
    int replies { 0 };
    std::optional<Result<nlohmann::json>> last;
};

Invocation call(std::string command, nlohmann::json arguments, Recorded& recorded)
{
    // The sink holds a reference, so the Recorded must outlive the channel wherever it is moved.
    // Even an unanswered channel that is only destroyed writes to it.
    return { std::move(command), std::move(arguments), "launcher", ReplyChannel([&recorded](Result<nlohmann::json> result) {
        ++recorded.replies;
        recorded.last = std::move(result);
    }) };
}

TEST(CommandTable, DispatchRunsSynchronousBodiesAtOnceAndTasksOnTheSpawner)
{
    std::vector<std::function<void()>> tasks;
    // Queuing the task instead of running it lets the test look at the state between dispatch and
    // the reply.
    Dispatcher dispatcher([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    int bodies_run = 0;
    ASSERT_TRUE(dispatcher.add("launcher_info", [&](CommandCall const&) -> Result<nlohmann::json> { ++bodies_run; return nlohmann::json { { "v", 1 } }; }).ok());
    ASSERT_TRUE(dispatcher.add("play", [&](CommandCall const& c) -> Result<nlohmann::json> { ++bodies_run; return c.arguments["fullscreen"]; }).ok());
    EXPECT_FALSE(dispatcher.add("format_disk", [](CommandCall const&) -> Result<nlohmann::json> { return nlohmann::json(nullptr); }).ok());
    StartupSettings cfg { .server = "https://x" };

    Recorded sync;
    EXPECT_TRUE(dispatcher.dispatch(call("launcher_info", nlohmann::json::object(), sync), cfg, nullptr, nullptr));
    EXPECT_EQ(sync.replies, 1);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(sync.last->value(), (nlohmann::json { { "v", 1 } }));

    Recorded async;
    EXPECT_TRUE(dispatcher.dispatch(call("play", { { "fullscreen", true } }, async), cfg, nullptr, nullptr));
    EXPECT_EQ(async.replies, 0) << "an asynchronous command replies from its task";
    ASSERT_EQ(tasks.size(), 1u);
    // The task runs on a real second thread. The join makes its writes to the record and the
    // counter visible before they are read below.
    std::thread(tasks[0]).join();
    EXPECT_EQ(async.replies, 1);
    EXPECT_EQ(async.last->value(), true);

    Recorded rejected;
    // Arguments are checked before anything is queued, so even an asynchronous command is rejected
    // at once. The true return means the call was handled, not that it succeeded.
    EXPECT_TRUE(dispatcher.dispatch(call("play", { { "fullscreen", "yes" } }, rejected), cfg, nullptr, nullptr));
    EXPECT_EQ(rejected.replies, 1);
    EXPECT_FALSE(rejected.last->ok());
    EXPECT_EQ(tasks.size(), 1u) << "a rejected call starts no task";

    Recorded missing;
    // The name news is in the table but was given no body in this test, which is enough for
    // dispatch to return false.
    EXPECT_FALSE(dispatcher.dispatch(call("news", nlohmann::json::object(), missing), cfg, nullptr, nullptr))
        << "a command without a body is left to the shell";
    // One run for launcher_info and one for play; neither the rejected call nor the one without a
    // body adds to it.
    EXPECT_EQ(bodies_run, 2);
}

// The caller is the UI thread: what may wait (the site, the updater, Play)
// runs on a worker; what answers from memory or drives a window at once runs
// there. A name differing only in case is another name.
TEST(CommandTable, EachCommandRunsWhereItMust)
{
    struct Case {
        char const* command;
        nlohmann::json arguments;
        bool on_worker;
    };
    auto const none = nlohmann::json::object();
    Case const cases[] {
        { "app_update", none, true },
        { "news", none, true },
        { "server_status", none, true },
        { "start_update", none, true },
        { "play", { { "fullscreen", false } }, true },
        { "launcher_info", none, false },
        { "open_external", { { "url", "https://example.com/" } }, false },
        { "toggle_fullscreen", none, false },
    };
    StartupSettings cfg { .server = "https://x" };
    auto body = [](CommandCall const&) -> Result<nlohmann::json> { return nlohmann::json(nullptr); };
    for (auto const& c : cases) {
        // Outlives the tasks: a task dropped unrun still answers it.
        Recorded recorded;
        std::vector<std::function<void()>> tasks;
        // A new dispatcher and queue for each row keep the task count to that one command.
        Dispatcher dispatcher([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
        ASSERT_TRUE(dispatcher.add(c.command, body).ok()) << c.command;
        ASSERT_TRUE(dispatcher.dispatch(call(c.command, c.arguments, recorded), cfg, nullptr, nullptr)) << c.command;
        // The two counts mirror each other: a worker command leaves one task and no reply yet,
        // while a synchronous one leaves no task and one reply.
        EXPECT_EQ(tasks.size(), c.on_worker ? 1u : 0u) << c.command;
        EXPECT_EQ(recorded.replies, c.on_worker ? 0 : 1) << c.command;
    }
    Dispatcher dispatcher([](std::function<void()>) { });
    EXPECT_FALSE(dispatcher.add("Play", body).ok());
}

TEST(CommandTable, ReplyChannelAnswersExactlyOnce)
{
    Recorded recorded;
    {
        // The null arguments do no harm here, as the call is never dispatched and only its channel
        // is used. The block ends before the count is read, so the one reply expected covers both
        // sends and the destructor.
        auto invocation = call("news", nullptr, recorded);
        invocation.reply.send(nlohmann::json(1));
        invocation.reply.send(nlohmann::json(2));
    }
    EXPECT_EQ(recorded.replies, 1);
    EXPECT_EQ(recorded.last->value(), 1);

    Recorded dropped;
    { auto invocation = call("news", nullptr, dropped); }
    EXPECT_EQ(dropped.replies, 1);
    EXPECT_FALSE(dropped.last->ok()) << "a channel dropped unanswered rejects the call";
}

}
}
