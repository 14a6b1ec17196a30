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
import shlex
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import tempfile
import time

# bare_webview's flags for what the launcher does alike with its own window:
# the page starts loading before the window is shown, and the website data
# (cookies kept on disk) lives in folders of the program's own, which costs
# the engine's start tens of milliseconds. The engine's settings
# are otherwise its defaults in both (flags of bare_webview that turn them
# one by one are for measuring).
LAUNCHER_LIKE = ['--load-before-show', '--data-folders']
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = 'valdora://localhost/index.html'
# The bridge's round trip, read in the page once its complete view is in: the
# page's call of launcher_info (answered at once on the event-loop thread) to
# its answer, timed over batches of calls because the page's clock counts
# whole milliseconds; the median batch, per call.
# Two hops between the page and its relay, two between processes, and the
# call's decoding, access check and dispatch: the floor is some hundreds of
# microseconds.
BRIDGE_GOAL_MS = 1.0
BRIDGE_BATCHES = 5
BRIDGE_CALLS = 20
BRIDGE_SCRIPT = '''
const batches = [];
for (let b = 0; b < %d; b++) {
  const began = performance.now();
  for (let i = 0; i < %d; i++) await window.__VALDORA__.invoke('launcher_info');
  batches.push((performance.now() - began) / %d);
}
batches.sort((x, y) => x - y);
return batches[Math.floor(batches.length / 2)];
''' % (BRIDGE_BATCHES, BRIDGE_CALLS, BRIDGE_CALLS)
SETTLE_SECONDS = 2.0  # after the first paint, so start-up work that follows it counts in the peak
# Memory is read at this many seconds after process start, the same instant
# for every program (later only when a run has not settled by then).
MEMORY_AT_SECONDS = 10.0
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


def role_of(pid, root):
    """Which part of a web engine a process is: the program itself (ui), a web
    content process (web), the network process (network), anything else."""
    if pid == root:
        return 'ui'
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as cmdline:
            argv = cmdline.read().split(b'\0')
    except OSError:
        return 'other'
    program = os.path.basename(argv[0]).decode(errors='replace')
    if program.startswith('WebKitWebProcess'):
        return 'web'
    if program.startswith('WebKitNetworkProcess'):
        return 'network'
    # Chromium names a child's kind in --type= (and a utility's in --utility-sub-type=).
    kind = next((arg.split(b'=', 1)[1] for arg in argv if arg.startswith(b'--type=')), b'')
    if kind == b'renderer':
        return 'web'
    if any(arg.startswith(b'--utility-sub-type=network') for arg in argv):
        return 'network'
    return 'other'


