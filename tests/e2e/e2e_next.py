#!/usr/bin/python3
"""Wait for the next monitor, inside the namespace made by run_e2e.sh.

A monitor is written from the profile "Level 2"; the prompt then offers to wait for the next
one. While the monitor just written still answers on the monitor's address the tool only
reads its identity, every two seconds; once another monitor answers in its place, the tool
connects to it, opens its form filled for number 2, and sends it nothing until Configure
Device is pressed. Checked in both simulators' command logs.
"""
import json
import os
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import connect_and_open_form, make_numbered_profile, start_sim, write_from_profile

FIRST, SECOND = 11, 12


def commands(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def identity_read(command):
    return isinstance(command.get("get"), list) and command["get"][:1] == ["dudid"]


def main():
    home = fresh_home("brv-e2e-next-")
    display, xvfb = start_display()
    sim, app = None, None
    try:
        sim, first_log = start_sim(FIRST)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)
        make_numbered_profile(app, {})
        write_from_profile(app, 1)

        # The offer, then the wait while the monitor just written still answers.
        app.get('Profile "Level 2": the next monitor is number 2.')
        written = len(commands(first_log))
        app.press("Wait for the next monitor", "push button")
        wait("three attempts", lambda: app.find_prefix("Attempt 3 · "), 15)
        app.get("The monitor just written still answers: the tool leaves it alone.")
        app.shot("next-01-waiting")
        since = commands(first_log)[written:]
        if not since or not all(identity_read(c) for c in since):
            raise Failed("the monitor just written got more than identity reads: %r" % since)

        # Another monitor takes the address: the tool connects and fills its form.
        sim.terminate()
        sim.wait(5)
        began = time.monotonic()
        sim, second_log = start_sim(SECOND)
        app.message('Profile "Level 2" applied: monitor number 2.', 15)
        print("found the next monitor after %.1f s" % (time.monotonic() - began), flush=True)
        app.get("Configure Device", "push button")
        wait("the numbered name", lambda: app.text("Device") == "Level 2 - 2", 10)
        app.shot("next-02-found")
        time.sleep(3)
        sent = commands(second_log)
        if not sent or not all(identity_read(c) for c in sent):
            raise Failed("the next monitor got more than identity reads before Configure Device: %r" % sent)
        if len(sent) != 1:
            raise Failed("the next monitor was read %d times" % len(sent))
        if [c for c in commands(first_log)[written:] if not identity_read(c)]:
            raise Failed("the monitor just written was sent something")
        print("wait for the next monitor end to end: all steps passed")
    except Failed:
        record_failure(app, "next-failed")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
