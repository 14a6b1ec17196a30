#!/usr/bin/env python3
"""With one launcher running, measures (1) the wall time of a second start,
exec to exit, against exit_at_once, run alternately; (2) the time from a
second start's exec to the running launcher's window being the active window
again after it was minimised. Started by run.sh inside a private X display."""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time


def wall_ms(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return (time.perf_counter() - start) * 1000.0


def active_window_ids(spy, deadline):
    """Yields each window id the spy reports as active until the deadline."""
    while time.perf_counter() < deadline:
        ready, _, _ = select.select([spy.stdout], [], [], max(0.0, deadline - time.perf_counter()))
        if not ready:
            return
        line = spy.stdout.readline()
        if not line:
            return
        yield int(line.rsplit(' ', 1)[-1].split(',')[0], 16)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('-n', '--runs', type=int, default=20)
    args = parser.parse_args()
    valdora = os.path.join(args.build, 'valdora')
    floor = os.path.join(args.build, 'benchmarks', 'second_start', 'exit_at_once')

    home = tempfile.mkdtemp(prefix='valdora-second-start-')
    env = dict(os.environ)
    for name in ('data', 'cache', 'config', 'run'):
        os.makedirs(os.path.join(home, name), mode=0o700)
    env.update(XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
               XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_RUNTIME_DIR=os.path.join(home, 'run'))
    primary = subprocess.Popen([valdora, '--server=http://127.0.0.1:9'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(primary.pid), '--name', '^Valdora$'],
                                capture_output=True, text=True, timeout=60).stdout.split()[0]
        time.sleep(3)
        for _ in range(3):  # warm the page cache
            wall_ms([valdora], env)
            wall_ms([floor], env)
        second, bare = [], []
        for _ in range(args.runs):
            second.append(wall_ms([valdora], env))
            bare.append(wall_ms([floor], env))
        if primary.poll() is not None:
            raise SystemExit('the running launcher ended')

        spy = subprocess.Popen(['xprop', '-root', '-spy', '_NET_ACTIVE_WINDOW'], stdout=subprocess.PIPE, text=True, env=env)
        focus = []
        for _ in range(args.runs):
            subprocess.run(['xdotool', 'windowminimize', window], env=env, check=False)
            for active in active_window_ids(spy, time.perf_counter() + 5):
                if active != int(window):
                    break
            time.sleep(0.3)
            start = time.perf_counter()
            second_start = subprocess.Popen([valdora], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for active in active_window_ids(spy, start + 10):
                if active == int(window):
                    focus.append((time.perf_counter() - start) * 1000.0)
                    break
            second_start.wait()
        spy.kill()

        def line(name, values):
            q = statistics.quantiles(values, n=4)
            print(f'{name:34} median {statistics.median(values):7.1f} ms   quartiles {q[0]:7.1f} {q[2]:7.1f}   n={len(values)}')
        line('second start, exec to exit', second)
        line('exit_at_once, exec to exit', bare)
        print(f'{"ratio of medians":34} {statistics.median(second) / statistics.median(bare):.2f}')
        if focus:
            line('second start to window focused', focus)
        print(f'load average while measuring: {os.getloadavg()[0]:.2f} (2 cores shared)')
    finally:
        primary.terminate()
        primary.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    main()
