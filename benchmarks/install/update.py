#!/usr/bin/env python3
"""An update through the launcher, timed: from update-found to the new
version's first paint, split into download, verification, unpacking and
start, against a cold start of the installed program. Started by update.sh
inside a private X display.

Each run installs OLD in a fresh home folder, starts it against the
development site, which publishes NEW, and watches the update happen:

  update found   the updater's request of the manifest (it announces
                 update-found as soon as it has read it)
  downloaded     the site has sent the whole .run (its log line)
  verified       the installer process starts (the launcher has checked the
                 signature, written the file and handed over)
  switched       `current` names NEW (makeself's checksum, the unpacking and
                 the copy into place, the wait for the old launcher's lock)
  started        the new launcher's process starts
  first paint    the new launcher's first request to the game site: the
                 page loads its scripts only after its first frame, so this
                 comes just after it

The goal compares "unpacking and switching" (verified to started) with a
cold start: the installed NEW started in a fresh home folder, from its
process start to the same first request. Process start times have the
kernel's clock-tick resolution (10 ms); a site's log line is timed when it is
read."""

import argparse
import itertools
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time


def now():
    return time.clock_gettime(time.CLOCK_BOOTTIME)


TICKS = os.sysconf('SC_CLK_TCK')


def start_time(pid):
    """When a process started, on the clock of now()."""
    with open('/proc/%d/stat' % pid) as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return int(fields[19]) / TICKS


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Site:
    """The development site as a process; each line of its request log with
    the time it was read."""

    def __init__(self, devsite, arguments):
        self.port = free_port()
        self.lines = []
        self.process = subprocess.Popen([devsite, '--port=%d' % self.port] + arguments,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('the development site did not start')

    def _read(self):
        for line in self.process.stderr:
            self.lines.append((now(), line.rstrip('\n')))

    def first(self, *words, after=0.0):
        for at, line in list(self.lines):
            if at > after and all(word in line for word in words):
                return at
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Player:
    """A fresh home folder and the environment of a program of its player."""

    def __init__(self, scratch):
        self.home = tempfile.mkdtemp(dir=scratch)
        for folder in ('run', 'tmp'):
            os.makedirs(os.path.join(self.home, folder), mode=0o700)
        self.environment = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, 'run'),
                                TMPDIR=os.path.join(self.home, 'tmp'))
        for name in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME'):
            self.environment.pop(name, None)
        self.root = os.path.join(self.home, '.local/share/valdora')

    def install(self, release):
        subprocess.run([run_file(release), '/P'], env=self.environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def program(self):
        return os.path.realpath(os.path.join(self.home, '.local/bin/valdora'))

    def processes(self):
        """The live processes of this player and the programs they run."""
        found = {}
        marker = ('XDG_RUNTIME_DIR=' + self.environment['XDG_RUNTIME_DIR']).encode()
        for name in os.listdir('/proc'):
            if not name.isdigit():
                continue
            try:
                with open('/proc/%s/environ' % name, 'rb') as environ:
                    if marker not in environ.read().split(b'\0'):
                        continue
                with open('/proc/%s/cmdline' % name, 'rb') as cmdline:
                    found[int(name)] = cmdline.read().split(b'\0')
            except OSError:
                pass
        return found

    def end(self):
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        deadline = time.monotonic() + 10
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        shutil.rmtree(self.home, ignore_errors=True)


def run_file(release):
    return next(os.path.join(release, name) for name in sorted(os.listdir(release)) if name.endswith('.run'))


def version_of(release):
    with open(os.path.join(release, 'latest.json')) as manifest:
        return json.load(manifest)['version']


def publish(release, folder, base):
    """A copy of a release folder whose manifest names the site's address."""
    shutil.copytree(release, folder)
    path = os.path.join(folder, 'latest.json')
    with open(path) as file:
        manifest = json.load(file)
    for entry in manifest['platforms'].values():
        entry['url'] = base + entry['url'].rsplit('/', 1)[1]
    with open(path, 'w') as file:
        json.dump(manifest, file)


def wait_for(condition, limit=120, step=0.005):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value is not None and value is not False:
            return value
        time.sleep(step)
    raise RuntimeError('gave up waiting')


def launcher_arguments(game_site, update_site):
    return ['--server=http://127.0.0.1:%d' % game_site.port,
            '--update-url=https://localhost:%d/download/releases/new/latest.json' % update_site.port]


def one_update(scratch, old, new_version, game_site, update_site):
    player = Player(scratch)
    try:
        player.install(old)
        game_site.lines.clear()
        update_site.lines.clear()
        # Started by its version's own path, so that only the new launcher
        # (which the installer starts through `current`) runs from current/.
        subprocess.Popen([player.program()] + launcher_arguments(game_site, update_site), env=player.environment,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        marks = {}
        installer = None
        new_launcher = None
        deadline = time.monotonic() + 120
        current = os.path.join(player.root, 'current')
        for step in itertools.count():
            if time.monotonic() > deadline:
                raise RuntimeError('the update did not finish: %s' % marks)
            # Process start times are exact whenever they are read, so the
            # processes are looked for less often than the switch.
            if step % 20 == 0:
                for pid, command in player.processes().items():
                    if installer is None and b'valdora-update-' in b' '.join(command):
                        installer = pid
                        marks['verified'] = start_time(pid)
                    if new_launcher is None and command and command[0].startswith((current + '/').encode()):
                        new_launcher = pid
                        marks['started'] = start_time(pid)
            if 'switched' not in marks and os.path.islink(current) and os.readlink(current) == new_version:
                marks['switched'] = now()
            marks.setdefault('update found', update_site.first('latest.json', 'valdora-updater/'))
            marks.setdefault('downloaded', update_site.first('.run', 'valdora-updater/'))
            for mark in ('update found', 'downloaded'):
                if marks[mark] is None:
                    del marks[mark]
            # Both versions' site requests name the same user agent: the
            # new launcher's are those after it started.
            if 'started' in marks:
                found = game_site.first('ValdoraLauncher/', after=marks['started'])
                if found:
                    marks['first paint'] = found
                    break
            time.sleep(0.005)
        return marks
    finally:
        player.end()


def one_cold_start(scratch, new, game_site, update_site):
    player = Player(scratch)
    try:
        player.install(new)
        game_site.lines.clear()
        process = subprocess.Popen([player.program()] + launcher_arguments(game_site, update_site), env=player.environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        started = start_time(process.pid)
        first = wait_for(lambda: game_site.first('ValdoraLauncher/', after=started))
        return first - started
    finally:
        player.end()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('old')
    parser.add_argument('new')
    parser.add_argument('--devsite', required=True)
    parser.add_argument('--pki', required=True, help="the releases' build's test-pki folder")
    parser.add_argument('-n', '--runs', type=int, default=5)
    args = parser.parse_args()
    new_version = version_of(args.new)

    scratch = tempfile.mkdtemp()
    try:
        game_site = Site(args.devsite, [])
        # The release folder is named before the site starts and filled once its port is known.
        published = os.path.join(scratch, 'published')
        os.makedirs(published)
        update_site = Site(args.devsite, ['--https', '--release=new=' + published,
                                          '--cert=' + os.path.join(args.pki, 'localhost.pem'),
                                          '--key=' + os.path.join(args.pki, 'localhost.key')])
        os.rmdir(published)
        publish(args.new, published, 'https://localhost:%d/download/releases/new/' % update_site.port)

        phases = ['download', 'verification', 'unpacking', 'switch to process start', 'start to first paint',
                  'update found to first paint']
        spans = {
            'download': ('update found', 'downloaded'),
            'verification': ('downloaded', 'verified'),
            'unpacking': ('verified', 'switched'),
            'switch to process start': ('switched', 'started'),
            'start to first paint': ('started', 'first paint'),
            'update found to first paint': ('update found', 'first paint'),
        }
        results = {phase: [] for phase in phases}
        added = []  # unpacking and switching: installer start to the new process's start
        cold = []
        with open('/proc/loadavg') as load:
            print('load: ' + ' '.join(load.read().split()[:3]))
        for run in range(args.runs):
            # Alternating, so that the machine's load falls on both alike.
            cold.append(one_cold_start(scratch, args.new, game_site, update_site) * 1000)
            marks = one_update(scratch, args.old, new_version, game_site, update_site)
            for phase, (start, end) in spans.items():
                results[phase].append((marks[end] - marks[start]) * 1000)
            added.append((marks['started'] - marks['verified']) * 1000)
            print('run %d: cold start %.0f ms; %s' % (run + 1, cold[-1], ', '.join(
                '%s %.0f ms' % (phase, results[phase][-1]) for phase in phases)), flush=True)
        print('medians of %d:' % args.runs)
        for phase in phases:
            print('  %-30s %6.0f ms' % (phase, statistics.median(results[phase])))
        print('  %-30s %6.0f ms' % ('cold start to first paint', statistics.median(cold)))
        share = statistics.median(added) / statistics.median(cold)
        print('unpacking and switching (%.0f ms) / cold start: %.2f (goal: at most 0.5)' % (statistics.median(added), share))
        with open('/proc/loadavg') as load:
            print('load: ' + ' '.join(load.read().split()[:3]))
        update_site.stop()
        game_site.stop()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
