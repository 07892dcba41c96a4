#!/usr/bin/python3
"""The desktop's keyring locked while a profile is saved, inside the namespace made by run_e2e.sh.

A private gnome-keyring on the run's own session bus holds the keyring "login", locked; the
desktop's own password window (gcr-prompter) opens on the run's display when the tool needs it.
1. Save as profile "Office" with a Wi-Fi password: the keyring's window opens and the tool says
   "Unlock your keyring in the window it opened."; 12 s later (past the 10 s after which the tool
   used to give up) it still waits and nothing is saved. The keyring's password is typed into the
   keyring's window: the profile is saved, its password in the keyring, the tool's notice gone.
2. Locked again, Save as profile "Office 2", then Cancel in the tool: it says the profile was not
   saved; the Profiles screen lists "Office" alone; the keyring holds the one password still.
"""
import os
import subprocess
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_demo_keyring import keyring_items, start_keyring
from e2e_fleet import connect_and_open_form, start_sim

# The form was not filled from a profile: saved, it makes this monitor the profile's number 1.
SAVED = ('Profile "Office" saved. This monitor becomes its number 1 when you press Configure Device; the next '
         'monitor gets number 2.')

BIN, OUT = sys.argv[1], sys.argv[2]
KEYRING_PASSWORD = "test-keyring"  # what start_keyring made the keyring with
WAITING = "Unlock your keyring in the window it opened."
PROMPT_TITLE = "Unlock Login Keyring"


def lock_keyring():
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                    "[objectpath '/org/freedesktop/secrets/collection/login']"], capture_output=True, check=True)
    locked = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                             "/org/freedesktop/secrets/collection/login", "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"],
                            capture_output=True, text=True).stdout
    if "true" not in locked:
        raise Failed("the keyring did not lock: %r" % locked)


def prompt_window(display):
    """The keyring's own password window, by its title; None while it is not open."""
    out = subprocess.run(["xdotool", "search", "--name", PROMPT_TITLE], capture_output=True, text=True,
                         env=dict(os.environ, DISPLAY=display)).stdout.split()
    return out[0] if out else None


def answer_prompt(app, window, keys):
    app.xdotool("windowfocus", "--sync", window)
    app.xdotool("type", "--delay", "30", keys)
    app.xdotool("key", "Return")


def start_save(app, name):
    app.press("Save as profile...", "push button")
    app.type_into("Profile name", name)
    app.press("Save", "push button")


def main():
    home = fresh_home("brv-e2e-keyring-prompt-")
    start_keyring(home)
    display, xvfb = start_display()
    # The keyring's window and the tool both need the display up.
    wait("the display", lambda: subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                               env=dict(os.environ, DISPLAY=display)).returncode == 0, 20)
    # The keyring starts its password window on demand, on the run's display.
    subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + display], check=True)
    sim, app = None, None
    try:
        sim, _ = start_sim(1)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)
        app.type_into("SSID", "office")
        app.type_into("", "office-wifi-pass", role="password text")
        lock_keyring()

        start_save(app, "Office")
        app.get(WAITING, timeout=15)
        window = wait("the keyring's password window", lambda: prompt_window(display), 15)
        app.shot("keyring-01-waiting")
        started = time.monotonic()
        while time.monotonic() - started < 12:
            if app.find(SAVED, showing=False):
                raise Failed("the profile was saved while the keyring still asked for its password")
            time.sleep(1)
        if not app.find(WAITING):
            raise Failed("the tool stopped saying it waits for the keyring after 12 s")
        if keyring_items():
            raise Failed("the keyring holds items while it is locked")
        app.shot("keyring-02-still-waiting-12s")
        answer_prompt(app, window, KEYRING_PASSWORD)
        app.message(SAVED, 15)
        wait("the notice gone", lambda: not app.find(WAITING), 10)
        items = keyring_items()
        print("keyring after the unlock:", items, flush=True)
        if len(items) != 1 or "brv-profiles" not in items[0]:
            raise Failed("the keyring holds %r, not the profile's Wi-Fi password" % items)
        app.shot("keyring-03-saved")

        lock_keyring()
        start_save(app, "Office 2")
        app.get(WAITING, timeout=15)
        window = wait("the keyring's password window", lambda: prompt_window(display), 15)
        app.press("Cancel", "push button")
        app.message('Profile "Office 2" not saved: the keyring was not unlocked. Unlock it, then save again.', 10)
        wait("the notice gone", lambda: not app.find(WAITING), 10)
        app.shot("keyring-04-cancelled")
        # The keyring's window is the desktop's: the user closes it there.
        app.xdotool("windowfocus", "--sync", window)
        app.xdotool("key", "Escape")
        wait("the keyring's window closed", lambda: not prompt_window(display), 10)

        app.press("Menu", "push button")
        app.press("Profiles")
        app.get("Office")
        if app.find("Office 2"):
            raise Failed("the cancelled profile is listed")
        app.shot("keyring-05-profiles")
        if len(keyring_items()) != 1:
            raise Failed("the keyring changed after the cancel: %r" % keyring_items())
        print("keyring prompt: all steps passed")
    except Failed:
        record_failure(app, "keyring-prompt-failed", "keyring-prompt-tree.txt")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
