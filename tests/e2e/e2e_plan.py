#!/usr/bin/python3
"""A site plan end to end, inside the namespace made by run_e2e.sh.

The first monitor's form is saved as the profile "Level 2" (project "Tower B"). A plan of
four rows is imported on the Plans screen through the file window: the first two rows name
their monitors by MAC, in the reverse order of their arrival, the last two do not. Three
simulated monitors, one after the other on the monitor's address, are written from it: the
first through Apply plan on the Configure tab, the next two through "Wait for the next
monitor". Checked: each simulator's command log holds its own row's Modbus address and
BACnet instance, and the as-built export (read with the csv module) has three rows written,
to the right monitors, and one pending. The Plans screen and the import report are shot in
English, French and Chinese.
"""
import csv
import os
import subprocess
import sys
import time

import pyatspi
from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import EN, FR, ZH, CJK_FONT, connect_and_open_form, filled, sent_configuration
from e2e_fleet import start_sim as start_fleet_sim

BIN, OUT = sys.argv[1], sys.argv[2]
PLAN = "tower-b.csv"


def identity(n):
    return {
        "dudid": "SIMPLAN%010d" % n, "dsn": "MR410-2026-%06d" % n, "dmodel": "MR-410",
        "dmac": "a1b2c3d4e5%02x" % n, "dethmac": "a1b2c3d4e6%02x" % n, "dfwv": "2.2.2",
        "slife": [{"life": 87, "type": "pms5003"}],
        "dconfig": {"dmodbus": 3, "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47808}},
    }


# Row (as the spreadsheet numbers it), name, Modbus, BACnet, MAC. Monitor 1 arrives first and
# is named by row 3; monitor 2 by row 2; monitor 3 takes the first free row, row 4.
ROWS = [
    (2, "Level 2 - Room 201", 21, 2001, "A1:B2:C3:D4:E5:02"),
    (3, "Level 2 - Room 202", 22, 2002, "d4e501"),
    (4, "Level 2 - Room 203", 23, 2003, ""),
    (5, "Level 2 - Room 204", 24, 2004, ""),
]
ROW_OF_MONITOR = {1: 3, 2: 2, 3: 4}


def start_sim(n):
    return start_fleet_sim(n, identity(n), "plan")


def write_plan(home):
    download = os.path.join(home, "Download")
    os.makedirs(download, exist_ok=True)
    with open(os.path.join(download, PLAN), "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        w.writerow(["name", "modbus_address", "bacnet_instance", "mac", "Room type"])
        for _, name, modbus, bacnet, mac in ROWS:
            w.writerow([name, modbus, bacnet, mac, "office; north"])


def double_click(app, node):
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    time.sleep(0.3)
    app.xdotool("click", "--repeat", "2", "--delay", "120", "1")


def import_plan(app, t, shot):
    """Plans screen: Import plan..., the file in the downloads folder, the report, Import."""
    app.press(t["/common/menu"], "push button")
    app.press(t["/common/plans"])
    app.press(t["/lib/pages/plans/import"], "push button")
    # Qt's own file window: a double click on the file opens it.
    double_click(app, app.get(PLAN, "label"))
    accept = filled(t, "/lib/pages/plans/accept", good="4")
    app.get(filled(t, "/lib/pages/plans/report_good", good="4"))
    app.shot(shot + "-report")
    app.press(accept, "push button")
    app.message(filled(t, "/lib/pages/plans/imported", plan=PLAN, n="4"))
    app.get(filled(t, "/lib/pages/plans/row_label", row="5", name="Level 2 - Room 204"))
    app.shot(shot + "-plan")
    app.press(t["/common/back"], "push button")


def write_shown(app, row, name):
    app.get("Configure Device", "push button")
    wait("the row's name", lambda: app.text("Device") == name, 10)
    app.press("Configure Device", "push button")
    app.get("Review the changes")
    app.get("Row %d: %s" % (row, name))
    app.press("Confirm", "push button")
    app.message("Your device has been configured.")


def check_as_built(home, logs):
    download = os.path.join(home, "Download")
    found = [os.path.join(download, f) for f in os.listdir(download) if f.startswith("as_built_")]
    if len(found) != 1:
        raise Failed("as-built files: %r" % found)
    with open(found[0], encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f, delimiter=";"))
    statuses = sorted(r["status"] for r in rows)
    if statuses != ["pending", "written", "written", "written"]:
        raise Failed("as-built statuses %r" % statuses)
    by_row = {int(r["row"]): r for r in rows}
    for n, row in ROW_OF_MONITOR.items():
        r = by_row[row]
        c = sent_configuration(logs[n - 1])
        expected = [(x[2], x[3]) for x in ROWS if x[0] == row][0]
        if (c.get("dmodbus"), c["bacnet"]["dbacnet_id"]) != expected:
            raise Failed("monitor %d received Modbus %r, BACnet %r; its row %d plans %r"
                         % (n, c.get("dmodbus"), c["bacnet"]["dbacnet_id"], row, expected))
        if r["udid"] != identity(n)["dudid"] or r["sent_modbus_address"] != str(expected[0]):
            raise Failed("as-built row %d: %r" % (row, r))
        print("monitor %d: row %d, Modbus %d, BACnet %d, as-built matches" % (n, row, *expected), flush=True)
    if by_row[5]["status"] != "pending" or by_row[5]["udid"]:
        raise Failed("row 5 should be pending: %r" % by_row[5])
    return found[0]


def shown_node(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def app_menu_name(app):
    """The menu button, in whichever language the tool speaks now."""
    for t in (EN, FR, ZH):
        if app.find(t["/common/menu"], "push button"):
            return t["/common/menu"]
    return EN["/common/menu"]


def settings_name(app):
    """The menu's Settings entry, once the menu shows it, in whichever language."""
    return wait("the Settings entry", lambda: next(
        (t["/common/settings"] for t in (EN, FR, ZH) if app.find(t["/common/settings"])), None), 15)


def render(path, shot):
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", CJK_FONT, "-pointsize", "13",
                    "-bordercolor", "white", "-border", "20",
                    "label:" + text.replace("\\", "\\\\").replace("%", "%%"), os.path.join(OUT, shot + ".png")],
                   check=True)
    print("step passed:", shot, flush=True)


