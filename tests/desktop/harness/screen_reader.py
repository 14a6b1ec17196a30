#!/usr/bin/python3
# What a screen reader sees of one program, through AT-SPI (python3-pyatspi):
# started by harness/screen_reader.h with the program's process id; speaks
# the harness's line protocol on standard input and output.
#
# Requests (one JSON object a line, each with an "id"):
#   {"op":"tree"}  the program's accessible objects in reading order, each
#                  {depth, role, name, description, text, attributes, states,
#                  actions}
#   {"op":"act","role":"push button","name":"Play","action":"press"}
#                  performs that action of the first such object (WebKit's
#                  actions: "press" for buttons, "jump" for links, "check")
# Answers: {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}.
# From the start, every text or children change in one of the program's
# processes (the web page lives in another) is printed as
#   {"event":"object:children-changed:add","role":...,"name":...,"text":...,"live":"polite"}
# with the text inserted, deleted or added (the added object's), and "live"
# the politeness of the live region the object is in, if any. WebKit makes
# the objects of a page only as they are asked for: ask for the tree first.
# (/usr/bin/python3: the distribution's Python, which has the bindings.)

import json
import os
import sys

import pyatspi
from gi.repository import GLib

PROGRAM = int(sys.argv[1])


def say(line):
    sys.stdout.write(json.dumps(line, ensure_ascii=False) + '\n')
    sys.stdout.flush()


def parent_process(pid):
    try:
        with open('/proc/%d/stat' % pid) as stat:
            return int(stat.read().rsplit(')', 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def of_program(pid):
    while pid > 1:
        if pid == PROGRAM:
            return True
        pid = parent_process(pid)
    return False


def attributes(node):
    try:
        return dict(pair.split(':', 1) for pair in node.getAttributes() if ':' in pair)
    except Exception:
        return {}


def actions(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        return []


def text(node):
    try:
        content = node.queryText()
        return content.getText(0, content.characterCount)
    except NotImplementedError:
        return ''


def describe(node, depth):
    return {
        'depth': depth,
        'role': node.getRoleName(),
        'name': node.name or '',
        'description': node.description or '',
        'text': text(node),
        'attributes': attributes(node),
        'states': sorted(pyatspi.stateToString(state) for state in node.getState().getStates()),
        'actions': actions(node),
    }


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == PROGRAM:
            return app
    return None


def walk(node, depth, found):
    try:
        found.append(describe(node, depth))
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return  # gone meanwhile
    for child in children:
        if child is not None:
            walk(child, depth + 1, found)


def tree():
    app = application()
    if app is None:
        raise LookupError('the program is not on the accessibility bus')
    # Names and texts are read afresh: the client library keeps what it read
    # before and corrects it only from the change events it hears, and a
    # page that writes its texts while its tree is read can leave old ones.
    app.clear_cache()
    found = []
    walk(app, 0, found)
    return found


def act(role, name, action_name):
    app = application()
    if app is None:
        raise LookupError('the program is not on the accessibility bus')
    app.clear_cache()
    node = pyatspi.findDescendant(app, lambda n: n.getRoleName() == role and n.name == name)
    if node is None:
        raise LookupError('no %s named %r' % (role, name))
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            return bool(action.doAction(i))
    raise LookupError('the %s %r has no action %r' % (role, name, action_name))


def live_politeness(node):
    for _ in range(32):
        if node is None:
            return None
        found = attributes(node)
        for key in ('container-live', 'live'):
            if found.get(key) and found[key] != 'off':
                return found[key]
        node = node.parent
    return None


def on_event(event):
    try:
        source = event.source
        if source is None or not of_program(source.get_application().get_process_id()):
            return
        # Text inserted or deleted, or the text of the object added.
        said = event.any_data if isinstance(event.any_data, str) else ''
        if event.type.startswith('object:children-changed:add') and event.any_data is not None:
            said = text(event.any_data)
        say({'event': event.type, 'role': source.getRoleName(), 'name': source.name or '', 'text': said,
             'live': live_politeness(source)})
    except Exception:
        pass  # an object that went away while the event travelled


def answer(request):
    op = request.get('op')
    if op == 'tree':
        return tree()
    if op == 'act':
        return act(request['role'], request['name'], request.get('action', 'click'))
    raise ValueError('unknown op %r' % op)


pending = b''


def on_input(fd, condition):
    global pending
    chunk = os.read(fd, 65536)
    if not chunk:
        pyatspi.Registry.stop()
        return False
    pending += chunk
    while b'\n' in pending:
        line, pending = pending.split(b'\n', 1)
        try:
            request = json.loads(line)
        except ValueError:
            continue
        try:
            say({'id': request.get('id'), 'ok': True, 'value': answer(request)})
        except Exception as error:
            say({'id': request.get('id'), 'ok': False, 'error': str(error)})
    return True


pyatspi.Registry.registerEventListener(on_event, 'object:text-changed', 'object:children-changed')
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
say({'ready': True})
pyatspi.Registry.start()
