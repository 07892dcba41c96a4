#!/usr/bin/python3
"""Configure Device with a full data disk, inside the namespace made by run_e2e.sh.

The tool keeps its data (--data-dir) on a small tmpfs of the run's own. Once the monitor's
form is open, the tmpfs is filled; Configure Device sends the configuration and the
access-point-off command (checked in the simulator's log), the history and the
commissioning record cannot be written, and the tool must say that the monitor was
configured, that the write could not be recorded and why, go back to the prompt, and offer
Try again there. With room made on the disk, Try again writes the kept records: the history
then holds the monitor, under the name given on the form.
"""
import json
import os
import subprocess
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import connect_and_open_form, identity, start_sim

BIN, OUT = sys.argv[1], sys.argv[2]
TABLES = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "src", "core", "i18n", "translations")
with open(os.path.join(TABLES, "en_US.json"), encoding="utf-8") as f:
    EN = json.load(f)
REASON = "No space left on device"


def fill(folder):
    """Takes every free byte of the file system that holds `folder`."""
    subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(folder, "filler"), "bs=4k"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(["df", "--output=avail", "-B1", folder], capture_output=True, text=True).stdout.split()
    print("free bytes on the data disk:", out[-1], flush=True)


def main():
    home = fresh_home("brv-e2e-full-disk-")
    data = os.path.join(home, "data")
    os.makedirs(data)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", data], check=True)
    display, xvfb = start_display()
    sim, app = None, None
    try:
        sim, log = start_sim(1)
        time.sleep(0.5)
        app = App(home, display, ["--data-dir", data])
        app.press("Accept", "push button")
        connect_and_open_form(app)
        app.type_into("Project", "Tower B")
        app.type_into("Device", "Lobby 3")
        fill(data)
        app.press("Configure Device", "push button")
        app.press("Confirm", "push button")
        said = EN["/lib/pages/setup/form/configured_not_recorded"].replace("@reason", REASON)
        app.message(said, 15)
        app.get("Configure", "push button")  # back on the prompt
        note = EN["/lib/main/unrecorded/note"].replace("@count", "1").replace("@reason", REASON)
        app.get(note)
        app.shot("full-disk-01-configured-not-recorded")
        with open(log) as f:
            commands = [json.loads(line) for line in f if line.strip()]
        sent = [i for i, c in enumerate(commands) if "dconfig" in c]
        if not sent or not any(c.get("set", {}).get("dapoff") == 1 for c in commands[sent[-1]:]):
            raise Failed("the simulator did not receive the configuration and then the access-point-off command")
        print("the monitor received the configuration and the access-point-off command", flush=True)
        with open(os.path.join(data, "devices.box"), "rb") as f:
            if b"Lobby 3" in f.read():
                raise Failed("the history holds the write although the disk was full")

        os.remove(os.path.join(data, "filler"))
        app.press(EN["/lib/main/unrecorded/retry"], "push button")
        app.message(EN["/lib/main/unrecorded/written"], 15)
        wait("the note gone", lambda: not app.find(note), 10)
        app.shot("full-disk-02-written")
        with open(os.path.join(data, "devices.box"), "rb") as f:
            box = f.read()
        if b"Lobby 3" not in box or identity(1)["dudid"].encode() not in box:
            raise Failed("the history does not hold the monitor after Try again")
        with open(os.path.join(data, "commissioning.box"), "rb") as f:
            if identity(1)["dudid"].encode() not in f.read():
                raise Failed("the commissioning record does not hold the monitor after Try again")
        print("full data disk: all steps passed")
    except Failed:
        record_failure(app, "full-disk-failed", "full-disk-tree.txt")
        raise
    finally:
        if app:
            app.stop()  # before the disk goes: the tool writes what it kept as it closes
        subprocess.run(["umount", data], stderr=subprocess.DEVNULL)
        tear_down(None, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
