#!/usr/bin/python3
"""Three monitors written in a row from one profile, inside the namespace made by run_e2e.sh.

The first monitor's form is saved as the profile "Level 2"; the Profiles screen numbers its
device name ("Level 2 - {n}"), Modbus address (from 10) and BACnet instance (from 5000).
Then three simulated monitors, one after the other on the monitor's address, are each
filled from the profile, reviewed and written. Checked: each simulator's command log holds
Modbus 10, 11, 12 and BACnet 5000, 5001, 5002, and the history names the monitors
"Level 2 - 1" to "Level 2 - 3" (the device name is kept in the history, not sent).

Then the commissioning record: the History screen opens the first monitor's last written
configuration and exports the commissioning report, whose rows must match what each
simulator logged; a fourth monitor given monitor 2's BACnet instance by hand is warned, with
monitor 2 named, and nothing is sent when the user cancels. The record view, the report and
the warning are shown again in French and Chinese (the tool restarted with --lang).
"""
import csv
import json
import os
import subprocess
import sys
import time

import pyatspi
from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait

BIN, OUT = sys.argv[1], sys.argv[2]
BACNET_START = 5000
TABLES = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "src", "core", "i18n", "translations")
CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def table(name):
    with open(os.path.join(TABLES, name), encoding="utf-8") as f:
        return json.load(f)


EN, FR, ZH = table("en_US.json"), table("fr_FR.json"), table("zh_Hans.json")


def filled(t, key, **values):
    text = t[key]
    for name, value in values.items():
        text = text.replace("@" + name, value)
    return text


