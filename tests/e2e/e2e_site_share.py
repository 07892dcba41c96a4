#!/usr/bin/python3
"""Two technicians sharing one site through a synchronised folder, inside the namespace made
by run_e2e.sh.

Two syncthing instances on the namespace's loopback (syncthing_pair) carry the site folder
between two copies of the tool, A and B, each with a data directory, a home and a host name
of its own, side by side on one display (A drawn with OpenGL, B with the software renderer).
A saves the profile "Level 3" (project "Tower C"), imports a plan of four rows (the first
three name their monitors by MAC) and shares the site through its copy of the folder, which
writes the plan there. B saves its own profile, shares
the site through its copy and imports the plan that arrived in it. Then both go offline (the
synchronisers paused) and, with one simulated monitor at a time on the monitor's address, A
writes monitors 1 and 2 and B monitor 3. Back online and synchronised, both Plans screens show
the three rows written, each to its own monitor and by its own computer, and the fourth
pending; then B gives a fourth monitor the BACnet instance of A's monitor 1 by hand and is
warned with that monitor and A's computer named, and Cancel sends nothing. B then writes it
anyway, and once synchronised both Plans screens tell the conflict, naming both monitors and
both computers.

On the way: a third copy of the tool started on A's data directory is refused (its stores are
locked by A) while A and B, on directories of their own, run together.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from e2e import App, Failed, fresh_home, record_failure, run, shown, start_display, wait
from e2e_fleet import EN, connect_and_open_form, filled, sent_configuration
from e2e_fleet import start_sim as start_fleet_sim
from syncthing_pair import Pair, SyncError, wait_for

BIN, OUT = sys.argv[1], sys.argv[2]
PLAN = "tower-c.csv"
PROJECT = "Tower C"
PROFILE = "Level 3"
WIDTH, HEIGHT = 1280, 800


def identity(n):
    return {
        "dudid": "SIMSITE%010d" % n, "dsn": "MR410-2027-%06d" % n, "dmodel": "MR-410",
        "dmac": "a1b2c3d4f5%02x" % n, "dethmac": "a1b2c3d4f6%02x" % n, "dfwv": "2.2.2",
        "slife": [{"life": 87, "type": "pms5003"}],
        "dconfig": {"dmodbus": 3, "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47808}},
    }


# Row (as the spreadsheet numbers it), name, Modbus, BACnet, MAC of the monitor it names.
ROWS = [
    (2, "Level 3 - Room 301", 31, 3001, "A1:B2:C3:D4:F5:01"),
    (3, "Level 3 - Room 302", 32, 3002, "A1:B2:C3:D4:F5:02"),
    (4, "Level 3 - Room 303", 33, 3003, "A1:B2:C3:D4:F5:03"),
    (5, "Level 3 - Room 304", 34, 3004, ""),
]
ROW_OF_MONITOR = {1: 2, 2: 3, 3: 4}


def row(n):
    return [r for r in ROWS if r[0] == ROW_OF_MONITOR[n]][0]


def start_sim(n):
    return start_fleet_sim(n, identity(n), "site")


def stop_sim(sim):
    if sim and sim.poll() is None:
        sim.terminate()
        sim.wait(5)


class Technician(App):
    """One copy of the tool: its own home and data directory, and a host name of its own (a UTS
    namespace of its own: the tool names a computer by its host name), as on a laptop of its
    own; its window at `x` on the shared display, drawn by Qt Quick's `renderer` ("" for the
    default, OpenGL). Typing goes to the window this copy owns. `plan` is the name its plan
    has once imported."""

    def __init__(self, name, home, root, display, x, renderer=""):
        self.name = name
        self.host = "laptop-" + name.lower()
        self.home = home
        self.data = os.path.join(root, "data-" + name)
        self.plan = None
        super().__init__(self.home, display, ["--data-dir", self.data], log="brv-site-%s.log" % name,
                         wrapper=(["env", "QT_QUICK_BACKEND=" + renderer] if renderer else []) +
                                 ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', self.host])
        self.window = wait("the window of " + name, self._window, 15)
        self.xdotool("windowmove", self.window, str(x), "0")
        wait("the window of %s at x=%d" % (name, x), lambda: self._at(x), 10)

    def _window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True).stdout
        found = out.split()
        return found[-1] if found else None

    def _at(self, x):
        out = subprocess.run(["xdotool", "getwindowgeometry", self.window],
                             env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True).stdout
        return ("Position: %d," % x) in out

    def type_into(self, name, text, role="text"):
        self.xdotool("windowfocus", "--sync", self.window)
        super().type_into(name, text, role)


def write_plan(home):
    download = os.path.join(home, "Download")
    with open(os.path.join(download, PLAN), "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        w.writerow(["name", "modbus_address", "bacnet_instance", "mac"])
        for _, name, modbus, bacnet, mac in ROWS:
            w.writerow([name, modbus, bacnet, mac])


def save_profile(app):
    app.type_into("Project", PROJECT)
    app.press("Save as profile...", "push button")
    app.type_into("Profile name", PROFILE)
    app.press("Save", "push button")
    app.message(filled(EN, "/lib/pages/setup/profile/saved_counted", name=PROFILE))


def double_click(app, node):
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    time.sleep(0.3)
    app.xdotool("click", "--repeat", "2", "--delay", "120", "1")


def open_plans(app):
    app.press(EN["/common/menu"], "push button")
    app.press(EN["/common/plans"])
    app.get(EN["/lib/pages/plans/import"], "push button")


def import_plan(app, path, name):
    """On the Plans screen: Import plan…, the file at `path` (in the downloads folder or a
    folder of it), Import; the plan is then named `name`."""
    app.press(EN["/lib/pages/plans/import"], "push button")
    folder = os.path.relpath(os.path.dirname(path), os.path.join(app.home, "Download"))
    if folder != ".":
        # The window lists a folder's files a moment after it opens: a double click that came
        # while its rows were still being laid out is lost, so it is given again.
        for attempt in range(3):
            double_click(app, app.get(folder, "label"))
            try:
                wait('"%s"' % os.path.basename(path), lambda: app.find(os.path.basename(path), "label"), 8)
                break
            except Failed:
                if attempt == 2:
                    raise
    double_click(app, app.get(os.path.basename(path), "label"))
    app.get(filled(EN, "/lib/pages/plans/report_good", good=str(len(ROWS))))
    app.press(filled(EN, "/lib/pages/plans/accept", good=str(len(ROWS))), "push button")
    app.message(filled(EN, "/lib/pages/plans/imported", plan=name, n=str(len(ROWS))))
    app.get(filled(EN, "/lib/pages/plans/row_label", row="5", name=ROWS[3][1]))
    app.plan = name


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def inside_dialog(app, field, button):
    """The field is drawn in the dialog, above its buttons, and inside the window: a dialog
    too short for its content draws the field below its own buttons."""
    f, b = extents(field), extents(button)
    if not (f.y + f.height <= b.y and f.y >= 0 and f.y + f.height <= HEIGHT):
        raise Failed("%s: the field %r is drawn at y %d-%d, not above the button %r at y %d"
                     % (app.name, field.name, f.y, f.y + f.height, button.name, b.y))


def share_site(app, folder, shot):
    """On the Plans screen: "Share this site…", the folder typed, Share; the site shared."""
    app.press(EN["/lib/pages/plans/site/share"], "push button")
    app.get(EN["/lib/pages/plans/site/title"])
    app.get(filled(EN, "/lib/pages/plans/site/this_computer", name=app.host, id="…"))
    inside_dialog(app, app.get(EN["/lib/pages/plans/site/folder"], "text"),
                  app.get(EN["/lib/pages/plans/site/start"], "push button"))
    app.type_into(EN["/lib/pages/plans/site/folder"], folder)
    app.shot(shot)
    app.press(EN["/lib/pages/plans/site/start"], "push button")
    app.message(filled(EN, "/lib/pages/plans/site/shared", folder=folder))
    wait("the site's status", lambda: app.find_prefix(
        EN["/lib/pages/plans/site/status"].split("@folder")[0] + folder), 10)


def write_from_plan(app, n):
    """The connected monitor n filled from the plan (its row names it by MAC) and written."""
    number, name, modbus, bacnet, _ = row(n)
    connect_and_open_form(app)
    app.press(EN["/lib/pages/plans/apply"], "push button")
    app.press(wait("the plan to choose", lambda: app.find_prefix(app.plan + "  ·  "), 15).name)
    app.message(filled(EN, "/lib/pages/plans/fill/applied", plan=app.plan,
                       row=filled(EN, "/lib/pages/plans/row_label", row=str(number), name=name)))
    wait("the row's name in the form", lambda: app.text("Device") == name, 10)
    app.press(EN["/lib/pages/setup/form/configure_device"], "push button")
    app.get("Review the changes")
    app.press("Confirm", "push button")
    app.message("Your device has been configured.")
    app.get(EN["/common/configure"], "push button")


def check_sent(log, n):
    c = sent_configuration(log)
    _, _, modbus, bacnet, _ = row(n)
    if c.get("dmodbus") != modbus or (c.get("bacnet") or {}).get("dbacnet_id") != bacnet:
        raise Failed("monitor %d received %r; its row plans Modbus %d, BACnet %d" % (n, c, modbus, bacnet))
    print("monitor %d: row %d, Modbus %d, BACnet %d" % (n, ROW_OF_MONITOR[n], modbus, bacnet), flush=True)


def written_label(app, n):
    """Row n's status on `app`'s Plans screen: written, by this computer or the other one, to
    monitor n."""
    by = "A" if n in (1, 2) else "B"
    status = EN["/lib/pages/plans/status/written"] if by == app.name else \
        filled(EN, "/lib/pages/plans/site/written_on", computer="laptop-" + by.lower())
    return status + "  ·  " + identity(n)["dudid"] + " · " + identity(n)["dsn"]


def check_plans_screen(app):
    """Rows 2-4 written, each to its own monitor by its own computer; row 5 pending."""
    for n in (1, 2, 3):
        wait("%s's Plans screen showing row %d written to monitor %d" % (app.name, ROW_OF_MONITOR[n], n),
             lambda: app.find(written_label(app, n)), 30)
    app.get(filled(EN, "/lib/pages/plans/row_label", row="5", name=ROWS[3][1]))
    app.get(EN["/lib/pages/plans/status/pending"])
    written = [node.name for node in app.nodes() if node.name and shown(node) and node.name.startswith(
        (EN["/lib/pages/plans/status/written"] + "  ·  ", EN["/lib/pages/plans/site/written_on"].split("@")[0]))]
    if len(written) != 3:
        raise Failed("%s shows %d written rows: %r" % (app.name, len(written), written))
    if app.find_prefix(EN["/lib/pages/plans/site/conflicts"].split("@")[0]):
        raise Failed("%s shows a conflict where there is none" % app.name)
    # The count above the rows is the team's too.
    summary = filled(EN, "/lib/pages/plans/summary", written="3", rows="4", failed="0", skipped="0",
                     profile=PROFILE)
    try:
        app.get(summary, timeout=5)
    except Failed:
        shown_summary = app.find_prefix(EN["/lib/pages/plans/summary"].split("@")[0])
        raise Failed("%s's plan summary reads %r, not %r" % (app.name, shown_summary.name if shown_summary else None,
                                                              summary))
    print("%s sees three written rows: %s" % (app.name, "; ".join(written)), flush=True)


def duplicate_warning(app, sim_log, shot):
    """A fourth monitor given A's monitor 1's BACnet instance by hand: warned with A's monitor
    named; Cancel sends nothing."""
    _, name, _, bacnet, _ = row(1)
    connect_and_open_form(app)
    app.type_into(EN["/common/project"], PROJECT)
    app.type_into(EN["/lib/pages/setup/bacnet_form/bacnet_id/label"], str(bacnet))
    app.press(EN["/lib/pages/setup/form/configure_device"], "push button")
    app.get(EN["/lib/pages/setup/duplicates/title"])
    app.get(filled(EN, "/lib/pages/setup/duplicates/bacnet", value=str(bacnet), name=name,
                   udid=identity(1)["dudid"], project=PROJECT) + " " +
            filled(EN, "/lib/pages/setup/duplicates/computer", computer="laptop-a"))
    app.shot(shot)
    app.press(EN["/common/cancel"], "push button")
    wait("the warning closed", lambda: not app.find(EN["/lib/pages/setup/duplicates/title"]), 5)
    with open(sim_log) as f:
        if any("dconfig" in json.loads(line) for line in f if line.strip()):
            raise Failed("the fourth monitor got a configuration after Cancel")
    print("B is warned that BACnet %d is monitor 1's (%s, written on laptop-a)" % (bacnet, name), flush=True)


SPARE = "Level 3 - Spare"


def written_anyway(app, sim_log):
    """Right after the warning: the fourth monitor, named SPARE, written with the clashing
    instance all the same (Configure anyway, the review, Confirm)."""
    _, _, _, bacnet, _ = row(1)
    app.type_into("Device", SPARE)
    app.press(EN["/lib/pages/setup/form/configure_device"], "push button")
    app.press(EN["/lib/pages/setup/duplicates/go_on"], "push button")
    app.get("Review the changes")
    app.press("Confirm", "push button")
    app.message("Your device has been configured.")
    app.get(EN["/common/configure"], "push button")
    if (sent_configuration(sim_log).get("bacnet") or {}).get("dbacnet_id") != bacnet:
        raise Failed("the fourth monitor did not receive BACnet %d" % bacnet)


def check_conflict(app):
    """The Plans screen tells the one conflict, naming both monitors and both computers."""
    _, name, _, bacnet, _ = row(1)
    sides = [(filled(EN, "/lib/pages/plans/site/monitor", name=name, udid=identity(1)["dudid"]), "laptop-a"),
             (filled(EN, "/lib/pages/plans/site/monitor", name=SPARE, udid=identity(4)["dudid"]), "laptop-b")]
    texts = [filled(EN, "/lib/pages/plans/site/conflict/bacnet", value=str(bacnet), monitora=x[0], computera=x[1],
                    monitorb=y[0], computerb=y[1]) for x, y in (sides, sides[::-1])]
    wait("%s's Plans screen telling the conflict" % app.name, lambda: any(app.find(t) for t in texts), 30)
    app.get(filled(EN, "/lib/pages/plans/site/conflicts", n="1"))
    print("%s tells the conflict: %s" % (app.name, next(t for t in texts if app.find(t))), flush=True)


def same_folders(folders):
    """Both copies of the folder hold the plan and one record file per computer, byte for
    byte alike, and no conflict copy (each computer appends only to its own file)."""
    listed = {n: sorted(f for f in os.listdir(d) if not f.startswith(".")) for n, d in folders.items()}
    if listed["A"] != listed["B"]:
        raise Failed("the two copies of the site folder differ: %r" % listed)
    records = [f for f in listed["A"] if f.endswith(".brvsite")]
    if len(records) != 2 or any(".sync-conflict" in f for f in listed["A"]):
        raise Failed("the site folder holds %r: one record file per computer expected, no conflict copy" % listed["A"])
    for f in listed["A"]:
        with open(os.path.join(folders["A"], f), "rb") as x, open(os.path.join(folders["B"], f), "rb") as y:
            if x.read() != y.read():
                raise Failed("%s differs between the two copies of the site folder" % f)
    print("step passed: both copies of the site folder hold %s alike" % ", ".join(listed["A"]), flush=True)


def same_data_dir_refused(root, display):
    """A third copy on A's data directory stops at the start-up error: A's stores are locked."""
    home = fresh_home("brv-e2e-site-third-")
    third = App(home, display, ["--data-dir", os.path.join(root, "data-A")], log="brv-site-third.log")
    try:
        third.get(EN["/lib/startup/error/title"])
        wait("the locked store named", lambda: third.find_prefix(EN["/lib/startup/error/records"]), 10)
        if "another running copy" not in third.find_prefix(EN["/lib/startup/error/records"]).name:
            raise Failed("the third copy's error does not say the store is in use")
        third.press(EN["/common/quit"], "push button")
        third.proc.wait(10)
    finally:
        third.stop()
        shutil.rmtree(home, ignore_errors=True)
    print("step passed: a third copy on A's data directory is refused while A runs", flush=True)


def main():
    root = tempfile.mkdtemp(prefix="brv-e2e-site-")
    display, xvfb = start_display("%dx%d" % (2 * WIDTH, HEIGHT))
    homes = {n: fresh_home("brv-e2e-site-%s-" % n) for n in ("A", "B")}
    # Each computer's copy of the site folder: A's among its documents, B's in its downloads,
    # where the import window opens.
    folders = {"A": os.path.join(homes["A"], "Documents", "tower-c-site"),
               "B": os.path.join(homes["B"], "Download", "tower-c-site")}
    pair = Pair(root, OUT, folders)
    a = b = sim = None
    try:
        pair.start()
        print("step passed: syncthing A (pids %s) and B (pids %s) connected on loopback"
              % (pair.a.pids(), pair.b.pids()), flush=True)

        sim, log = start_sim(1)
        logs = {1: log}
        a = Technician("A", homes["A"], root, display, 0)
        b = Technician("B", homes["B"], root, display, WIDTH, "software")  # both renderers in every picture
        for t in (a, b):
            t.press("Accept", "push button")
            t.get(EN["/common/configure"], "push button")
        a.shot("site-01-two-copies")
        same_data_dir_refused(root, display)

        # A: the profile, the plan, the site shared (the plan goes to the folder).
        write_plan(a.home)
        connect_and_open_form(a)
        save_profile(a)
        a.press(EN["/common/unlink"], "push button")
        open_plans(a)
        import_plan(a, os.path.join(a.home, "Download", PLAN), PLAN)
        share_site(a, folders["A"], "site-02-share-A")
        a.press(EN["/common/back"], "push button")

        # B: a profile of its own, the site shared through its copy of the folder, and the
        # plan that arrived there imported.
        shared_plan = os.path.join(folders["B"], PLAN[:-len(".csv")] + ".plan.csv")
        wait_for("the plan in B's copy of the folder", lambda: os.path.exists(shared_plan))
        pair.wait_in_sync()
        connect_and_open_form(b)
        save_profile(b)
        b.press(EN["/common/unlink"], "push button")
        open_plans(b)
        share_site(b, folders["B"], "site-03-share-B")
        # Imported from the folder, it goes by the name it has on A.
        import_plan(b, shared_plan, PLAN)
        b.press(EN["/common/back"], "push button")

        # Both laptops offline (the two syncthing instances paused): A writes monitors 1 and 2,
        # B monitor 3 without having seen A's writes.
        pair.pause()
        write_from_plan(a, 1)
        stop_sim(sim)
        sim, logs[2] = start_sim(2)
        write_from_plan(a, 2)
        stop_sim(sim)
        sim, logs[3] = start_sim(3)
        write_from_plan(b, 3)
        for n in (1, 2, 3):
            check_sent(logs[n], n)

        # Back online: after synchronisation both see the three rows written.
        pair.resume()
        pair.wait_in_sync(90)
        same_folders(folders)
        for t in (a, b):
            open_plans(t)
        for t in (a, b):
            check_plans_screen(t)
        a.shot("site-04-both-written")
        for t in (a, b):
            t.press(EN["/common/back"], "push button")

        # B: A's monitor 1's BACnet instance given to a fourth monitor.
        stop_sim(sim)
        sim, log4 = start_sim(4)
        duplicate_warning(b, log4, "site-05-duplicate-B")

        # B writes it all the same: once synchronised, both computers tell the conflict.
        written_anyway(b, log4)
        pair.wait_in_sync()
        for t in (a, b):
            open_plans(t)
        for t in (a, b):
            check_conflict(t)
        a.shot("site-06-conflict")
        print("site share end to end: all steps passed")
    except (Failed, SyncError) as e:
        for t in (a, b):
            if t:
                record_failure(t, "site-failed-" + t.name, "site-tree-%s.txt" % t.name)
        raise Failed(str(e))
    finally:
        for t in (a, b):
            if t:
                t.stop()
        stop_sim(sim)
        pair.stop()
        xvfb.terminate()
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run(main)
