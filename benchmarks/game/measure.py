#!/usr/bin/env python3
"""Play to the game page's first contentful paint in the launcher (its web
context already warm), against a cold start of bare_webview on the same
development-site page; run alternately. Started by run.sh inside a private X
display."""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'startup'))
from measure import Lines, descendants, now_ms  # noqa: E402

TIMEOUT_SECONDS = 60.0
GOAL = 0.6


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def stop(process):
    for pid in descendants(process.pid)[::-1]:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    process.wait()


def run_bare(program, page, script):
    scratch = tempfile.mkdtemp(prefix='valdora-game-bench-')
    env = dict(os.environ, XDG_DATA_HOME=scratch + '/data', XDG_CACHE_HOME=scratch + '/cache')
    started = now_ms()
    process = subprocess.Popen([program, '--url=' + page], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        lines = Lines(process)
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while True:
            result = lines.next(deadline)
            if isinstance(result, dict) and ('first_paint' in result or 'error' in result):
                break
    finally:
        stop(process)
        shutil.rmtree(scratch, ignore_errors=True)
    if result.get('first_paint') is None or result.get('href') != page:
        raise RuntimeError('bare: no first paint of %s: %s' % (page, result))
    return result['first_paint'] - started


def application_identifier(build):
    with open(os.path.join(build, 'generated', 'config', 'config.h')) as header:
        for line in header:
            if 'application_identifier =' in line:
                return line.split('"')[1]
    raise SystemExit('no application identifier in the build')


def run_play(program, origin, page, script, identifier):
    scratch = tempfile.mkdtemp(prefix='valdora-game-bench-')
    # A state file from an earlier run: the game window opens at 1366x820, not maximised.
    os.makedirs(os.path.join(scratch, 'config', identifier))
    with open(os.path.join(scratch, 'config', identifier, 'window-state.json'), 'w') as state:
        state.write('{}')
    env = dict(os.environ, XDG_DATA_HOME=scratch + '/data', XDG_CACHE_HOME=scratch + '/cache',
               XDG_CONFIG_HOME=scratch + '/config', VALDORA_PROBE_REAL_BODIES='1')
    process = subprocess.Popen([program, '--server=' + origin], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    lines = Lines(process)
    deadline = time.monotonic() + TIMEOUT_SECONDS
    ask_id = 0

    def ask(label, body):
        nonlocal ask_id
        ask_id += 1
        request = {'id': ask_id, 'op': 'eval', 'label': label, 'script': body}
        process.stdin.write((json.dumps(request) + '\n').encode())
        process.stdin.flush()
        while True:
            answer = lines.next(deadline)
            if isinstance(answer, dict) and answer.get('id') == ask_id:
                return answer

    try:
        while lines.next(deadline) != {'ready': True}:
            pass
        # The launcher has settled: its page loaded and its first requests answered.
        # (the news cards come from the screen script, loaded after the first frame)
        while ask('launcher', "return document.readyState === 'complete' && !!document.querySelector('#news .nc') && !document.getElementById('play').disabled;").get('value') is not True:
            time.sleep(0.1)
        time.sleep(1.0)
        pressed = now_ms()
        ask('launcher', "setTimeout(() => document.getElementById('play').click(), 0); return true;")
        while True:
            answer = ask('game', 'return [location.href, document.readyState];')
            if answer.get('ok') and answer['value'] == [page, 'complete']:
                break
            time.sleep(0.05)
        answer = ask('game', script)
        result = answer['value'] if answer.get('ok') else {'error': answer.get('error')}
    finally:
        stop(process)
        shutil.rmtree(scratch, ignore_errors=True)
    if not isinstance(result, dict) or result.get('first_paint') is None:
        raise RuntimeError('play: no first paint: %s' % result)
    return result['first_paint'] - pressed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(HERE, '..', '..', 'build', 'test'))
    parser.add_argument('-n', '--runs', type=int, default=7)
    options = parser.parse_args()
    programs = {
        'play': os.path.join(options.build, 'tests/desktop/valdora_probe'),
        'bare': os.path.join(options.build, 'benchmarks/startup/bare_webview'),
        'site': os.path.join(options.build, 'tools/devsite/valdora-devsite'),
    }
    for program in programs.values():
        if not os.access(program, os.X_OK):
            raise SystemExit('missing %s (build valdora_probe, bare_webview and valdora_devsite first)' % program)
    with open(os.path.join(HERE, '..', 'startup', 'first_paint.js')) as source:
        script = source.read()

    identifier = application_identifier(options.build)
    port = free_port()
    origin = 'http://127.0.0.1:%d' % port
    page = origin + '/game#/aventura'
    site = subprocess.Popen([programs['site'], '--port=%d' % port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    try:
        print('play: valdora_probe with its real bodies: Play pressed on the settled launcher page -> game page first contentful paint')
        print('bare: bare_webview --url=%s: process start -> first contentful paint (cold)' % page)
        print()
        print('%-4s %-6s %10s' % ('run', 'kind', 'ms'))
        load_before = os.getloadavg()[0]
        # One discarded run of each: the first start reads the libraries from disk.
        run_play(programs['play'], origin, page, script, identifier)
        run_bare(programs['bare'], page, script)
        results = {'play': [], 'bare': []}
        for index in range(options.runs):
            order = ('play', 'bare') if index % 2 == 0 else ('bare', 'play')
            for kind in order:
                ms = run_play(programs['play'], origin, page, script, identifier) if kind == 'play' else run_bare(programs['bare'], page, script)
                results[kind].append(ms)
                print('%-4d %-6s %10.0f' % (index + 1, kind, ms), flush=True)
        play, bare = statistics.median(results['play']), statistics.median(results['bare'])
        pairs = statistics.median(p / b for p, b in zip(results['play'], results['bare']))
        print()
        print('load average before/after: %s / %s' % (load_before, os.getloadavg()[0]))
        print('medians over %d runs each: play %.0f ms, bare %.0f ms' % (options.runs, play, bare))
        print('ratio %.3fx (per pair %.3fx), goal <= %.1fx: %s' % (play / bare, pairs, GOAL, 'ok' if play / bare <= GOAL else 'over'))
    finally:
        site.terminate()
        site.wait()


if __name__ == '__main__':
    main()
