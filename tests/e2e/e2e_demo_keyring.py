#!/usr/bin/python3
"""The demo beside a real profile, with the desktop's keyring, inside the namespace made by run_e2e.sh.

A private gnome-keyring, unlocked, answers on the run's own session bus. The real monitor's
form is saved as the profile "Real" with its Wi-Fi password (it goes to the keyring).
The tool starts again in the demo (--demo), whose form is saved as a profile under the same
number in the demo's own box, with another Wi-Fi password; Leave demo. Then the Profiles
screen exports "Real" with passwords: the file must hold the real passwords, not the demo's.
"""
import json
import os
import re
import subprocess
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import connect_and_open_form, start_sim

BIN, OUT = sys.argv[1], sys.argv[2]
REAL_WIFI, DEMO_WIFI = "real-wifi-pass", "demo-wifi-pass"


def start_keyring(home):
    """An unlocked keyring of the run's own; its variables go to the tool through os.environ."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    os.makedirs(env["XDG_DATA_HOME"], exist_ok=True)
    for args, stdin in ((["--unlock", "--components=secrets"], "test-keyring"), (["--start", "--components=secrets"], None)):
        out = subprocess.run(["gnome-keyring-daemon", *args], input=stdin, capture_output=True, text=True, env=env,
                             check=True).stdout
        for line in out.splitlines():
            name, _, value = line.partition("=")
            if name and value:
                os.environ[name] = value

    def unlocked():
        alias = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias",
                                "default"], capture_output=True, text=True).stdout
        path = re.search(r"objectpath '([^']+)'", alias)
        if not path or path.group(1) == "/":
            return False
        locked = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                 path.group(1), "--method", "org.freedesktop.DBus.Properties.Get",
                                 "org.freedesktop.Secret.Collection", "Locked"], capture_output=True, text=True).stdout
        return "false" in locked
    # The tool must find the keyring made and unlocked, or it would ask for a password no one types.
    # The daemon starts slowly on a loaded machine (the whole suite runs two tests at once).
    wait("the keyring unlocked", unlocked, 30)


def keyring_items():
    """The attributes (service and key) of the items the keyring holds, through the Secret Service on the run's bus."""
    def call(*args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", *args],
                              capture_output=True, text=True, check=True).stdout
    found = call("--object-path", "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
                 "{}")
    items = []
    for path in re.findall(r"objectpath '([^']+)'", found):
        label = call("--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                     "org.freedesktop.Secret.Item", "Attributes")
        items.append(label.strip())
    return items


def save_profile(app, name, wifi):
    app.type_into("SSID", "office")
    # The Wi-Fi password field comes first; the form gives it no name of its own.
    app.type_into("", wifi, role="password text")
    app.press("Save as profile...", "push button")
    app.type_into("Profile name", name)
    app.press("Save", "push button")
    app.message('Profile "%s" saved. This monitor becomes its number 1 when you press Configure Device; the next '
                'monitor gets number 2.' % name)


def main():
    home = fresh_home("brv-e2e-demo-keyring-")
    start_keyring(home)
    display, xvfb = start_display()
    sim, app = None, None
    try:
        sim, _ = start_sim(1)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)
        save_profile(app, "Real", REAL_WIFI)
        app.shot("demo-keyring-01-real-saved")
        app.stop()
        before = keyring_items()
        print("keyring after the real profile:", before, flush=True)
        if len(before) != 1:
            raise Failed("the keyring holds %d items after the real profile, not its password" % len(before))

        app = App(home, display, ["--demo"])
        app.get("Demo monitor")
        wait("the demo's details", lambda: app.find("UDID", "text"), 20)
        app.press("Configure", "page tab")
        app.get("Configure Device", "push button")
        save_profile(app, "Demo", DEMO_WIFI)
        app.shot("demo-keyring-02-demo-saved")
        app.press("Leave demo", "push button")
        wait("the demo left", lambda: not app.find("Demo monitor"), 10)
        after = keyring_items()
        print("keyring after the demo:", after, flush=True)
        if sorted(after) != sorted(before):
            raise Failed("the demo changed the keyring: %r, then %r" % (before, after))

        app.press("Menu", "push button")
        app.press("Profiles")
        app.get("Real")
        if app.find("Demo"):
            raise Failed("the demo's profile is listed after the demo")
        app.press("Export Real", "push button")
        app.press("Include passwords", "check box")
        app.press("Export with passwords", "push button")
        exported = os.path.join(home, "Download", "profile_Real.json")
        wait("the export", lambda: os.path.exists(exported), 10)
        app.shot("demo-keyring-03-exported")
        with open(exported, encoding="utf-8") as f:
            passwords = json.load(f).get("passwords", {})
        print("the export of Real holds", passwords, flush=True)
        if passwords.get("password") != REAL_WIFI:
            raise Failed("the export of Real holds the Wi-Fi password %r" % passwords.get("password"))
        print("demo beside a real profile: all steps passed")
    except Failed:
        record_failure(app, "demo-keyring-failed", "demo-keyring-tree.txt")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
