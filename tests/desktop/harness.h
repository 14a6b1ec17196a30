// The one way desktop tests start the launcher and look at it. Include this
// header; each part (harness/*.h) documents itself at its top. The surface:
//
//   Home home;                       a player's folders: private XDG config,
//                                    data, cache and state, runtime (0700), temporary
//                                    and log folders; a recording default handler
//                                    (opened(), record_files_of_type(type)); the
//                                    window-state file (state_file(), state(),
//                                    write_state()); processes(): the player's,
//                                    also those the test did not start
//   PlayerProcesses ends(home);      ends all of them when it goes
//   Launcher launcher(home, {...});  LauncherOptions: program (Probe, the
//                                    default, or Valdora), executable (such as an
//                                    installed one: desktop_entry_command()), server and
//                                    update_url (dead local addresses unless set;
//                                    "" for the built-in ones), arguments,
//                                    environment, real_bodies, wrapper. Runs in a
//                                    process group of its own, which is killed and
//                                    reaped when the Launcher goes, on every path
//     .window("Valdora")             its shown window of that title (WindowId)
//     .eval, wait_for, invoke        scripts and bridge calls in its pages (probe)
//     .open, open_game, window_state, wait_for_window, emit, body_ran  (probe)
//     .wait_exit(limit), running(), kill_hard(), arguments()
//     .errors(), output()            captured standard error and output
//   LoopbackSite site(routes);       in-process http on 127.0.0.1 with /game and
//                                    the test's routes; requests() is its log;
//                                    other_origin() is the same server as localhost
//   DevSite site({.https = true});   tools/devsite as a process: origin(),
//                                    other_origin(), manifest(case), log(),
//                                    get(path), post(path); release folders
//                                    (release_manifest(name)), another certificate
//   dead_origin(), dead_update_address()   refuse at once
//   display()                        the run's display server (Display: X11 or
//                                    Wayland, as GTK picks): windows,
//                                    find, geometry, settled_geometry,
//                                    is_maximised / is_fullscreen / is_minimised,
//                                    active_window, owner, activate, send_keys,
//                                    click, move_pointer / press_pointer /
//                                    release_pointer, screenshot, move_resize,
//                                    set_maximised, set_fullscreen, minimise,
//                                    close; what it cannot do: positions_known,
//                                    has_pointer, can_minimise; a desktop's
//                                    activation_token for a start; x11() for
//                                    X-only window properties
//   ScreenReader reader(home, pid);  what a screen reader sees (AT-SPI): tree,
//                                    wait_for(role, name), act, heard(event)
//   eventually(condition, limit)     waits for a condition, with a deadline;
//   throughout(condition, period)    what must not happen, watched for a while
//   speaking(locale)                 the environment of a player whose desktop
//                                    speaks that language ("pt_BR", "en_US")
//   Process(program, ...)            any other child: same capture and teardown;
//                                    executable_of(pid), arguments_of(pid) of any process
//   accessible_text(pid, id), activate(pid, id)
//                                    what a screen reader finds in a program's
//                                    page (AT-SPI), for programs other than the probe
//
// A test program on the harness is made with valdora_desktop_tests() in
// tests/desktop/CMakeLists.txt, which defines VALDORA_PROBE, VALDORA,
// VALDORA_DEVSITE, VALDORA_ACTIVATION_TOKEN and VALDORA_SCREEN_READER as the
// programs' paths and VALDORA_SCREENSHOTS as a folder for pictures kept
// between runs; valdora_wayland_tests() runs some of its tests again under
// Wayland.
#pragma once

#include "harness/accessible.h"
#include "harness/display.h"
#include "harness/home.h"
#include "harness/launcher.h"
#include "harness/locale.h"
#include "harness/process.h"
#include "harness/screen_reader.h"
#include "harness/sites.h"
#include "harness/wait.h"
