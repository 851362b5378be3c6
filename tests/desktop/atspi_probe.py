"""What a screen reader sees of the dashboard, through AT-SPI.

    atspi_probe.py controls   the named push buttons and gauges, focus moving
                              with Tab, Space on "Product Info." opening it and
                              Escape closing it
    atspi_probe.py alert      a raised warning shown as a named alert

Run by accessibility.sh with Debian's /usr/bin/python3, where pyatspi lives.
Keys go through xdotool, as a person's would; prints what failed, exits 1.
"""
import subprocess
import sys
import time

import pyatspi

failures = []


def fail(what):
    print("atspi: FAILED: " + what, file=sys.stderr)
    failures.append(what)


def wait_for(find, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "kvrns":
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def objects(app, role=None):
    return [o for o in walk(app) if role is None or o.getRole() == role]


def focused(app):
    for o in walk(app):
        if o.getState().contains(pyatspi.STATE_FOCUSED):
            return o
    return None


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)
    time.sleep(0.3)


def showing_frames(app):
    return [w for w in app if w.getState().contains(pyatspi.STATE_SHOWING)]


def controls(app):
    buttons = objects(app, pyatspi.ROLE_PUSH_BUTTON)
    names = [b.name for b in buttons]
    nameless = len([n for n in names if not n])
    if nameless:
        fail("%d push buttons have no name" % nameless)
    for wanted in ("TALVORN website", "Minimise", "Mini window", "Close", "Reset", "Product Info.", "Save",
                   "Usage", "Raise the +3.3V current warning point", "Lower the +12V output (fine-tune)"):
        if wanted not in names:
            fail("no push button named %r (there are %s)" % (wanted, names))
    if not any(n.startswith("+12V rail mode: ") for n in names):
        fail("the lever does not say its mode")
    for b in buttons:
        if b.name == "Product Info." and not b.getState().contains(pyatspi.STATE_FOCUSABLE):
            fail("Product Info. is not focusable")
    labels = [o.name for o in objects(app, pyatspi.ROLE_LABEL)]
    for prefix, unit in (("Output power ", " W"), ("Efficiency ", " %"), ("Temperature ", " °C")):
        if not any(n.startswith(prefix) and n.endswith(unit) and n[len(prefix):-len(unit)].isdigit()
                   for n in labels):
            fail("no gauge reads %s<number>%s" % (prefix, unit))

    # Focus moves with Tab, in the order the window is read.
    seen = []
    for _ in range(8):
        key("Tab")
        now = wait_for(lambda: focused(app), 5)
        seen.append(now.name if now else None)
    expected = ["TALVORN website", "Minimise", "Mini window", "Close"]
    if seen[:4] != expected:
        fail("Tab moved the focus through %s, not %s first" % (seen, expected))
    if not any(s and s.startswith("Output power ") for s in seen):
        fail("Tab never reached the output power gauge: %s" % seen)
    # On to Product Info., pressed with Space.
    for _ in range(6):
        now = focused(app)
        if now is not None and now.name == "Product Info.":
            break
        key("Tab")
    now = focused(app)
    if now is None or now.name != "Product Info.":
        fail("Tab did not reach Product Info.")
        return
    before = len(showing_frames(app))
    key("space")
    product = wait_for(lambda: [w for w in showing_frames(app)
                                if any("Supported PSU" in (o.name or "") for o in walk(w))], 10)
    if not product:
        fail("Space on Product Info. opened nothing")
        return
    key("Escape")
    if not wait_for(lambda: len(showing_frames(app)) == before, 10):
        fail("Escape left Product Info. open")


def alert(app):
    found = wait_for(lambda: [o for o in objects(app, pyatspi.ROLE_ALERT)
                              if o.getState().contains(pyatspi.STATE_SHOWING)], 20)
    if not found:
        fail("no alert among %s" % [(w.name, w.getRoleName()) for w in app])
        return
    if found[0].name != "Warning: Over-temperature":
        fail("the alert is named %r" % found[0].name)
    if "temperature is high" not in found[0].description:
        fail("the alert's description is %r" % found[0].description)


def main():
    app = wait_for(application, 30)
    if app is None:
        print("atspi: FAILED: kvrns never showed up on the accessibility bus", file=sys.stderr)
        return 1
    {"controls": controls, "alert": alert}[sys.argv[1]](app)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
