// Many site calls at once, as the shell runs them: dispatched from several
// threads, run as tasks on worker threads, their replies posted to one
// main-loop thread that hands them back.
#include "bridge/command_table.h"
#include "site/site_commands.h"

#include "test_servers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>

namespace valdora::site {
namespace {

using nlohmann::json;
using testing::Certificate;
using testing::LocalServer;

// Stands in for the event loop: tasks posted from any thread run, in order,
// on the thread that calls `run_until`.
class MainLoop {
public:
    void post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_posted.notify_one();
    }

    // Runs posted tasks until `done` holds (checked on this thread) or no task
    // came for `idle`; whether `done` held.
    template<typename Predicate>
    bool run_until(Predicate done, std::chrono::seconds idle)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_posted.wait_for(lock, idle, [&] { return !m_tasks.empty(); }))
                    return false;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }

    // Runs what is queued now, without waiting.
    void run_pending()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

// Starts each task on a thread of its own and joins them all at the end.
class Workers {
public:
    ~Workers() { join(); }
    void join()
    {
        std::lock_guard lock(m_mutex);
        for (auto& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    void spawn(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back(std::move(task));
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

TEST(ConcurrentCalls, EveryReplyArrivesOnceOnTheMainLoop)
{
    LocalServer site(Certificate::localhost);
    site.routes().Get(std::string(showcase_path), [](auto const&, httplib::Response& response) {
        response.set_content(R"({"players":5,"fusions":2})", "application/json");
    });
    site.routes().Get(std::string(news_feed_path), [](auto const&, httplib::Response& response) {
        response.set_content(R"([{"title":"n"}])", "application/json");
    });
    // The mobile app document is missing: its calls answer null.
    site.start();
    StartupSettings cfg;
    cfg.server = site.origin();

    Workers workers;
    Dispatcher dispatcher([&](std::function<void()> task) { workers.spawn(std::move(task)); });
    ASSERT_TRUE(dispatcher.add("launcher_info", [](CommandCall const& call) -> Result<json> { return launcher_info(call.cfg); }).ok());
    ASSERT_TRUE(dispatcher.add("server_status", [](CommandCall const& call) -> Result<json> { return server_status(call.cfg); }).ok());
    ASSERT_TRUE(dispatcher.add("news", [](CommandCall const& call) -> Result<json> { return news(call.cfg); }).ok());
    ASSERT_TRUE(dispatcher.add("app_update", [](CommandCall const& call) -> Result<json> { return app_update(call.cfg); }).ok());

    MainLoop loop;
    auto const main_thread = std::this_thread::get_id();
    // Touched on the main loop only.
    std::map<int, std::vector<Result<json>>> replies;
    bool replied_elsewhere = false;

    constexpr char const* commands[] = { "server_status", "news", "app_update", "launcher_info" };
    constexpr int callers = 4;
    constexpr int calls_per_caller = 8;
    std::vector<std::thread> callers_threads;
    for (int caller = 0; caller < callers; ++caller) {
        callers_threads.emplace_back([&, caller] {
            for (int i = 0; i < calls_per_caller; ++i) {
                int const id = caller * calls_per_caller + i;
                ReplyChannel reply([&, id](Result<json> result) {
                    loop.post([&, id, result = std::move(result)]() mutable {
                        replied_elsewhere |= std::this_thread::get_id() != main_thread;
                        replies[id].push_back(std::move(result));
                    });
                });
                Invocation call { commands[id % 4], json::object(), "launcher", std::move(reply) };
                EXPECT_TRUE(dispatcher.dispatch(std::move(call), cfg, nullptr, nullptr));
            }
        });
    }
    constexpr std::size_t total = callers * calls_per_caller;
    bool const all = loop.run_until([&] { return replies.size() == total; }, std::chrono::seconds(60));
    for (auto& thread : callers_threads)
        thread.join();
    // Every task has ended: a second reply of any call would be queued by now.
    workers.join();
    loop.run_pending();

    ASSERT_TRUE(all) << replies.size() << " of " << total << " calls answered";
    EXPECT_FALSE(replied_elsewhere);
    for (auto const& [id, answers] : replies) {
        ASSERT_EQ(answers.size(), 1u) << "call " << id;
        ASSERT_TRUE(answers[0].ok()) << "call " << id;
        json const& value = answers[0].value();
        switch (id % 4) {
        case 0:
            EXPECT_EQ(value["players"], 5) << "call " << id;
            EXPECT_EQ(value["online"], true) << "call " << id;
            break;
        case 1:
            EXPECT_EQ(value, json::parse(R"([{"title":"n"}])")) << "call " << id;
            break;
        case 2:
            EXPECT_EQ(value, nullptr) << "call " << id;
            break;
        case 3:
            EXPECT_EQ(value["server"], site.origin()) << "call " << id;
            break;
        }
    }
}

}
}