def memory_of(pid, root):
    """Peak resident (VmHWM) and proportional set size (Pss: each shared page
    counted once over all the processes that map it), both in KiB."""
    sample = {'pid': pid, 'name': '?', 'role': role_of(pid, root), 'peak': 0, 'pss': 0, 'cpu_ms': 0.0}
    try:
        # Processor time used so far (user and system): the work a start costs,
        # which a loaded machine stretches in wall time but hardly changes.
        with open('/proc/%d/stat' % pid) as stat:
            fields = stat.read().rsplit(')', 1)[1].split()
            sample['cpu_ms'] = (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICKS

        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('Name:'):
                    sample['name'] = line.split()[1]
                elif line.startswith('VmHWM:'):
                    sample['peak'] = int(line.split()[1])
        with open('/proc/%d/smaps_rollup' % pid) as rollup:
            for line in rollup:
                if line.startswith('Pss:'):
                    sample['pss'] = int(line.split()[1])
    except OSError:
        pass
    return sample


ROLES = ('ui', 'web', 'network', 'other')
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')
PAGE_KIB = os.sysconf('SC_PAGE_SIZE') // 1024


def distinct_kib(pids):
    """Resident pages of the processes, each page counted once however many of
    them map it (by its frame number in /proc/PID/pagemap; needs root). Unlike
    the sum of Pss, it does not fall when other programs on the machine share
    the same library pages."""
    frames = set()
    for pid in pids:
        try:
            with open('/proc/%d/smaps' % pid) as smaps, open('/proc/%d/pagemap' % pid, 'rb') as pagemap:
                span = None
                for line in smaps:
                    if line[0] in '0123456789abcdef' and '-' in line.split(' ', 1)[0]:
                        low, high = line.split(' ', 1)[0].split('-')
                        span = (int(low, 16), int(high, 16))
                    elif line.startswith('Rss:') and span and int(line.split()[1]) > 0:
                        first = span[0] // (PAGE_KIB * 1024)
                        count = (span[1] - span[0]) // (PAGE_KIB * 1024)
                        raw = os.pread(pagemap.fileno(), count * 8, first * 8)
                        for (entry,) in struct.iter_unpack('<Q', raw):
                            if entry >> 63:  # present
                                frames.add(entry & ((1 << 55) - 1))
        except OSError:
            pass
    return len(frames) * PAGE_KIB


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
            if isinstance(result, dict):
                answer = ask(BRIDGE_SCRIPT)
                result['bridge_round_trip_ms'] = answer['value'] if answer.get('ok') else None
        time.sleep(SETTLE_SECONDS)
        late = now_ms() - started > MEMORY_AT_SECONDS * 1000.0
        time.sleep(max(0.0, MEMORY_AT_SECONDS - (now_ms() - started) / 1000.0))
        tree = processes_of(process.pid, scratch)
        processes = [memory_of(pid, process.pid) for pid in tree]
        distinct = distinct_kib(tree)
        distinct_by_role = {role: distinct_kib([p['pid'] for p in processes if p['role'] == role]) / 1024.0 for role in ROLES}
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
        'bridge_ms': result.get('bridge_round_trip_ms'),
        'first_frame_ms': result['first_paint'] - started,
        'navigation_ms': result['time_origin'] - started,
        'peak_mib': sum(p['peak'] for p in processes) / 1024.0,
        'pss_mib': sum(p['pss'] for p in processes) / 1024.0,
        'pss_by_role': {role: sum(p['pss'] for p in processes if p['role'] == role) / 1024.0 for role in ROLES},
        'distinct_mib': distinct / 1024.0,
        'distinct_by_role': distinct_by_role,
        'memory_late': late,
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
    parser.add_argument('--bare', metavar='NAME=FLAGS', action='append', default=[],
                        help='also run bare_webview on the page with these engine flags instead of the launcher\'s'
                             ' (program NAME; "" for the engine as it comes); repeatable')
    parser.add_argument('--probe', metavar='NAME=PROGRAM', action='append', default=[],
                        help='also run another build of valdora_probe (NAME starts with "valdora"); repeatable')
    parser.add_argument('--site-probe', metavar='NAME=PROGRAM', action='append', default=[],
                        help='also run another build of valdora_probe against the development site, with the'
                             ' complete first view (NAME starts with "valdora_site"); repeatable')
    parser.add_argument('--site-latency-ms', type=int, default=0,
                        help='the development site answers each request this many ms after it arrives')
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
        'bare': [bare] + LAUNCHER_LIKE + [ui],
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
        programs[name] = [bare] + LAUNCHER_LIKE + [os.path.abspath(folder)]
    for entry in options.probe:
        name, _, program = entry.partition('=')
        if not name.startswith('valdora') or name == 'valdora_site':
            raise SystemExit('--probe: the name must start with "valdora" (and not be valdora_site)')
        programs[name] = [os.path.abspath(program), '--server=http://127.0.0.1:9']
    for entry in options.site_probe:
        name, _, program = entry.partition('=')
        if not name.startswith('valdora_site') or name == 'valdora_site':
            raise SystemExit('--site-probe: the name must start with "valdora_site" (and not be valdora_site)')
        programs[name] = [os.path.abspath(program), '--server=http://127.0.0.1:%d' % port]
    for entry in options.bare:
        name, _, flags = entry.partition('=')
        programs[name] = [bare] + shlex.split(flags) + [ui]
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
    if any(kind.startswith('valdora_site') for kind in programs):
        latency = ['--latency-ms=%d' % options.site_latency_ms] if options.site_latency_ms else []
        site = subprocess.Popen([site_program, '--port=%d' % port] + latency, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
    print('bare side:    bare_webview (same page from the same files, no bridge: the page runs in preview mode),')
    print('              the engine configured as the launcher configures its window: %s' % ' '.join(LAUNCHER_LIKE))
    print('text side:    bare_webview showing one line of text, the engine as it comes (the floor)')
    print('valdora_site: valdora_probe against the development site (status line and news filled from it)%s'
          % (', which answers %d ms after each request' % options.site_latency_ms if options.site_latency_ms else ''))
    print('chromium:     Chromium --app on the same files, fresh profile, paint timing read over DevTools')
    print('complete view = the frame after the status line, the site\'s news cards with pictures and the')
    print('                background art are all in the page, from process start (valdora_site only)')
    print('bridge      = the page\'s launcher_info call to its answer, at rest after the start (valdora runs)')
    print('first frame = performance.timeOrigin + first-contentful-paint startTime - process start')
    print('page ms     = performance.timeOrigin - process start (when the page\'s navigation began)')
    print('nav->paint  = first frame - page ms')
    print('memory, read %.0f s after process start over the program and all its descendants:' % MEMORY_AT_SECONDS)
    print('  PSS       = sum of Pss (smaps_rollup): shared pages split between the processes mapping them')
    print('  distinct  = resident pages of the tree, each counted once (not lowered by other programs)')
    print('  peak      = sum of VmHWM (peak resident of each process)')
    print('  ui / web / net / other = PSS / distinct of the program itself, its web content processes, its')
    print('                  network process, anything else (distinct: pages counted once within each part)')
    print()
    print('%-4s %-12s %9s %9s %8s %8s %8s  %s' % ('run', 'program', 'frame ms', '(page ms)', 'PSS', 'distinct', 'peak', 'page'))
    load_before = os.getloadavg()

    def one(kind, index):
        # A failed run is shown and left out; the other programs go on.
        try:
            return run_once(kind, programs[kind], script, view_script if kind.startswith('valdora_site') else None)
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
            note = '%s images %d/%d bridge=%s lang=%s procs=%d load %.1f' % (
                page['ready_state'], page['images_loaded'], page['images'], page['bridge'], page.get('language'),
                len(run['processes']), os.getloadavg()[0])
            if run['complete_view_ms'] is not None:
                note += ' complete view %.0f ms (+%.0f)' % (run['complete_view_ms'], run['complete_view_ms'] - run['first_frame_ms'])
            if run['bridge_ms'] is not None:
                note += ' bridge %.2f ms' % run['bridge_ms']
            if run['memory_late']:
                note += ' (memory read late)'
            print('%-4d %-12s %9.0f %9.0f %8.1f %8.1f %8.1f  %s' % (
                index + 1, kind, run['first_frame_ms'], run['navigation_ms'], run['pss_mib'], run['distinct_mib'],
                run['peak_mib'], note), flush=True)
            view = run['page'].get('view') if run['complete_view_ms'] is not None else None
            if options.verbose and isinstance(view, dict) and view.get('parts_ms'):
                # When each part of the complete view was first seen, after the first frame.
                frame = run['page']['first_paint'] - run['page']['time_origin']
                print('      parts after the first frame: ' + ', '.join(
                    '%s %+.0f ms' % (part, at - frame) for part, at in sorted(view['parts_ms'].items(), key=lambda item: item[1])))
            if options.verbose:
                print('      ' + ', '.join('%s(%s) PSS %.1f peak %.1f cpu %.0f ms' % (p['name'], p['role'], p['pss'] / 1024.0, p['peak'] / 1024.0, p['cpu_ms'])
                                           for p in run['processes']))

    def median(kind, key):
        values = [key(run) if callable(key) else run[key] for run in results[kind] if run is not None]
        return statistics.median(values) if values else None

    def share(kind, key, other):
        if other not in programs or kind not in programs or median(kind, key) is None or not median(other, key):
            return None
        return median(kind, key) / median(other, key)

    def ratio(kind, key, other):
        value = share(kind, key, other)
        return '' if value is None else '%.3fx' % value

    nav_to_paint = lambda run: run['first_frame_ms'] - run['navigation_ms']  # noqa: E731
    print()
    print('load average (1, 5, 15 min) before: %.2f %.2f %.2f, after: %.2f %.2f %.2f' % (load_before + os.getloadavg()))
    print('medians over %d runs each (failed runs left out); MiB' % options.runs)
    print('%-12s %4s %8s %7s %6s %7s %7s %7s %7s %7s %7s  %s' % (
        'program', 'runs', 'frame', '/text', 'nav->p', 'PSS', '/text', 'dist.', '/text', 'peak', '/text',
        'PSS/distinct of: ui, web, net, other'))
    for kind in programs:
        done = sum(run is not None for run in results[kind])
        if not done:
            print('%-12s %4d  all runs failed' % (kind, done))
            continue
        roles = ['%.1f/%.1f' % (median(kind, lambda run, role=role: run['pss_by_role'][role]),
                                median(kind, lambda run, role=role: run['distinct_by_role'][role])) for role in ROLES]
        print('%-12s %4d %8.0f %7s %6.0f %7.1f %7s %7.1f %7s %7.1f %7s  %s' % (
            kind, done, median(kind, 'first_frame_ms'), ratio(kind, 'first_frame_ms', 'text'), median(kind, nav_to_paint),
            median(kind, 'pss_mib'), ratio(kind, 'pss_mib', 'text'),
            median(kind, 'distinct_mib'), ratio(kind, 'distinct_mib', 'text'),
            median(kind, 'peak_mib'), ratio(kind, 'peak_mib', 'text'), ' '.join(roles)))
    if 'chromium' in programs:
        print('launcher / chromium: first frame %s, PSS %s, peak %s' % (
            ratio('valdora', 'first_frame_ms', 'chromium'), ratio('valdora', 'pss_mib', 'chromium'),
            ratio('valdora', 'peak_mib', 'chromium')))
    goals = (('first frame', 'first_frame_ms', 'text', 1.05), ('PSS', 'pss_mib', 'text', 1.10),
             ('peak memory', 'peak_mib', 'text', 1.08), ('first frame', 'first_frame_ms', 'bare', 1.03),
             ('PSS', 'pss_mib', 'bare', 1.03), ('peak memory', 'peak_mib', 'bare', 1.03))
    for label, key, other, goal in goals:
        value = share('valdora', key, other)
        if value is not None:
            print('goal: launcher %s <= %.2fx %s: %.3fx, %s' % (
                label, goal, 'one line of text' if other == 'text' else 'the bare web view on the page',
                value, 'met' if value <= goal else 'NOT met'))
    # Runs of one pair are seconds apart, so their ratio suffers less from
    # other work on the machine coming and going than the medians do.
    for other in ('text', 'bare'):
        if 'valdora' in programs and other in programs:
            pairs = [v['first_frame_ms'] / t['first_frame_ms'] for v, t in zip(results['valdora'], results[other]) if v and t]
            if pairs:
                print('first frame launcher/%s, median of the per-pair ratios: %.3fx' % (other, statistics.median(pairs)))
    if 'valdora_wayland' in programs and median('valdora_wayland', 'first_frame_ms') and median('valdora_x11', 'first_frame_ms'):
        share = median('valdora_wayland', 'first_frame_ms') / median('valdora_x11', 'first_frame_ms')
        pairs = [w['first_frame_ms'] / x['first_frame_ms'] for w, x in zip(results['valdora_wayland'], results['valdora_x11']) if w and x]
        print('goal: launcher first frame under Wayland <= 1.10x under X11: %.3fx (per pair %.3fx), %s; peak memory %.3fx'
              % (share, statistics.median(pairs), 'met' if share <= 1.10 else 'NOT met',
                 median('valdora_wayland', 'peak_mib') / median('valdora_x11', 'peak_mib')))
        print('navigation start from process start, Wayland / X11: %.0f / %.0f ms'
              % (median('valdora_wayland', 'navigation_ms'), median('valdora_x11', 'navigation_ms')))
    for kind in programs:
        if kind.startswith('valdora_site') and median(kind, 'complete_view_ms') is not None:
            after = median(kind, lambda run: run['complete_view_ms'] - run['first_frame_ms'])
            print('%s against the development site: complete first view %.0f ms after process start, %.0f ms after its first'
                  ' frame, goal <= 150 ms: %s' % (kind, median(kind, 'complete_view_ms'), after, 'met' if after <= 150 else 'NOT met'))
    for kind in programs:
        values = [run['bridge_ms'] for run in results[kind] if run is not None and run['bridge_ms'] is not None]
        if values:
            value = statistics.median(values)
            print('%s bridge round trip (launcher_info, page call to page answer, at rest): %.2f ms, goal <= %.1f ms: %s'
                  % (kind, value, BRIDGE_GOAL_MS, 'met' if value <= BRIDGE_GOAL_MS else 'NOT met'))


if __name__ == '__main__':
    main()