def main():
    home = fresh_home("brv-e2e-plan-")
    display, xvfb = start_display()
    sim, app = None, None
    logs = []
    try:
        write_plan(home)
        sim, log = start_sim(1)
        logs.append(log)
        time.sleep(0.5)
        app = App(home, display)
        app.press("Accept", "push button")
        connect_and_open_form(app)
        app.type_into("Project", "Tower B")
        app.press("Save as profile...", "push button")
        app.type_into("Profile name", "Level 2")
        app.press("Save", "push button")
        app.message('Profile "Level 2" saved. This monitor becomes its number 1 when you press Configure Device; '
                    'the next monitor gets number 2.')
        app.press(EN["/common/unlink"], "push button")
        import_plan(app, EN, "plan-01-en")

        # Monitor 1: Apply plan gives it the row naming its access point's suffix, row 3.
        connect_and_open_form(app)
        app.press("Apply plan", "push button")
        app.press(PLAN + "  ·  " + filled(EN, "/lib/pages/plans/left", n="4"))
        app.message(filled(EN, "/lib/pages/plans/fill/applied", plan=PLAN, row="Row 3: Level 2 - Room 202"))
        write_shown(app, 3, "Level 2 - Room 202")

        # Monitors 2 and 3 through the wait for the next monitor.
        for n in (2, 3):
            app.get(filled(EN, "/lib/main/next/offer_plan", plan=PLAN, number=str(5 - n)))
            app.press("Wait for the next monitor", "push button")
            sim.terminate()
            sim.wait(5)
            sim, log = start_sim(n)
            logs.append(log)
            row = ROW_OF_MONITOR[n]
            name = [x[1] for x in ROWS if x[0] == row][0]
            app.message(filled(EN, "/lib/pages/plans/fill/applied", plan=PLAN, row="Row %d: %s" % (row, name)), 20)
            write_shown(app, row, name)
        app.get(filled(EN, "/lib/main/next/offer_plan", plan=PLAN, number="1"))

        # The as-built.
        app.press(EN["/common/menu"], "push button")
        app.press(EN["/common/plans"])
        app.press(EN["/lib/pages/plans/export"], "push button")
        wait("the as-built saved", lambda: app.find_prefix(EN["/lib/pages/plans/exported"].split("@path")[0]), 15)
        app.shot("plan-02-as-built-saved-en")
        path = check_as_built(home, logs)
        render(path, "plan-03-as-built")
        app.press(EN["/common/back"], "push button")

        # The Plans screen in French and Chinese, the language chosen on the Settings screen
        # (the next one down the list each time).
        for lang, t in (("fr", FR), ("zh", ZH)):
            app.press(app_menu_name(app), "push button")
            app.press(settings_name(app))
            chooser = wait("the language chooser", lambda: next(
                (n for n in app.nodes() if n.getRoleName() == "combo box" and shown_node(n)), None), 15)
            chooser.queryComponent().grabFocus()
            time.sleep(0.3)
            app.xdotool("key", "Down")
            app.get(t["/common/settings"])
            app.press(t["/common/back"], "push button")
            app.press(t["/common/menu"], "push button")
            app.press(t["/common/plans"])
            app.get(filled(t, "/lib/pages/plans/row_label", row="5", name="Level 2 - Room 204"))
            app.shot("plan-01-%s-plan" % lang)
            app.press(t["/lib/pages/plans/export"], "push button")
            wait("the as-built saved", lambda: app.find_prefix(t["/lib/pages/plans/exported"].split("@path")[0]), 15)
            app.shot("plan-02-as-built-saved-" + lang)
            app.press(t["/common/back"], "push button")
        print("plan end to end: all steps passed")
    except Failed:
        record_failure(app, "plan-failed", "plan-tree.txt")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
