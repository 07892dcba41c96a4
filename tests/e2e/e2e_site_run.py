#!/usr/bin/python3
"""The site run end to end, inside the namespace made by run_e2e.sh.

The air (air.py): NetworkManager is python3-dbusmock's template on a private bus, whose Wi-Fi
adapter is on the office's network and sees six monitors' access points; activating one
starts that monitor's simulator on the monitor's address. Monitor 3 belongs to another
deployment (another link key). Strongest first: monitors 1 to 6.

Before the run, by hand as a technician would: the nearby list's Join reaches monitor 1, then
monitor 3 (the checklist's link-key sentence), then monitor 5 (each time the tool reads the
monitor behind the access point it joined, and the simulator of the one before is gone); monitor 5's form becomes the profile "Level 2"
(project "Tower B"); the plan is imported (a row for monitors 1, 2, 4, 5 and 6, each naming
its monitor by its MAC or its access point's suffix; monitor 3 is not in it: a row for it
would stay pending after its failure, and the run would rightly wait for it until stopped);
monitor 5 is written from its row. Then the office's network is active again.

The run: started from the Plans screen, its review, Confirm; then not one press. Checked at
its end: monitors 1, 2, 4 and 6 hold their rows' Modbus address and BACnet instance (read
back from each simulator's log); monitor 3 failed with the checklist's link-key sentence and
received nothing it understood; monitor 5 was skipped and got no second configuration; the
run joined the six access points strongest first, and the office's network is active again;
the plan's as-built has every row written, each to the monitor it names.
"""
import csv
import os
import shutil
import sys
import time

import pyatspi
from air import OFFICE, Air, Monitor
from e2e import App, Failed, fresh_home, record_failure, run, start_display, wait
from e2e_fleet import EN, filled

BIN, OUT = sys.argv[1], sys.argv[2]
PLAN = "tower-b-run.csv"
LINK_KEY, WRITTEN_BEFORE = 3, 5

MONITORS = [Monitor(n, suffix, strength, other_link_key=(n == LINK_KEY))
            for n, suffix, strength in ((1, "5A0001", 90), (2, "5A0002", 85), (3, "5A0003", 80),
                                        (4, "5A0004", 75), (5, "5A0005", 70), (6, "5A0006", 65))]
BY_N = {m.n: m for m in MONITORS}

# Plan rows (as the spreadsheet numbers them): name, Modbus, BACnet, how the row names its monitor.
ROWS = {
    1: (2, "Level 3 - Room 301", 31, 3001, BY_N[1].mac.upper()),
    2: (3, "Level 3 - Room 302", 32, 3002, BY_N[2].suffix),
    4: (4, "Level 3 - Room 304", 34, 3004, ":".join(BY_N[4].mac[i:i + 2] for i in range(0, 12, 2)).upper()),
    5: (5, "Level 3 - Room 305", 35, 3005, BY_N[5].suffix),
    6: (6, "Level 3 - Room 306", 36, 3006, BY_N[6].mac),
}
RUN_WRITES = (1, 2, 4, 6)


