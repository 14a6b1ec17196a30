// The one way desktop tests start the launcher and look at it. Include this
// header; its parts (harness/*.h) say more. The surface:
//
//   Home home;                      private XDG config/data/cache, runtime (0700)
//                                   and temporary folders, a recording default
//                                   handler (home.opened()), the window-state
//                                   file (state_file(), state(), write_state())
//   Launcher launcher(home, {...}); the probe (default) or `valdora` itself
//                                   (Options.program), in its own process group;
//                                   dead local site and update addresses unless
//                                   Options.server / update_url say otherwise;
//                                   killed with everything it started, and
//                                   reaped, when it goes out of scope
//     .window("Valdora")            its shown window of that title (WindowId)
//     .eval / wait_for / invoke     page scripts and bridge calls (probe)
//     .open / open_game / window_state / wait_for_window / emit / body_ran
//     .wait(limit) / wait_exit(limit) / running() / kill_hard()
//     .errors() / output()          captured standard error / output
//   LoopbackSite site;              in-process http site on 127.0.0.1 with /game,
//                                   routes of the test's own, requests() log;
//                                   other_origin() is the same server as localhost
//   DevSite site({.https = true});  tools/devsite as a process: origin(),
//                                   manifest(case), log(), get(), post()
//   dead_origin(), dead_update_address()  addresses that refuse at once
//   display()                       the run's display server (Display): find,
//                                   geometry, settled_geometry, is_maximised /
//                                   fullscreen / minimised, active_window, owner,
//                                   activate, send_keys, click, drag, screenshot,
//                                   move_resize, set_maximised, set_fullscreen,
//                                   minimise, close; x11() for X-only properties
//   eventually(condition, limit)    waits for a condition with a deadline;
//   throughout(condition, period)   a condition that must keep holding
//   Process                         any other child, same group teardown
//
// The test program is built with VALDORA_PROBE, VALDORA and VALDORA_DEVSITE
// defined to the programs' paths (tests/desktop/CMakeLists.txt).
#pragma once

#include "harness/display.h"
#include "harness/home.h"
#include "harness/launcher.h"
#include "harness/process.h"
#include "harness/sites.h"
#include "harness/wait.h"