def identity(n):
    return {
        "dudid": "SIMFLEET%010d" % n, "dsn": "MR410-2026-%06d" % n, "dmodel": "MR-410",
        "dmac": "a1b2c3d4e5%02x" % n, "dethmac": "a1b2c3d4e6%02x" % n, "dfwv": "2.2.2",
        "slife": [{"life": 87, "type": "pms5003"}],
        "dconfig": {"dmodbus": 3, "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47808}},
    }


def start_sim(n, who=None, prefix="fleet"):
    """Simulated monitor n on the monitor's address; `who` is its identity (identity(n) unless given)."""
    path = os.path.join(OUT, "%s-identity-%d.json" % (prefix, n))
    with open(path, "w") as f:
        json.dump(who if who is not None else identity(n), f)
    log = os.path.join(OUT, "%s-sim-%d.log" % (prefix, n))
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


def connect_and_open_form(app, t=EN):
    app.press(t["/common/configure"], "push button")
    wait("the device details", lambda: app.find(t["/common/udid"], "text"), 20)
    app.press(t["/common/configure"], "page tab")
    app.get(t["/lib/pages/setup/form/configure_device"], "push button")


def make_numbered_profile(app, starts, shot=None):
    """The first monitor's form becomes the profile "Level 2" of project "Tower B", numbered on the
    Profiles screen as "Level 2 - {n}" with the given starts; back on the form at the end."""
    app.type_into("Project", "Tower B")
    app.press("Save as profile...", "push button")
    app.type_into("Profile name", "Level 2")
    app.press("Save", "push button")
    # The monitor whose form became the profile counts as its number 1 once written.
    app.message(filled(EN, "/lib/pages/setup/profile/saved_counted", name="Level 2"))
    app.press("Menu", "push button")
    app.press("Profiles")
    app.press("Numbering Level 2", "push button")
    app.type_into("Device name pattern ({n}, or {n:03} for 001)", "Level 2 - {n}")
    for field, value in starts.items():
        app.type_into(field, value)
    app.press("Save", "push button")
    wait("the numbering on the list", lambda: app.find_prefix("Next monitor: number 1  ·  Level 2 - {n}"), 10)
    if shot:
        app.shot(shot)
    app.press("Back", "push button")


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


def open_history(app, t):
    app.press(t["/common/menu"], "push button")
    app.press(t["/common/history"])
    app.get(t["/lib/pages/history/select_all"], "check box")


def show_record(app, t, name, modbus, shot):
    """The monitor's last written configuration, read-only, holding the Modbus address sent."""
    app.press(t["/lib/pages/history/record/view"] + " " + name, "push button")
    app.get(t["/lib/pages/history/record/sent"])
    label = t["/lib/pages/setup/modbus_form/modbus"] + " · " + t["/lib/pages/setup/modbus_form/modbus/address/label"]
    app.get("%s: %d" % (label, modbus))
    app.shot(shot)
    app.press(t["/common/close"], "push button")


def export_report(app, t, home, shot):
    """Exports every monitor of the history; returns the report's path."""
    download = os.path.join(home, "Download")
    select_all = app.get(t["/lib/pages/history/select_all"], "check box")
    if not select_all.getState().contains(pyatspi.STATE_CHECKED):
        app.press(t["/lib/pages/history/select_all"], "check box")
    app.press(t["/lib/pages/history/actions"], "push button")
    app.press(t["/lib/pages/history/floating_option/button/export_report"], "push button")
    saved = t["/lib/pages/history/report/saved"].split("@path")[0]
    wait("the report saved", lambda: app.find_prefix(saved), 15)
    app.shot(shot + "-saved")
    reports = [os.path.join(download, f) for f in os.listdir(download)
               if f.startswith("commissioning_report_") and f.endswith(".csv")]
    if not reports:
        raise Failed("no report in " + download)
    path = max(reports, key=os.path.getmtime)
    render(path, shot)
    return path


def render(path, shot):
    """The report as a viewer shows it: its text, drawn with a font that has Chinese."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", CJK_FONT, "-pointsize", "15",
                    "-bordercolor", "white", "-border", "20",
                    "label:" + text.replace("\\", "\\\\").replace("%", "%%"), os.path.join(OUT, shot + ".png")],
                   check=True)
    print("step passed:", shot, flush=True)


def uplink(c):
    return {0: "auto", 1: "ethernet", 2: "wifi"}.get(c.get("preferred_connection"), "")


def addresses(c):
    out = []
    for section, name in (("dwifi", "wifi"), ("dethernet", "ethernet")):
        ip = ((c.get(section) or {}).get("static") or {}).get("ip")
        if ip:
            out.append(name + " " + ip)
    return ", ".join(out)


def check_report(path, logs):
    """One row per monitor, and each row holds what that monitor's simulator received."""
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    heading = ["name", "project", "udid", "sn", "model", "firmware", "modbus_address", "bacnet_instance", "ips",
               "uplink", "written_at"]
    if rows[0] != heading:
        raise Failed("report heading %r" % rows[0])
    by_udid = {r[2]: r for r in rows[1:]}
    if len(by_udid) != len(rows) - 1 or len(rows) - 1 != len(logs):
        raise Failed("report rows %r" % rows[1:])
    for n, log in enumerate(logs, start=1):
        c, who = sent_configuration(log), identity(n)
        bacnet = (c.get("bacnet") or {}).get("dbacnet_id") or ""
        expected = ["Level 2 - %d" % n, "Tower B", who["dudid"], who["dsn"], who["dmodel"], who["dfwv"],
                    str(c.get("dmodbus") or ""), str(bacnet), addresses(c), uplink(c)]
        row = by_udid.get(who["dudid"])
        if row is None or row[:10] != expected or not row[10]:
            raise Failed("report row %r, expected %r" % (row, expected))
        print("report row %d matches the simulator's log: %s" % (n, ";".join(row)), flush=True)


def duplicate_warning(app, t, sim_log, shot):
    """A fourth monitor given monitor 2's BACnet instance by hand: the warning names monitor
    2, and Cancel sends nothing."""
    connect_and_open_form(app, t)
    app.type_into(t["/common/project"], "Tower B")
    app.type_into(t["/lib/pages/setup/bacnet_form/bacnet_id/label"], str(BACNET_START + 1))
    app.press(t["/lib/pages/setup/form/configure_device"], "push button")
    app.get(t["/lib/pages/setup/duplicates/title"])
    app.get(filled(t, "/lib/pages/setup/duplicates/bacnet", value=str(BACNET_START + 1), name="Level 2 - 2",
                   udid=identity(2)["dudid"], project="Tower B"))
    app.shot(shot)
    app.press(t["/common/cancel"], "push button")
    wait("the warning closed", lambda: not app.find(t["/lib/pages/setup/duplicates/title"]), 5)
    with open(sim_log) as f:
        if any("dconfig" in json.loads(line) for line in f if line.strip()):
            raise Failed("the monitor got a configuration after Cancel")


def record_and_report(app, t, home, lang, logs):
    open_history(app, t)
    show_record(app, t, "Level 2 - 1", 10, "fleet-record-" + lang)
    path = export_report(app, t, home, "fleet-report-" + lang)
    check_report(path, logs)
    app.press(t["/common/back"], "push button")


def main():
    home = fresh_home("brv-e2e-fleet-")
    display, xvfb = start_display()
    sim, app = None, None
    logs = []
    try:
        sim, log = start_sim(1)
        logs.append(log)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)
        make_numbered_profile(app, {"Modbus · Address · start": "10", "BACnet ID · start": str(BACNET_START)},
                              "fleet-01-profiles")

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

        record_and_report(app, EN, home, "en", logs)
        sim.terminate()
        sim.wait(5)
        sim, log4 = start_sim(4)
        duplicate_warning(app, EN, log4, "fleet-duplicate-en")

        # The same screens in French and Chinese.
        for lang, t in (("fr", FR), ("zh", ZH)):
            app.stop()
            app = App(home, display, ["--lang", lang])
            record_and_report(app, t, home, lang, logs)
            duplicate_warning(app, t, log4, "fleet-duplicate-" + lang)
        print("fleet end to end: all steps passed")
    except Failed:
        record_failure(app, "fleet-failed", "fleet-tree.txt")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
