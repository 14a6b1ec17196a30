#!/usr/bin/env python3
"""Rest cost: CPU time of each program's whole process tree over a window of
quiet seconds after its page has settled, for the launcher shown, minimised,
covered by another window and with GTK's animations off, bare_webview on the
launcher's page and on one line of text, and Chromium --app on the same files.
Started by run.sh inside a private X display; started by hand inside a Wayland
session (WAYLAND_DISPLAY set), it measures the launcher under Wayland."""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(HERE, '..', 'startup'))
from measure import Lines, chromium_app_argv, descendants, processes_of  # noqa: E402  (the startup benchmark's helpers)

PAGE = 'valdora://localhost/index.html'
TICK = os.sysconf('SC_CLK_TCK')
TIMEOUT_SECONDS = 60.0


def ticks(pids):
    """utime + stime of each process, in clock ticks."""
    seen = {}
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
            seen[pid] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return seen


def tree_cpu(root, seconds):
    """Share of one core used by the tree under `root` over `seconds`; processes
    that start meanwhile count from zero, those that end count until their last
    sample (a one-second sampling keeps that loss small)."""
    first = ticks(descendants(root))
    last = dict(first)
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        time.sleep(min(1.0, seconds - (time.monotonic() - started)))
        last.update(ticks(descendants(root)))
    used = sum(value - first.get(pid, 0) for pid, value in last.items())
    return 100.0 * used / TICK / seconds, len(last)


class Program:
    def __init__(self, kind, argv, scratch, environment=None):
        os.makedirs(scratch + '/run', mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_DATA_HOME=scratch + '/data', XDG_CACHE_HOME=scratch + '/cache',
                   XDG_CONFIG_HOME=scratch + '/config', XDG_RUNTIME_DIR=scratch + '/run', **(environment or {}))
        self.kind = kind
        self.scratch = scratch
        self.errors = open(os.path.join(scratch, 'stderr.log'), 'wb')
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors, start_new_session=True)
        self.lines = Lines(self.process)
        self.deadline = time.monotonic() + TIMEOUT_SECONDS
        self.asked = 0

    def ask(self, script):
        self.asked += 1
        request = {'id': self.asked, 'op': 'eval', 'label': 'launcher', 'script': script}
        self.process.stdin.write((json.dumps(request) + '\n').encode())
        self.process.stdin.flush()
        while True:
            answer = self.lines.next(self.deadline)
            if isinstance(answer, dict) and answer.get('id') == self.asked:
                return answer

    def wait_for_page(self):
        if self.kind == 'chromium':
            time.sleep(4.0)  # no channel into the page; long enough to load these files
        elif self.kind.startswith('bare'):
            while True:
                line = self.lines.next(self.deadline)
                if isinstance(line, dict) and ('first_paint' in line or 'error' in line):
                    break
        else:
            while self.lines.next(self.deadline) != {'ready': True}:
                pass
            while True:
                time.sleep(0.25)
                # The news cards show that the screen script (loaded after the
                # first frame) has run and the buttons answer.
                answer = self.ask("return [location.href, document.readyState, !!document.querySelector('#news .nc')];")
                if answer.get('ok') and answer['value'] == [PAGE, 'complete', True]:
                    break

    def stop(self):
        for pid in processes_of(self.process.pid, self.scratch)[::-1]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.process.wait()
        self.errors.close()


# Another program's window: GTK in full screen, on the display server of the
# run (the distribution's Python, which has the bindings); it says when shown.
COVER = """
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
window = Gtk.Window(title='valdora-rest-cover')
window.set_default_size(1920, 1080)
window.connect('map-event', lambda *_: print('{"shown": true}', flush=True))
window.show_all()
window.fullscreen()
Gtk.main()
"""


