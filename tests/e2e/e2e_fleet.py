#!/usr/bin/python3
"""Three monitors written in a row from one profile, inside the namespace made by run_e2e.sh.

The first monitor's form is saved as the profile "Level 2"; the Profiles screen numbers its
device name ("Level 2 - {n}"), Modbus address (from 10) and BACnet instance (from 5000).
Then three simulated monitors, one after the other on the monitor's address, are each
filled from the profile, reviewed and written. Checked: each simulator's command log holds
Modbus 10, 11, 12 and BACnet 5000, 5001, 5002, and the history names the monitors
"Level 2 - 1" to "Level 2 - 3" (the device name is kept in the history, not sent).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import App, Failed, wait

BIN, OUT = sys.argv[1], sys.argv[2]
BACNET_START = 5000


def identity(n):
    return {
        "dudid": "SIMFLEET%010d" % n, "dsn": "MR410-2026-%06d" % n, "dmodel": "MR-410",
        "dmac": "a1b2c3d4e5%02x" % n, "dethmac": "a1b2c3d4e6%02x" % n, "dfwv": "2.2.2",
        "slife": [{"life": 87, "type": "pms5003"}],
        "dconfig": {"dmodbus": 3, "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47808}},
    }


def start_sim(n):
    path = os.path.join(OUT, "fleet-identity-%d.json" % n)
    with open(path, "w") as f:
        json.dump(identity(n), f)
    log = os.path.join(OUT, "fleet-sim-%d.log" % n)
    if os.path.exists(log):
        os.remove(log)
    sim = subprocess.Popen([os.path.join(BIN, "brv-monitor-sim"), "--address", "192.168.10.1", "--port", "80",
                            "--identity", path, "--log", log], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
    line = sim.stdout.readline()
    if "listening" not in line:
        raise Failed("simulator %d did not start: %s" % (n, line))
    return sim, log


def sent_configuration(log):
    with open(log) as f:
        commands = [json.loads(line) for line in f if line.strip()]
    sent = [c["dconfig"] for c in commands if "dconfig" in c]
    if not sent:
        raise Failed("no configuration in " + log)
    return sent[-1]


def connect_and_open_form(app):
    app.press("Configure", "push button")
    wait("the device details", lambda: app.find("UDID", "text"), 20)
    app.press("Configure", "page tab")
    app.get("Configure Device", "push button")


def write_from_profile(app, n, shot=None):
    app.press("Apply profile...", "push button")
    app.press("Level 2  ·  Next monitor: number %d" % n)
    app.message('Profile "Level 2" applied: monitor number %d.' % n)
    app.press("Configure Device", "push button")
    app.get("Review the changes")
    app.get("Confirm", "push button")
    if shot:
        app.shot(shot)
    app.press("Confirm", "push button")
    app.message("Your device has been configured.")
    app.get("Configure", "push button")


def main():
    home = tempfile.mkdtemp(prefix="brv-e2e-fleet-")
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(os.path.join(home, "Documents"))
    os.makedirs(os.path.join(home, "Download"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Download"\n')
    display = os.environ.get("BRV_E2E_DISPLAY", ":%d" % (90 + os.getpid() % 9))
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sim, app = None, None
    logs = []
    try:
        sim, log = start_sim(1)
        logs.append(log)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)

        # The first monitor's form becomes the profile.
        app.type_into("Project", "Tower B")
        app.press("Save as profile...", "push button")
        app.type_into("Profile name", "Level 2")
        app.press("Save", "push button")
        app.message('Profile "Level 2" saved.')

        # Number it on the Profiles screen.
        app.press("Menu", "push button")
        app.press("Profiles")
        app.press("Numbering Level 2", "push button")
        app.type_into("Device name pattern ({n}, or {n:03} for 001)", "Level 2 - {n}")
        app.type_into("Modbus · Address · start", "10")
        app.type_into("BACnet ID · start", str(BACNET_START))
        app.press("Save", "push button")
        wait("the numbering on the list", lambda: app.find_prefix("Next monitor: number 1  ·  Level 2 - {n}"), 10)
        app.shot("fleet-01-profiles")
        app.press("Back", "push button")

        for n in (1, 2, 3):
            if n > 1:
                sim.terminate()
                sim.wait(5)
                sim, log = start_sim(n)
                logs.append(log)
                connect_and_open_form(app)
            write_from_profile(app, n, shot="fleet-02-review" if n == 1 else None)

        for n, log in enumerate(logs, start=1):
            c = sent_configuration(log)
            if c.get("dmodbus") != 9 + n or c.get("bacnet", {}).get("dbacnet_id") != BACNET_START + n - 1:
                raise Failed("monitor %d received Modbus %r and BACnet %r" % (n, c.get("dmodbus"), c.get("bacnet")))
            print("monitor %d: Modbus %d, BACnet %d" % (n, c["dmodbus"], c["bacnet"]["dbacnet_id"]), flush=True)
        with open(os.path.join(home, "Documents", "brisolet_configuration_tool", "devices.box"), "rb") as f:
            box = f.read()
        for n in (1, 2, 3):
            if ("Level 2 - %d" % n).encode() not in box or identity(n)["dudid"].encode() not in box:
                raise Failed("the history lacks monitor %d" % n)
        app.shot("fleet-03-written")
        print("fleet end to end: all steps passed")
    except Failed:
        if app:
            with open(os.path.join(OUT, "fleet-tree.txt"), "w") as f:
                for node in app.nodes():
                    try:
                        f.write("%s %r\n" % (node.getRoleName(), node.name))
                    except Exception as e:
                        f.write("? %r\n" % e)
            try:
                app.shot("fleet-failed")
            except Exception:
                pass
        raise
    finally:
        if app:
            app.stop()
        if sim:
            sim.terminate()
        xvfb.terminate()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failed as e:
        print("FAILED:", e)
        sys.exit(1)
