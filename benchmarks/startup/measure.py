#!/usr/bin/env python3
"""Runs the launcher (valdora_probe), bare_webview and Chromium --app
alternately and compares process start to first contentful paint and the peak
memory of each run's process tree. Started by run.sh inside a private X
display."""

import argparse
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = 'valdora://localhost/index.html'
SETTLE_SECONDS = 2.0  # after the first paint, so start-up work that follows it counts in the peak
TIMEOUT_SECONDS = 60.0
CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')
CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync']


def chromium_app_argv(ui, scratch, extra=()):
    """Chromium as an app window on the launcher page's own files, with a
    profile of its own under `scratch` (the same window size as the launcher)."""
    return [CHROMIUM] + CHROMIUM_FLAGS + list(extra) + [
        '--user-data-dir=' + os.path.join(scratch, 'chromium'), '--window-size=1100,660',
        '--app=' + chromium_page(ui)]


def chromium_page(ui):
    return 'file://' + os.path.join(os.path.abspath(ui), 'index.html')


def now_ms():
    return time.time() * 1000.0


class Lines:
    """Reads JSON lines from a child's stdout with a deadline."""

    def __init__(self, process):
        self.process = process
        self.buffer = b''

    def next(self, deadline):
        while b'\n' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise RuntimeError('no answer (exit status %s)' % self.process.poll())
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise RuntimeError('output closed (exit status %s)' % self.process.wait())
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b'\n', 1)
        try:
            return json.loads(line)
        except ValueError:
            return None


class DevToolsPipe:
    """The DevTools protocol of a browser started with --remote-debugging-pipe:
    it reads NUL-terminated JSON messages on its descriptor 3 and writes them
    on its descriptor 4."""

    def __init__(self):
        # Out of the way of 3 and 4, so that placing them in the child cannot
        # overwrite one end with the other.
        def high(fd):
            moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
            os.close(fd)
            return moved
        self.child_in, self.to_browser = map(high, os.pipe())
        self.from_browser, self.child_out = map(high, os.pipe())
        self.buffer = b''
        self.last_id = 0

    def place_in_child(self):
        """preexec_fn: dup2 leaves the copies on 3 and 4 inheritable."""
        os.dup2(self.child_in, 3)
        os.dup2(self.child_out, 4)

    def started(self):
        os.close(self.child_in)
        os.close(self.child_out)

    def close(self):
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass

    def call(self, method, params=None, session=None, deadline=None):
        self.last_id += 1
        message = {'id': self.last_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            while b'\0' not in self.buffer:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError('DevTools: no answer to %s' % method)
                ready, _, _ = select.select([self.from_browser], [], [], left)
                if ready:
                    chunk = os.read(self.from_browser, 1 << 20)
                    if not chunk:
                        raise RuntimeError('DevTools: browser closed the pipe')
                    self.buffer += chunk
            raw, self.buffer = self.buffer.split(b'\0', 1)
            answer = json.loads(raw)
            if answer.get('id') == self.last_id:  # events carry no id
                if 'error' in answer:
                    raise RuntimeError('DevTools %s: %s' % (method, answer['error']))
                return answer['result']

    def evaluate(self, session, expression, deadline):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True}, session, deadline)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise RuntimeError('page script: %s %s' % (details.get('text'), details.get('exception', {}).get('description')))
        return result['result'].get('value')


def chromium_first_paint(devtools, page, script, deadline):
    """Waits for the app window's page to load, then runs the page script in it."""
    session = None
    while session is None:
        targets = devtools.call('Target.getTargets', deadline=deadline)['targetInfos']
        pages = [t for t in targets if t['type'] == 'page' and t['url'] == page]
        if pages:
            session = devtools.call('Target.attachToTarget', {'targetId': pages[0]['targetId'], 'flatten': True},
                                    deadline=deadline)['sessionId']
        else:
            time.sleep(0.05)
    # Asked as seldom as for the launcher: the page records its own paint time.
    while True:
        time.sleep(0.25)
        if devtools.evaluate(session, '[location.href, document.readyState]', deadline) == [page, 'complete']:
            break
    return devtools.evaluate(session, '(async () => {\n%s\n})()' % script, deadline)