def cover_window():
    """Another program's window over the whole screen, returned once it is
    shown."""
    cover = subprocess.Popen(['/usr/bin/python3', '-c', COVER], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        Lines(cover).next(time.monotonic() + 20)
    except RuntimeError:
        cover.kill()
        raise RuntimeError('the cover window did not show')
    return cover


def run_once(kind, argv, settle, seconds):
    scratch = tempfile.mkdtemp(prefix='valdora-rest-')
    environment = {}
    if kind == 'reduced':
        # What GNOME's "Reduce animation" sets. X11: read by GTK when no
        # settings daemon answers, as in this private display. Wayland: the
        # desktop's GSettings key, here from the keyfile backend.
        os.makedirs(scratch + '/config/gtk-3.0')
        with open(scratch + '/config/gtk-3.0/settings.ini', 'w') as settings:
            settings.write('[Settings]\ngtk-enable-animations=0\n')
        if os.environ.get('WAYLAND_DISPLAY'):
            os.makedirs(scratch + '/config/glib-2.0/settings')
            with open(scratch + '/config/glib-2.0/settings/keyfile', 'w') as settings:
                settings.write('[org/gnome/desktop/interface]\nenable-animations=false\n')
            environment['GSETTINGS_BACKEND'] = 'keyfile'
    program = Program(kind, argv(scratch), scratch, environment)
    cover = None
    try:
        program.wait_for_page()
        if kind == 'minimised':
            answer = program.ask('document.querySelector("#min").click(); return true;')
            if not answer.get('ok'):
                raise RuntimeError('minimise: %s' % answer)
        if kind == 'covered':
            cover = cover_window()
        time.sleep(settle)
        share, processes = tree_cpu(program.process.pid, seconds)
        if kind in ('minimised', 'covered'):
            hidden = program.ask('return document.visibilityState;')
            share_note = 'page %s' % hidden.get('value')
        elif kind == 'reduced':
            reduced = program.ask("return matchMedia('(prefers-reduced-motion: reduce)').matches;")
            share_note = 'reduced motion %s' % reduced.get('value')
        else:
            share_note = ''
    finally:
        if cover:
            cover.kill()
            cover.wait()
        program.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return share, processes, share_note


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(ROOT, 'build', 'test'))
    parser.add_argument('-n', '--runs', type=int, default=3)
    parser.add_argument('--seconds', type=float, default=10.0)
    parser.add_argument('--settle', type=float, default=3.0)
    parser.add_argument('--only', help='comma-separated kinds to run')
    parser.add_argument('--old', metavar='REVISION',
                        help='also run bare_webview on ui/ as it was at REVISION (kind bare_old)')
    parser.add_argument('--ui', metavar='NAME=FOLDER', action='append', default=[],
                        help='also run bare_webview on another copy of the page (kind bare_NAME); repeatable')
    options = parser.parse_args()
    probe = os.path.join(options.build, 'tests/desktop/valdora_probe')
    bare = os.path.join(options.build, 'benchmarks/startup/bare_webview')
    for program in (probe, bare):
        if not os.access(program, os.X_OK):
            raise SystemExit('missing %s (build the targets valdora_probe and bare_webview first)' % program)
    text_folder = tempfile.mkdtemp(prefix='valdora-rest-text-')
    with open(os.path.join(text_folder, 'index.html'), 'w') as page:
        page.write('<!DOCTYPE html><meta charset="utf-8"><title>Valdora</title><p>Valdora</p>\n')
    ui = os.path.join(ROOT, 'ui')
    # No site answers at 127.0.0.1:9: the status line settles on "offline".
    launcher = lambda scratch: [probe, '--server=http://127.0.0.1:9']  # noqa: E731
    kinds = {
        'launcher': launcher,
        'minimised': launcher,
        'covered': launcher,
        'reduced': launcher,
        'bare_page': lambda scratch: [bare, ui],
        'bare_text': lambda scratch: [bare, text_folder],
        'chromium': lambda scratch: chromium_app_argv(ui, scratch),
    }
    if options.old:
        old_folder = tempfile.mkdtemp(prefix='valdora-rest-old-')
        subprocess.run('git -C "%s" archive "%s" ui | tar -x -C "%s"' % (ROOT, options.old, old_folder),
                       shell=True, check=True)
        kinds['bare_old'] = lambda scratch: [bare, os.path.join(old_folder, 'ui')]
    for entry in options.ui:
        name, _, folder = entry.partition('=')
        kinds['bare_' + name] = (lambda where: lambda scratch: [bare, where])(os.path.abspath(folder))
    if options.only:
        kinds = {k: v for k, v in kinds.items() if k in options.only.split(',')}
    print('CPU share of one core, whole process tree, over %.0f s starting %.0f s after the page settled'
          % (options.seconds, options.settle))
    print('launcher = valdora_probe; bare_page / bare_text = bare_webview on the launcher page / one line of text')
    print()
    load_before = os.getloadavg()
    results = {kind: [] for kind in kinds}
    try:
        for index in range(options.runs):
            order = list(kinds) if index % 2 == 0 else list(kinds)[::-1]
            for kind in order:
                try:
                    share, processes, note = run_once(kind, kinds[kind], options.settle, options.seconds)
                except RuntimeError as err:
                    print('%-3d %-10s failed: %s' % (index + 1, kind, err), flush=True)
                    continue
                results[kind].append(share)
                print('%-3d %-10s %7.1f %%  procs=%d %s' % (index + 1, kind, share, processes, note), flush=True)
    finally:
        shutil.rmtree(text_folder, ignore_errors=True)
    print()
    print('load average before: %.2f %.2f %.2f, after: %.2f %.2f %.2f' % (load_before + os.getloadavg()))
    print('medians over %d runs' % options.runs)
    medians = {kind: statistics.median(values) for kind, values in results.items() if values}
    for kind, value in medians.items():
        ratios = ['%.3fx %s' % (value / medians[other], other) for other in ('bare_page', 'chromium', 'bare_text')
                  if other != kind and medians.get(other)]
        print('%-10s %7.1f %%   %s' % (kind, value, ', '.join(ratios)))
    for kind, goal, what in (('launcher', 15.0, 'launcher shown and idle'),
                             ('covered', 1.0, 'launcher covered by another window'),
                             ('reduced', 1.0, 'launcher with less motion asked for')):
        if kind in medians:
            print('goal: %s <= %g %% of one core: %s' % (what, goal, 'met' if medians[kind] <= goal else 'NOT met'))


if __name__ == '__main__':
    main()
