#!/usr/bin/python3
"""Clearing a long history on a nearly full disk, inside the namespace made by run_e2e.sh.

The tool keeps its data (--data-dir) on a 2 MiB tmpfs of the run's own, which holds a history
of 3,000 monitors written beforehand (e2e_seed_history). With the History screen open, the
disk is filled until 8 KiB stay free; all rows are selected and cleared. The store refuses
part way: the screen must say "N of 3,000 removed: <why>" (in English, French and Chinese,
the tool started with --lang), list what stayed (the newest row left on top, the removed
ones gone), and the store must hold 3,000 - N records afterwards.
"""
import os
import re
import subprocess
import sys
import time

from e2e import App, Failed, fresh_home, record_failure, run, start_display, tear_down, wait
from e2e_fleet import EN, FR, ZH

BIN, OUT = sys.argv[1], sys.argv[2]
ROWS = 3000
LANGUAGES = [("en", EN), ("fr", FR), ("zh", ZH)]
NUMBER = r"(\d[\d\s\u00a0\u202f,.]*)"


def free_bytes(folder):
    return int(subprocess.run(["df", "--output=avail", "-B1", folder], capture_output=True, text=True).stdout.split()[-1])


def fill(folder, leave):
    """Fills the file system that holds `folder` until about `leave` bytes stay free."""
    filler = os.path.join(folder, "filler")
    subprocess.run(["dd", "if=/dev/zero", "of=" + filler, "bs=4k"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    os.truncate(filler, max(0, os.path.getsize(filler) - leave))
    print("free bytes on the data disk:", free_bytes(folder), flush=True)


def seeded(data):
    out = subprocess.run([os.path.join(BIN, "e2e_seed_history"), data, "count"], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), out[1]


def udid(i):
    return "G%08d" % i


def row_name(i):
    return "Room %d %s" % (i % 50, udid(i))


def bar_text(app, regex):
    """The text of a message bar that matches `regex`, found without walking the history's rows."""
    todo = [app.root]
    while todo:
        node = todo.pop()
        if node.name and regex.match(node.name):
            return node.name
        if node.getRoleName() == "table row":
            continue
        todo.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount)) if c is not None)
    return None


def clear_in(code, t, home, display, data):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2048k", "tmpfs", data], check=True)
    app = None
    try:
        subprocess.run([os.path.join(BIN, "e2e_seed_history"), data, str(ROWS)], check=True)
        app = App(home, display, ["--data-dir", data, "--lang", code])
        app.press(t["/lib/pages/eula/button/accept"], "push button")
        app.press(t["/common/menu"], "push button")
        app.press(t["/common/history"])
        app.get(row_name(ROWS - 1), "check box", 20)
        fill(data, 8192)
        app.press(t["/lib/pages/history/select_all"], "check box")
        app.press(t["/lib/pages/history/actions"], "push button")
        app.press(t["/lib/pages/history/floating_option/button/clear_history"], "push button")
        text = re.escape(t["/lib/pages/history/error/partial_clear"])
        for name, group in (("removed", NUMBER), ("total", NUMBER), ("reason", "(.+)")):
            text = text.replace(re.escape("@" + name), group)
        regex = re.compile("^" + text + "$")

        # The bar stays 3 s: the search passes over the rows' cells, or one walk of the tree
        # outlasts it.
        message = wait("the partial clear message", lambda: bar_text(app, regex), 30)
        # While the bar is up (it slides in over 0.5 s): the list is read again meanwhile.
        time.sleep(0.3)
        app.shot("clear-%s-partial-1" % code)
        time.sleep(0.4)
        app.shot("clear-%s-partial-2" % code)
        found = regex.match(message)
        removed = int(re.sub(r"\D", "", found.group(1)))
        total = int(re.sub(r"\D", "", found.group(2)))
        print("%s on screen: %s" % (code, message), flush=True)
        if total != ROWS or not 0 < removed < ROWS:
            raise Failed("%s: %d of %d removed" % (code, removed, total))
        # The list read again: the newest row left on top, the newest removed one gone.
        newest_left = ROWS - 1 - removed
        app.get(row_name(newest_left), "check box", 20)
        if app.find(row_name(ROWS - 1), "check box", showing=False):
            raise Failed("%s: a removed row is still listed" % code)
        print("%s: the list shows %s on top" % (code, row_name(newest_left)), flush=True)
        app.stop()
        app = None
        os.remove(os.path.join(data, "filler"))
        count, newest = seeded(data)
        print("%s: the store holds %d records, the newest %s" % (code, count, newest), flush=True)
        if count != ROWS - removed or newest != udid(newest_left):
            raise Failed("%s: the store holds %d records (newest %s), the screen said %d removed"
                         % (code, count, newest, removed))
    except Failed:
        record_failure(app, "clear-%s-failed" % code, "clear-%s-tree.txt" % code)
        raise
    finally:
        if app:
            app.stop()
        subprocess.run(["umount", data], stderr=subprocess.DEVNULL)


def main():
    home = fresh_home("brv-e2e-clear-")
    data = os.path.join(home, "data")
    os.makedirs(data)
    display, xvfb = start_display()
    try:
        for code, t in LANGUAGES:
            clear_in(code, t, home, display, data)
        print("partial clear on a full disk: all steps passed")
    finally:
        tear_down(None, [], xvfb, home)


if __name__ == "__main__":
    run(main)
