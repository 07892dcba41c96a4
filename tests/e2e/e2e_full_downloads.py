#!/usr/bin/python3
"""Exports to a full Downloads folder, inside the namespace made by run_e2e.sh.

The temporary home's Download folder (found through XDG_DOWNLOAD_DIR) is a 64 KiB tmpfs of
the run's own. One simulated monitor is configured through the form, which is first saved as
the profile "Lobby": the history, the commissioning record and the profiles then hold what the
exports write. The folder is filled; the history export, the commissioning report and the
profile export must each say on screen that the file could not be saved and that the disk is
full, in English, French and Chinese (the tool started again with --lang), and the folder must
hold nothing but the filler afterwards: no file, empty or not, and no temporary file.
"""
import os
import re
import subprocess
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import EN, FR, ZH, connect_and_open_form, identity, start_sim

BIN, OUT = sys.argv[1], sys.argv[2]
LANGUAGES = [("en", EN), ("fr", FR), ("zh", ZH)]
FULL = re.escape("No space left on device")  # the system's words, as the screens quote them


def free_bytes(folder):
    return int(subprocess.run(["df", "--output=avail", "-B1", folder], capture_output=True, text=True).stdout.split()[-1])


def fill(folder):
    """Takes every free byte of the file system that holds `folder`."""
    subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(folder, "filler"), "bs=4k"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print("free bytes in the Download folder:", free_bytes(folder), flush=True)


def listing(folder):
    """Every entry of `folder`, hidden ones too, with its size."""
    return sorted((n, os.path.getsize(os.path.join(folder, n))) for n in os.listdir(folder))


def pattern(text, **values):
    """The translated text as a regular expression; each @name given matches `values[name]`."""
    out = re.escape(text)
    for name, value in values.items():
        out = out.replace(re.escape("@" + name), value)
    return re.compile("^" + out + "$")


def said(app, regex, timeout=20.0):
    """The message bar whose text matches `regex`; its text."""
    def probe():
        for n in app.nodes():
            if n.name and regex.match(n.name):
                return n.name
        return None
    return wait("a message matching " + regex.pattern, probe, timeout)


def export_all(app, t, code, downloads, udid):
    """The three exports, each refused; what each said."""
    folder = re.escape(downloads) + "/"
    seen = []
    app.press(t["/common/menu"], "push button")
    app.press(t["/common/history"])
    app.press("Lobby 3 " + udid, "check box")

    app.press(t["/lib/pages/history/actions"], "push button")
    app.press(t["/lib/pages/history/floating_option/button/export_csv"], "push button")
    seen.append(said(app, pattern(t["/lib/pages/history/export/write_failed"],
                                  path=folder + r"device_export_\d{8}_\d{4}\.csv", reason=FULL)))
    time.sleep(0.3)  # the bar slides in
    app.shot("downloads-%s-1-history-export" % code)

    app.press(t["/lib/pages/history/actions"], "push button")
    app.press(t["/lib/pages/history/floating_option/button/export_report"], "push button")
    seen.append(said(app, pattern(t["/lib/pages/history/report/write_failed"],
                                  path=folder + r"commissioning_report_\d{8}_\d{4}\.csv", reason=FULL)))
    time.sleep(0.3)
    app.shot("downloads-%s-2-report" % code)

    app.press(t["/common/back"], "push button")
    app.press(t["/common/menu"], "push button")
    app.press(t["/common/profiles"])
    app.press(t["/lib/pages/profiles/export"] + " Lobby", "push button")
    app.press(t["/lib/pages/profiles/export"], "push button")  # the dialog's own button
    seen.append(said(app, pattern(t["/lib/pages/profiles/error/write_file_reason"], reason=FULL)))
    time.sleep(0.3)
    app.shot("downloads-%s-3-profile-export" % code)
    app.press(t["/common/back"], "push button")
    app.get(t["/common/configure"], "push button")
    for text in seen:
        print("%s on screen: %s" % (code, text), flush=True)
    left = listing(downloads)
    print("%s: the Download folder holds %s" % (code, left), flush=True)
    if [name for name, _ in left] != ["filler"]:
        raise Failed("the Download folder holds more than the filler: %s" % left)


def main():
    home = fresh_home("brv-e2e-downloads-")
    downloads = os.path.join(home, "Download")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", downloads], check=True)
    display, xvfb = start_display()
    sim, app = None, None
    try:
        # One monitor configured from the form, the form saved as a profile first.
        sim, _ = start_sim(1)
        time.sleep(0.5)
        app = App(home, display)
        app.press(EN["/lib/pages/eula/button/accept"], "push button")
        connect_and_open_form(app)
        app.type_into("Project", "Tower B")
        app.type_into("Device", "Lobby 3")
        app.press(EN["/lib/pages/setup/profile/save_as"], "push button")
        app.type_into(EN["/lib/pages/profiles/name"], "Lobby")
        app.press(EN["/lib/pages/profiles/save"], "push button")
        app.message(EN["/lib/pages/setup/profile/saved_counted"].replace("@name", "Lobby"))
        app.press(EN["/lib/pages/setup/form/configure_device"], "push button")
        app.press(EN["/lib/pages/review/confirm"], "push button")
        app.message(EN["/lib/pages/setup/form/success"], 15)
        app.get(EN["/common/configure"], "push button")  # back on the prompt
        sim.terminate()
        sim = None

        fill(downloads)
        udid = identity(1)["dudid"]
        for code, t in LANGUAGES:
            if code != "en":
                app.stop()
                app = App(home, display, ["--lang", code])
                app.get(t["/common/configure"], "push button")
            export_all(app, t, code, downloads, udid)
        print("full Download folder: all steps passed")
    except Failed:
        record_failure(app, "downloads-failed", "downloads-tree.txt")
        raise
    finally:
        if app:
            app.stop()
        subprocess.run(["umount", downloads], stderr=subprocess.DEVNULL)
        tear_down(None, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
