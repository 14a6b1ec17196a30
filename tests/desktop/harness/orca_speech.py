#!/usr/bin/python3
# Debian's Orca screen reader, as /usr/bin/orca starts it, with two changes
# for a test: the debug log (--debug-file) is written line by line, so a test
# reads what Orca said while it runs, and another Orca of the same user (a
# test run beside this one) does not stop this one from starting.
# (/usr/bin/python3: the distribution's Python, which has Orca's modules.)

import runpy
import sys

command = runpy.run_path('/usr/bin/orca', run_name='orca_command')
main = command['main']
plain_open = open
main.__globals__['open'] = lambda path, mode='r', *rest, **named: plain_open(path, mode, 1, *rest, **named)
main.__globals__['otherOrcas'] = lambda: []
sys.exit(main())