def descendants(root):
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def strays(scratch, tree):
    """Processes outside `tree` whose command line names the run's scratch
    folder: Chromium's crash handlers detach from the browser's tree but are
    part of its cost, and must end with it."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) in tree:
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as cmdline:
                if scratch.encode() in cmdline.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def processes_of(root, scratch):
    tree = descendants(root)
    return tree + strays(scratch, set(tree))


def peak_kib(pid):
    name, peak = '?', 0
    try:
        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('Name:'):
                    name = line.split()[1]
                elif line.startswith('VmHWM:'):
                    peak = int(line.split()[1])
    except OSError:
        pass
    return name, peak


def run_once(kind, argv, script, view_script=None):
    """`argv` is a list, or a function of the run's scratch folder answering one."""
    scratch = tempfile.mkdtemp(prefix='valdora-startup-')
    os.makedirs(scratch + '/run', mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_DATA_HOME=scratch + '/data', XDG_CACHE_HOME=scratch + '/cache',
               XDG_CONFIG_HOME=scratch + '/config', XDG_RUNTIME_DIR=scratch + '/run')
    if view_script:
        env['VALDORA_PROBE_REAL_BODIES'] = '1'  # the site's answers, not the probe's stand-ins
    if callable(argv):
        argv = argv(scratch)
    errors = open(os.path.join(scratch, 'stderr.log'), 'wb')
    devtools = DevToolsPipe() if kind == 'chromium' else None
    started = now_ms()
    try:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
                                   close_fds=devtools is None, preexec_fn=devtools and devtools.place_in_child)
    except OSError as error:
        errors.close()
        shutil.rmtree(scratch, ignore_errors=True)
        if devtools:
            devtools.close()
        raise RuntimeError('%s: cannot start: %s' % (kind, error))
    if devtools:
        devtools.started()
    lines = Lines(process)
    deadline = time.monotonic() + TIMEOUT_SECONDS
    try:
        if devtools:
            page = next(arg.split('=', 1)[1] for arg in argv if arg.startswith('--app='))
            result = chromium_first_paint(devtools, page, script, deadline)
        elif not kind.startswith('valdora'):
            while True:
                result = lines.next(deadline)
                if isinstance(result, dict) and ('first_paint' in result or 'error' in result):
                    break
        else:
            while lines.next(deadline) != {'ready': True}:
                pass
            ask_id = 0

            def ask(body):
                nonlocal ask_id
                ask_id += 1
                request = {'id': ask_id, 'op': 'eval', 'label': 'launcher', 'script': body}
                process.stdin.write((json.dumps(request) + '\n').encode())
                process.stdin.flush()
                while True:
                    answer = lines.next(deadline)
                    if isinstance(answer, dict) and answer.get('id') == ask_id:
                        return answer

            # Against the site, the watcher of the complete first view goes into
            # the page as soon as its address shows (site answers arrive later).
            if view_script:
                while True:
                    answer = ask('return location.href;')
                    if answer.get('ok') and answer['value'] == PAGE:
                        break
                    time.sleep(0.02)
                ask(view_script)
            # Wait for the launcher's page itself, then ask for its paint timing.
            # The paint time is recorded by the page, so asking seldom costs the
            # figure nothing and disturbs the loading page less.
            while True:
                time.sleep(0.25)
                answer = ask('return [location.href, document.readyState];')
                if answer.get('ok') and answer['value'] == [PAGE, 'complete']:
                    break
            answer = ask(script)
            result = answer['value'] if answer.get('ok') else {'error': answer.get('error')}
            if view_script and isinstance(result, dict):
                answer = ask('return await window.__valdoraCompleteView;')
                result['view'] = answer['value'] if answer.get('ok') else {'error': answer.get('error')}
        time.sleep(SETTLE_SECONDS)
        processes = [peak_kib(pid) for pid in processes_of(process.pid, scratch)]
    finally:
        for pid in processes_of(process.pid, scratch)[::-1]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        process.wait()
        errors.close()
        if devtools:
            devtools.close()
        shutil.rmtree(scratch, ignore_errors=True)
    if not isinstance(result, dict) or result.get('first_paint') is None:
        raise RuntimeError('%s: no first paint: %s' % (kind, result))
    view = result.get('view')
    if view_script and (not isinstance(view, dict) or 'complete_view' not in view):
        raise RuntimeError('%s: no complete first view: %s' % (kind, view))
    return {
        'kind': kind,
        'complete_view_ms': view['complete_view'] - started if view_script else None,
        'first_frame_ms': result['first_paint'] - started,
        'navigation_ms': result['time_origin'] - started,
        'peak_mib': sum(peak for _, peak in processes) / 1024.0,
        'processes': processes,
        'page': result,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'build', 'test'))
    parser.add_argument('-n', '--runs', type=int, default=7)
    parser.add_argument('-v', '--verbose', action='store_true')
    parser.add_argument('--ui', metavar='NAME=FOLDER', action='append', default=[],
                        help='also run bare_webview on another copy of the page (program NAME); repeatable')
    parser.add_argument('--only', help='comma-separated programs to run')
    parser.add_argument('--display-servers', action='store_true',
                        help='only the launcher, under X11 and under Wayland alternately (run.sh starts both)')
    options = parser.parse_args()
    probe = os.path.join(options.build, 'tests/desktop/valdora_probe')
    bare = os.path.join(options.build, 'benchmarks/startup/bare_webview')
    text_folder = tempfile.mkdtemp(prefix='valdora-startup-text-')
    with open(os.path.join(text_folder, 'index.html'), 'w') as page:
        page.write('<!DOCTYPE html><meta charset="utf-8"><title>Valdora</title><p>Valdora</p>\n')
    ui = os.path.join(HERE, '..', '..', 'ui')
    programs = {
        'valdora': [probe, '--server=http://127.0.0.1:9'],
        'bare': [bare, ui],
        'text': [bare, text_folder],
    }
    if os.access(CHROMIUM, os.X_OK):
        # Not English: the page's own texts show in the first frame, as in the
        # WebKit runs here (they report the "C" locale), instead of waiting for
        # the screen script.
        programs['chromium'] = lambda scratch: chromium_app_argv(ui, scratch, ['--remote-debugging-pipe',
                                                                               '--accept-lang=pt-BR'])
    else:
        print('no %s: the chromium column is left out' % CHROMIUM)
    site_program = os.path.join(options.build, 'tools/devsite/valdora-devsite')
    with socket.socket() as probe_port:
        probe_port.bind(('127.0.0.1', 0))
        port = probe_port.getsockname()[1]
    if os.access(site_program, os.X_OK):
        programs['valdora_site'] = [probe, '--server=http://127.0.0.1:%d' % port]
    for entry in options.ui:
        name, _, folder = entry.partition('=')
        programs[name] = [bare, os.path.abspath(folder)]
    if options.only:
        programs = {k: v for k, v in programs.items() if k in options.only.split(',')}
    if options.display_servers:
        programs = {'valdora_' + backend: ['env', 'GDK_BACKEND=' + backend] + programs['valdora'] for backend in ('x11', 'wayland')}
    for program in (probe, bare):
        if not os.access(program, os.X_OK):
            raise SystemExit('missing %s (build the targets valdora_probe and bare_webview first)' % program)
    with open(os.path.join(HERE, 'first_paint.js')) as source:
        script = source.read()
    with open(os.path.join(HERE, 'complete_view.js')) as source:
        view_script = source.read()
    site = None
    if 'valdora_site' in programs:
        site = subprocess.Popen([site_program, '--port=%d' % port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    try:
        run_all(options, programs, script, view_script)
    finally:
        if site:
            site.terminate()
            site.wait()
        shutil.rmtree(text_folder, ignore_errors=True)


def run_all(options, programs, script, view_script):
    print('valdora side: valdora_probe (the launcher\'s own startup, window and page, plus a stdin reader)')
    print('bare side:    bare_webview (same page from the same files, no bridge: the page runs in preview mode)')
    print('text side:    bare_webview showing one line of text')
    print('valdora_site: valdora_probe against the development site (status line and news filled from it)')
    print('chromium:     Chromium --app on the same files, fresh profile, paint timing read over DevTools')
    print('complete view = the frame after the status line, the site\'s news cards with pictures and the')
    print('                background art are all in the page, from process start (valdora_site only)')
    print('first frame = performance.timeOrigin + first-contentful-paint startTime - process start')
    print('page ms     = performance.timeOrigin - process start (when the page\'s navigation began)')
    print('peak memory = sum of VmHWM over the program and all its descendants, %.0f s after first paint' % SETTLE_SECONDS)
    print()
    print('%-4s %-12s %10s %10s %10s  %s' % ('run', 'program', 'frame ms', '(page ms)', 'peak MiB', 'page'))
    load_before = os.getloadavg()[0]
    def one(kind, index):
        # A failed run is shown and left out; the other programs go on.
        try:
            return run_once(kind, programs[kind], script, view_script if kind == 'valdora_site' else None)
        except RuntimeError as error:
            print('%-4s %-12s failed: %s' % (index, kind, error), flush=True)
            return None

    # One discarded run of each first: the first GTK program in the session
    # bus pays for starting the accessibility registry, and the first start
    # reads the libraries from disk.
    for kind in programs:
        one(kind, '-')
    # A failed run keeps its place (None) so that pairs stay pairs.
    results = {kind: [] for kind in programs}
    for index in range(options.runs):
        order = list(programs) if index % 2 == 0 else list(programs)[::-1]
        for kind in order:
            run = one(kind, index + 1)
            results[kind].append(run)
            if run is None:
                continue
            page = run['page']
            note = '%s images %d/%d bridge=%s lang=%s procs=%d' % (
                page['ready_state'], page['images_loaded'], page['images'], page['bridge'], page.get('language'),
                len(run['processes']))
            if run['complete_view_ms'] is not None:
                note += ' complete view %.0f ms' % run['complete_view_ms']
            print('%-4d %-12s %10.0f %10.0f %10.1f  %s' % (
                index + 1, kind, run['first_frame_ms'], run['navigation_ms'], run['peak_mib'], note), flush=True)
            if options.verbose:
                print('      ' + ', '.join('%s %.1f' % (name, peak / 1024.0) for name, peak in run['processes']))

    def median(kind, key):
        values = [run[key] for run in results[kind] if run is not None]
        return statistics.median(values) if values else None

    def ratio(kind, key, other):
        if other not in programs or median(kind, key) is None or not median(other, key):
            return ''
        return '%.3fx' % (median(kind, key) / median(other, key))

    print()
    print('load average before/after: %s / %s' % (load_before, os.getloadavg()[0]))
    print('medians over %d runs each (failed runs left out)' % options.runs)
    print('%-12s %5s %10s %10s %10s %12s %10s %10s' % (
        'program', 'runs', 'frame ms', '/text', '/chromium', 'peak MiB', '/text', '/chromium'))
    for kind in programs:
        done = sum(run is not None for run in results[kind])
        if not done:
            print('%-12s %5d  all runs failed' % (kind, done))
            continue
        print('%-12s %5d %10.0f %10s %10s %12.1f %10s %10s' % (
            kind, done, median(kind, 'first_frame_ms'),
            ratio(kind, 'first_frame_ms', 'text'), ratio(kind, 'first_frame_ms', 'chromium'),
            median(kind, 'peak_mib'), ratio(kind, 'peak_mib', 'text'), ratio(kind, 'peak_mib', 'chromium')))
    if 'valdora' in programs and 'text' in programs and median('valdora', 'peak_mib') and median('text', 'peak_mib'):
        for label, key, goal in (('first frame', 'first_frame_ms', 1.10), ('peak memory', 'peak_mib', 1.08)):
            share = median('valdora', key) / median('text', key)
            print('goal: launcher %s <= %.2fx one line of text: %.3fx, %s'
                  % (label, goal, share, 'met' if share <= goal else 'NOT met'))
        # Runs of one pair are seconds apart, so their ratio suffers less from
        # other work on the machine coming and going than the medians do.
        pairs = [v['first_frame_ms'] / t['first_frame_ms']
                 for v, t in zip(results['valdora'], results['text']) if v and t]
        if pairs:
            print('first frame launcher/text, median of the per-pair ratios: %.3fx' % statistics.median(pairs))
    if 'valdora_wayland' in programs and median('valdora_wayland', 'first_frame_ms') and median('valdora_x11', 'first_frame_ms'):
        share = median('valdora_wayland', 'first_frame_ms') / median('valdora_x11', 'first_frame_ms')
        pairs = [w['first_frame_ms'] / x['first_frame_ms'] for w, x in zip(results['valdora_wayland'], results['valdora_x11']) if w and x]
        print('goal: launcher first frame under Wayland <= 1.10x under X11: %.3fx (per pair %.3fx), %s; peak memory %.3fx'
              % (share, statistics.median(pairs), 'met' if share <= 1.10 else 'NOT met',
                 median('valdora_wayland', 'peak_mib') / median('valdora_x11', 'peak_mib')))
        print('navigation start from process start, Wayland / X11: %.0f / %.0f ms'
              % (median('valdora_wayland', 'navigation_ms'), median('valdora_x11', 'navigation_ms')))
    if 'valdora_site' in programs and median('valdora_site', 'complete_view_ms') is not None:
        print('launcher against the development site: complete first view %.0f ms after process start'
              % median('valdora_site', 'complete_view_ms'))


if __name__ == '__main__':
    main()