def write_plan(home):
    download = os.path.join(home, "Download")
    os.makedirs(download, exist_ok=True)
    with open(os.path.join(download, PLAN), "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        w.writerow(["name", "modbus_address", "bacnet_instance", "mac"])
        for n in sorted(ROWS):
            _, name, modbus, bacnet, mac = ROWS[n]
            w.writerow([name, modbus, bacnet, mac])


def double_click(app, node):
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    time.sleep(0.3)
    app.xdotool("click", "--repeat", "2", "--delay", "120", "1")


def join_and_read(app, air, m):
    """The nearby list's Join: the harness starts monitor m's simulator, and the tool reads it."""
    app.press(EN["/lib/main/wifi/join"] + " " + m.ssid, "push button")
    wait("the device details of monitor %d" % m.n, lambda: app.find(EN["/common/udid"], "text"), 20)
    shown_udid = app.text(EN["/common/udid"])
    if shown_udid != m.identity["dudid"]:
        raise Failed("joined %s, the tool read %s, not monitor %d's %s"
                     % (m.ssid, shown_udid, m.n, m.identity["dudid"]))
    if air.activations()[-1] != (m.ssid, True) or air.active() != m.ssid:
        raise Failed("after the join of %s: activations %r, active %r" % (m.ssid, air.activations(), air.active()))
    print("harness: Join %s started monitor %d's simulator, read as %s" % (m.ssid, m.n, shown_udid), flush=True)


def import_plan(app):
    app.press(EN["/common/menu"], "push button")
    app.press(EN["/common/plans"])
    app.press(EN["/lib/pages/plans/import"], "push button")
    double_click(app, app.get(PLAN, "label"))
    good = str(len(ROWS))
    app.get(filled(EN, "/lib/pages/plans/report_good", good=good))
    app.press(filled(EN, "/lib/pages/plans/accept", good=good), "push button")
    app.message(filled(EN, "/lib/pages/plans/imported", plan=PLAN, n=good))
    app.press(EN["/common/back"], "push button")


def before_the_run(app, air):
    """Monitor 5 written from its row by hand; the profile and the plan in place; the office's network active."""
    app.press(EN["/lib/pages/eula/button/accept"], "push button")
    app.get(EN["/lib/main/wifi/title"], "label", 20)
    app.shot("run-00-prompt-in-range")
    join_and_read(app, air, BY_N[1])
    app.press(EN["/common/unlink"], "push button")
    # Monitor 3 holds another link key: the prompt's checklist fails at that step and says so.
    app.press(EN["/lib/main/wifi/join"] + " " + BY_N[LINK_KEY].ssid, "push button")
    app.get(EN["/lib/main/doctor/advice/link_key"], timeout=20)
    app.shot("run-00-link-key-by-hand")
    if air.activations()[-1] != (BY_N[LINK_KEY].ssid, True) or BY_N[LINK_KEY].commands():
        raise Failed("monitor 3: activations %r, understood %r" % (air.activations(), BY_N[LINK_KEY].commands()))
    print("harness: Join %s reached a monitor of another deployment: the link-key sentence" % BY_N[LINK_KEY].ssid,
          flush=True)
    join_and_read(app, air, BY_N[WRITTEN_BEFORE])
    if [a for a in air.activations() if a[1]] != [(BY_N[n].ssid, True) for n in (1, LINK_KEY, WRITTEN_BEFORE)]:
        raise Failed("activations before the run: %r" % air.activations())
    if BY_N[1].commands() and any("dconfig" in c for c in BY_N[1].commands()):
        raise Failed("monitor 1 was written by the join alone")

    app.press(EN["/common/configure"], "page tab")
    app.get(EN["/lib/pages/setup/form/configure_device"], "push button")
    app.type_into("Project", "Tower B")
    app.press("Save as profile...", "push button")
    app.type_into("Profile name", "Level 2")
    app.press("Save", "push button")
    app.message(filled(EN, "/lib/pages/setup/profile/saved_counted", name="Level 2"))
    app.press(EN["/common/unlink"], "push button")
    import_plan(app)

    # Monitor 5, still behind the joined access point, written from its row.
    row, name = ROWS[WRITTEN_BEFORE][0], ROWS[WRITTEN_BEFORE][1]
    app.press(EN["/common/configure"], "push button")
    wait("the device details", lambda: app.find(EN["/common/udid"], "text"), 20)
    app.press(EN["/common/configure"], "page tab")
    app.press(EN["/lib/pages/plans/apply"], "push button")
    app.press(PLAN + "  ·  " + filled(EN, "/lib/pages/plans/left", n=str(len(ROWS))))
    app.message(filled(EN, "/lib/pages/plans/fill/applied", plan=PLAN, row="Row %d: %s" % (row, name)))
    app.press(EN["/lib/pages/setup/form/configure_device"], "push button")
    app.get("Row %d: %s" % (row, name))
    app.press("Confirm", "push button")
    app.message("Your device has been configured.")
    sent = BY_N[WRITTEN_BEFORE].configurations()
    if len(sent) != 1 or (sent[0].get("dmodbus"), sent[0]["bacnet"]["dbacnet_id"]) != ROWS[WRITTEN_BEFORE][2:4]:
        raise Failed("monitor 5 before the run received %r" % sent)

    air.back_to_office()
    print("before the run: monitor 5 written from row %d; %s active" % (row, air.active()), flush=True)


def text(key, **values):
    """A text of the tool in English; a key the tool does not have fails the run."""
    if key not in EN:
        raise Failed("the tool has no text %s: the site run's screens are not in this build" % key)
    return filled(EN, key, **values)


def review_rows(app):
    """The plan rows the review lists, scrolled through under the mouse wheel."""
    view = app.get(text("/lib/pages/siterun/review/each"), "list")
    x, y, w, h = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.xdotool("mousemove", str(x + w // 3), str(y + h // 2))
    names = {"Row %d: %s" % (r[0], r[1]): r[0] for r in ROWS.values()}
    seen = set()

    def in_view(node):
        nx, ny, nw, nh = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return nw > 0 and nh > 0 and ny >= y and ny + nh <= y + h

    for _ in range(60):
        for node in app.nodes():
            try:
                for label, row in names.items():
                    if node.name and node.name.startswith(label) and in_view(node):
                        seen.add(row)
            except Exception:
                continue
        if ROWS[max(RUN_WRITES)][0] in seen:
            break
        app.xdotool("click", "5")
        time.sleep(0.15)
    return seen


def start_the_run(app):
    """The Plans screen's run of the plan, its review once, Confirm."""
    app.press(EN["/common/menu"], "push button")
    app.press(EN["/common/plans"])
    app.press(text("/lib/pages/siterun/start") + " " + PLAN, "push button")
    app.get(text("/lib/pages/siterun/review/title"), timeout=20)
    app.shot("run-01-review-en")
    listed = review_rows(app)
    expected = {ROWS[n][0] for n in RUN_WRITES}  # the pending rows; the one written before is not among them
    if listed != expected:
        raise Failed("the review lists rows %s, not the pending %s" % (sorted(listed), sorted(expected)))
    app.shot("run-01-review-rows-en")
    app.press(text("/lib/pages/siterun/review/start"), "push button")
    started = time.monotonic()
    print("the run started", flush=True)
    return started


def wait_for_the_end(app, started):
    """Not a press from here: the run ends by itself once the plan has no row left for a monitor in range."""
    # The progress screen on its own while the run goes on.
    written = text("/lib/pages/siterun/count/written")
    wait("the first monitor written", lambda: app.find(written + ": 1") or app.find(written + ": 2"), 60)
    app.shot("run-02-progress-en")
    ended = text("/lib/pages/siterun/ended", written="4", failed="1", skipped="1")
    wait("the run's end", lambda: app.find(ended), 150)
    print("the run ended by itself after %.1f s" % (time.monotonic() - started), flush=True)
    app.shot("run-03-ended-en")


def check_run(app, air):
    for n in RUN_WRITES:
        m, (row, name, modbus, bacnet, _) = BY_N[n], ROWS[n]
        sent = m.configurations()
        if len(sent) != 1:
            raise Failed("monitor %d received %d configurations" % (n, len(sent)))
        got = (sent[0].get("dmodbus"), sent[0]["bacnet"]["dbacnet_id"])
        if got != (modbus, bacnet):
            raise Failed("monitor %d received Modbus %r, BACnet %r; its row %d plans %r" % (n, *got, row, (modbus, bacnet)))
        if not any(c.get("set", {}).get("dapoff") == 1 for c in m.commands()):
            raise Failed("monitor %d's access point was not switched off" % n)
        print("monitor %d: row %d (%s), Modbus %d, BACnet %d on the wire" % (n, row, name, modbus, bacnet), flush=True)
    if BY_N[LINK_KEY].commands():
        raise Failed("monitor 3 (another deployment) understood %r" % BY_N[LINK_KEY].commands())
    if len(BY_N[WRITTEN_BEFORE].configurations()) != 1:
        raise Failed("monitor 5, written before, was written again")
    # The list of failures: monitor 3 alone, with the checklist's link-key sentence.
    failure = app.find_prefix(BY_N[LINK_KEY].ssid)
    if failure is None or not failure.name.endswith(": " + EN["/lib/main/doctor/advice/link_key"]):
        raise Failed("monitor 3's failure reads %r" % (failure.name if failure else None))
    for n in RUN_WRITES + (WRITTEN_BEFORE,):
        other = app.find_prefix(BY_N[n].ssid)
        if other is not None:
            raise Failed("monitor %d is listed as failed: %r" % (n, other.name))
    for key, count in (("written", 4), ("failed", 1), ("skipped", 1), ("pending", 0)):
        app.get(text("/lib/pages/siterun/count/" + key) + ": %d" % count, timeout=5)

    # The run's joins, strongest first, then the office's network again.
    run_joins = air.activations()[5:]  # office, monitors 1, 3 and 5, office: before the run
    expected = [(m.ssid, True) for m in MONITORS] + [(OFFICE, False)]
    if run_joins != expected:
        raise Failed("the run's activations %r, expected %r" % (run_joins, expected))
    if air.active() != OFFICE:
        raise Failed("at the end %r is active, not %s" % (air.active(), OFFICE))
    print("the run: 4 written, 1 failed (another link key), 1 skipped; %s active again" % OFFICE, flush=True)


def check_as_built(app, home):
    """Back on the Plans screen, the as-built: every row written, each to the monitor it names."""
    app.press(EN["/common/close"], "push button")
    app.press(EN["/lib/pages/plans/export"], "push button")
    wait("the as-built saved", lambda: app.find_prefix(EN["/lib/pages/plans/exported"].split("@path")[0]), 15)
    download = os.path.join(home, "Download")
    found = [os.path.join(download, f) for f in os.listdir(download) if f.startswith("as_built_")]
    if len(found) != 1:
        raise Failed("as-built files: %r" % found)
    with open(found[0], encoding="utf-8-sig", newline="") as f:
        by_row = {int(r["row"]): r for r in csv.DictReader(f, delimiter=";")}
    for n, (row, name, modbus, _, _) in ROWS.items():
        r = by_row.get(row)
        if not r or r["status"] != "written" or r["udid"] != BY_N[n].identity["dudid"] \
                or r["sent_modbus_address"] != str(modbus):
            raise Failed("as-built row %d: %r" % (row, r))
    if len(by_row) != len(ROWS):
        raise Failed("as-built rows %r" % sorted(by_row))
    print("as-built: rows %s written, each to the monitor it names" % sorted(by_row), flush=True)


def main():
    home = fresh_home("brv-e2e-run-")
    display, xvfb = start_display("1024x600")
    air, app = None, None
    try:
        write_plan(home)
        air = Air(BIN, OUT, MONITORS, "run")
        if air.active() != OFFICE:
            raise Failed("the office's network is not active before the run")
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = air.address
        app = App(home, display)
        before_the_run(app, air)
        started = start_the_run(app)
        wait_for_the_end(app, started)
        check_run(app, air)
        check_as_built(app, home)
        print("site run end to end: all steps passed")
    except Failed:
        record_failure(app, "run-failed", "run-tree.txt")
        raise
    finally:
        if app:
            app.stop()
        if air:
            air.stop()
        xvfb.terminate()
        xvfb.wait(5)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    run(main)
