#!/usr/bin/python3
"""Drives the real tool through its accessibility tree, inside the namespace made by run_e2e.sh.

Steps: first start and agreement; connect; device details; a full configuration save
(checked in the simulator's log and in the history store); diagnostics; history with CSV
export (checked in the Download folder); French and Chinese; developer mode and live data.
A screenshot of each step goes to OUT_DIR.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

BIN, OUT = sys.argv[1], sys.argv[2]
UDID = "SIM00A1B2C3D4E5F6"


class Failed(Exception):
    pass


def wait(what, probe, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = probe()
        except Exception:  # the tree changes under us while screens come and go
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise Failed("timed out waiting for " + what)


def shown(node):
    """Qt 6.4 reports no showing state; an item it does not show has no extents."""
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.width > 0 and box.height > 0
    except NotImplementedError:
        return False


def fresh_home(prefix):
    """A temporary home whose documents and downloads folders the app finds through XDG."""
    home = tempfile.mkdtemp(prefix=prefix)
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(os.path.join(home, "Documents"))
    os.makedirs(os.path.join(home, "Download"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Download"\n')
    return home


def start_display(size="1280x800"):
    """An X server of the run's own, whose screen the tool's window fills (up to 1280x800);
    BRV_E2E_DISPLAY names the display where several people share the machine."""
    # -noreset: by default the server resets when its last client leaves, and a tool started
    # again just then loses its connection ("The X11 connection broke").
    options = ["-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"]
    display = os.environ.get("BRV_E2E_DISPLAY")
    if display:
        xvfb = subprocess.Popen(["Xvfb", display] + options, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        # The server takes the first display no other server holds and tells which: a server
        # left running on the machine is never taken for the run's own.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end)] + options, pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        told = b""
        deadline = time.monotonic() + 10
        while not told.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                told += chunk
        os.close(read_end)
        if not told.strip().isdigit():
            xvfb.kill()
            raise Failed("the X server did not tell its display")
        display = ":" + told.strip().decode()
    env = dict(os.environ, DISPLAY=display)
    wait("the X server on " + display, lambda: xvfb.poll() is None and subprocess.run(
        ["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0, 10)
    return display, xvfb


def record_failure(app, name, tree=None):
    """After a failed step: the accessibility tree to OUT/`tree` (when named) and a screenshot."""
    if not app:
        return
    if tree:
        with open(os.path.join(OUT, tree), "w") as f:
            for n in app.nodes():
                try:
                    f.write("%s %r shown=%s\n" % (n.getRoleName(), n.name, shown(n)))
                except Exception as e:
                    f.write("? %r\n" % e)
    try:
        app.shot(name)
    except Exception:
        pass


def tear_down(app, sims, xvfb, home):
    if app:
        app.stop()
    for sim in sims:
        if sim:
            sim.terminate()
    xvfb.terminate()
    shutil.rmtree(home, ignore_errors=True)


def in_test_namespace():
    """run_e2e.sh gives its namespace's loopback the monitor's address; the machine's own never has it."""
    out = subprocess.run(["ip", "-o", "-4", "addr", "show", "dev", "lo"], capture_output=True, text=True).stdout
    return " 192.168.10.1/" in out


def run(main):
    # The app talks to the monitor's real address: never from the machine's own namespace.
    if not in_test_namespace():
        print("FAILED: run this through run_e2e.sh, inside the network namespace it makes")
        sys.exit(1)
    try:
        main()
    except Failed as e:
        print("FAILED:", e)
        sys.exit(1)


class App:
    """One running tool. Several may run at once on one display: each is found on the
    accessibility bus by its process id, and `log` names its output file in OUT. `wrapper`
    is a command that ends by exec'ing the tool (the pid stays the tool's)."""

    def __init__(self, home, display, args=(), log="brv.log", wrapper=()):
        self.display = display
        env = dict(os.environ, HOME=home, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", LANG="C.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)
        self.log = open(os.path.join(OUT, log), "w")
        self.proc = subprocess.Popen([*wrapper, os.path.join(BIN, "brv"), *args], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.root = wait("the app on the accessibility bus", self._find_app, 30)

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "BRV" and a.get_process_id() == self.proc.pid:
                return a
        return None

    def nodes(self, node=None, depth=0):
        node = node or self.root
        yield node
        if depth > 60:
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from self.nodes(child, depth + 1)

    def find(self, name, role=None, showing=True):
        for n in self.nodes():
            if n.name == name and (role is None or n.getRoleName() == role):
                if not showing or shown(n):
                    return n
        return None

    def find_prefix(self, prefix, role=None):
        for n in self.nodes():
            if n.name and n.name.startswith(prefix) and (role is None or n.getRoleName() == role):
                if shown(n):
                    return n
        return None

    def get(self, name, role=None, timeout=15.0):
        return wait('"%s"' % name, lambda: self.find(name, role), timeout)

    def _actionable(self, name, role):
        for n in self.nodes():
            if n.name != name or (role is not None and n.getRoleName() != role):
                continue
            if not shown(n):
                continue
            try:
                if n.queryAction().nActions > 0:
                    return n
            except NotImplementedError:
                continue
        return None

    def press(self, name, role=None):
        node = wait('"%s" to press' % name, lambda: self._actionable(name, role))
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("press", "toggle", "Press", "Toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return node
        action.doAction(0)
        return node

    def type_into(self, name, text, role="text"):
        node = self.get(name, role)
        node.queryComponent().grabFocus()
        wait("focus on " + name, lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 5)
        self.xdotool("key", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "15", text)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display), check=True)

    def text(self, name):
        node = self.get(name, "text")
        return node.queryText().getText(0, -1)

    def shot(self, step):
        time.sleep(0.4)
        subprocess.run(["import", "-window", "root", os.path.join(OUT, step + ".png")],
                       env=dict(os.environ, DISPLAY=self.display), check=True)
        print("step passed:", step, flush=True)

    def message(self, text, timeout=10.0):
        return wait("the message " + repr(text), lambda: self.find(text, showing=False), timeout)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def focused(app):
    """The focused control: Qt marks the screens and bars that hold it focused too, so the
    deepest focused node (the last one in tree order) is the control itself."""
    found = None
    for n in app.nodes():
        try:
            if n.getState().contains(pyatspi.STATE_FOCUSED) and shown(n):
                found = n
        except Exception:
            continue
    return found


def expect_focus(app, name, role=None):
    """The control a screen reader announces as focused is `name`."""
    def probe():
        n = focused(app)
        return n if n is not None and n.name == name and (role is None or n.getRoleName() == role) else None
    try:
        return wait("the keyboard focus on " + repr(name), probe, 10)
    except Failed:
        n = focused(app)
        raise Failed("focus is on %r, not %r" % (n.name if n else None, name))


def keys(app, *names):
    for k in names:
        app.xdotool("key", k)
        time.sleep(0.25)


def keyboard_walk(app):
    """Prompt, drawer, History, back, drawer, Settings, back: the keyboard alone."""
    for _ in range(12):
        n = focused(app)
        if n is not None and n.name == "Menu":
            break
        keys(app, "Tab")
    expect_focus(app, "Menu", "push button")
    app.shot("11-keyboard-menu")
    keys(app, "Return")
    expect_focus(app, "History")
    app.shot("12-keyboard-drawer-entry")
    keys(app, "Escape")
    expect_focus(app, "Menu", "push button")
    keys(app, "space")
    expect_focus(app, "History")
    keys(app, "Return")
    expect_focus(app, "Back", "push button")
    app.shot("13-keyboard-history")
    keys(app, "Return")
    expect_focus(app, "Menu", "push button")
    keys(app, "Return")
    expect_focus(app, "History")
    keys(app, "Down", "Down", "Down", "Down")  # Profiles, Plans, Debug, then Settings (developer mode is on)
    expect_focus(app, "Settings")
    keys(app, "Return")
    expect_focus(app, "Back", "push button")
    keys(app, "Tab", "Tab")
    expect_focus(app, "Language", "combo box")
    app.shot("14-keyboard-settings")
    keys(app, "shift+Tab", "shift+Tab")
    expect_focus(app, "Back", "push button")
    keys(app, "Return")
    expect_focus(app, "Menu", "push button")
    print("step passed: keyboard walk", flush=True)


def english_texts():
    """English texts of the screens that have a French translation of their own."""
    tables = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "src", "core", "i18n",
                          "translations")
    with open(os.path.join(tables, "en_US.json"), encoding="utf-8") as f:
        en = json.load(f)
    with open(os.path.join(tables, "fr_FR.json"), encoding="utf-8") as f:
        fr = json.load(f)
    return {text for key, text in en.items() if key in fr and fr[key] != text}


def french_names(app):
    """Every name the screen reader reads out on the main screens, in French."""
    app.press("Menu", "push button")
    app.press("Settings")
    chooser = app.get("Language", "combo box")
    chooser.queryComponent().grabFocus()
    time.sleep(0.3)
    keys(app, "Down")
    app.get("Paramètres")
    english = english_texts()
    fixed = {"Project", "Name", "Update", "Udid", "Model", "SN", "Wifi", "Ethernet"}  # the history's headings
    dump = []
    bad = []

    def record(screen):
        time.sleep(0.4)
        for n in app.nodes():
            try:
                if not n.name or not shown(n):
                    continue
                dump.append("%s\t%s\t%s" % (screen, n.getRoleName(), n.name))
                if (n.name in english and n.name not in fixed) or n.name.endswith((" passed", " failed")):
                    bad.append("%s: %s %r" % (screen, n.getRoleName(), n.name))
            except Exception:
                continue

    record("settings")
    app.shot("15-french-settings")
    app.press("Retour", "push button")
    app.get("Configurer", "push button")
    record("prompt")
    app.press("Menu", "push button")
    app.get("Historique")
    record("drawer")
    app.press("Historique")
    app.press("Lobby 3 " + UDID, "check box")
    app.press("Actions", "push button")
    app.get("Exporter en CSV", "push button")
    record("history")
    app.shot("16-french-history")
    app.press("Retour", "push button")
    app.press("Menu", "push button")
    app.press("Débogage")
    wait("a reading", lambda: app.find_prefix("Updated at: "), 20)
    record("live data")
    app.press("Retour", "push button")
    with open(os.path.join(OUT, "french-names.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(dump) + "\n")
    if bad:
        raise Failed("English names on French screens: " + "; ".join(bad))
    print("step passed: French names", flush=True)


def main():
    home = fresh_home("brv-e2e-")
    display, xvfb = start_display()
    sim_log = os.path.join(OUT, "sim-commands.log")
    if os.path.exists(sim_log):
        os.remove(sim_log)
    sim = subprocess.Popen([os.path.join(BIN, "brv-monitor-sim"), "--address", "192.168.10.1", "--port", "80",
                            "--log", sim_log], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    app = None
    try:
        line = sim.stdout.readline()
        if "listening" not in line:
            raise Failed("the simulator did not start: " + line)
        time.sleep(0.5)
        app = App(home, display)

        # First start: the agreement, then the prompt.
        app.get("Accept", "push button")
        app.shot("01-agreement")
        app.press("Accept", "push button")
        app.get("Configure", "push button")
        app.shot("02-prompt")

        # Connect and read the device details.
        app.press("Configure", "push button")
        wait("the device details", lambda: app.find("UDID", "text"), 20)
        if app.text("UDID") != UDID:
            raise Failed("UDID shows " + app.text("UDID"))
        app.shot("03-device-details")

        # Configure: name the device and save.
        app.press("Configure", "page tab")
        app.get("Configure Device", "push button")
        app.type_into("Project", "Tower B")
        app.type_into("Device", "Lobby 3")
        app.shot("04-configuration")
        # What a screen reader announces for the masked fields (name, role, value).
        with open(os.path.join(OUT, "masked-fields.txt"), "w", encoding="utf-8") as f:
            for n in app.nodes():
                try:
                    if n.getRoleName() == "password text":
                        value = n.queryText().getText(0, -1) if n.queryText() else ""
                        f.write("%r %r %r\n" % (n.name, n.description, value))
                except Exception as e:
                    f.write("? %r\n" % e)
        app.press("Configure Device", "push button")
        app.press("Confirm", "push button")  # the review of the changes comes first
        app.message("Your device has been configured.")
        app.get("Configure", "push button")
        app.shot("05-configured")
        with open(sim_log) as f:
            commands = [json.loads(line) for line in f if line.strip()]
        sent = [c for c in commands if "dconfig" in c]
        if not sent or not any(c.get("set", {}).get("dapoff") == 1 for c in commands[commands.index(sent[-1]):]):
            raise Failed("the simulator did not receive the configuration and then the access-point-off command")
        if list(sent[-1]["dconfig"])[:2] != ["dwifi", "dethernet"]:
            raise Failed("configuration members out of order: %s" % list(sent[-1]["dconfig"]))
        store = os.path.join(home, "Documents", "brisolet_configuration_tool", "devices.box")
        with open(store, "rb") as f:
            box = f.read()
        if b"Lobby 3" not in box or b"Tower B" not in box or UDID.encode() not in box:
            raise Failed("the history store does not hold the configured monitor")

        # Diagnostics.
        app.press("Configure", "push button")
        app.press("Diagnostics", "page tab")
        app.press("Start Test", "push button")
        wait("the diagnostics result", lambda: app.find_prefix("NTP "), 30)
        app.shot("06-diagnostics")

        # History with CSV export.
        app.press("Unlink", "push button")
        app.get("Configure", "push button")
        app.press("Menu", "push button")
        app.press("History")
        app.press("Lobby 3 " + UDID, "check box")
        app.press("Actions", "push button")
        app.press("Export as CSV", "push button")
        wait("the exported file", lambda: [n for n in os.listdir(os.path.join(home, "Download"))
                                           if n.startswith("device_export_")], 10)
        app.shot("07-history-export")
        name = [n for n in os.listdir(os.path.join(home, "Download")) if n.startswith("device_export_")][0]
        with open(os.path.join(home, "Download", name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        if lines[0] != "updated_at;udid;name;model;sn;wifi_mac;ethernet_mac" or len(lines) != 2 \
                or ";%s;Lobby 3;MR-410;" % UDID not in lines[1]:
            raise Failed("unexpected export: %r" % lines)
        app.press("Back", "push button")

        # French, then Chinese.
        app.press("Menu", "push button")
        app.press("Settings")
        chooser = app.get("Language", "combo box")
        chooser.queryComponent().grabFocus()
        time.sleep(0.3)
        app.xdotool("key", "Down")
        app.get("Paramètres")
        app.shot("08-french")
        app.xdotool("key", "Down")
        app.get("设置")
        app.shot("09-chinese")
        app.xdotool("key", "Up", "Up")
        app.get("Settings")

        # Developer mode: nine taps on the title, then live data.
        for _ in range(9):
            app.press("Settings", "push button")
            time.sleep(0.05)
        app.press("Back", "push button")
        app.press("Menu", "push button")
        app.press("Debug")
        wait("a reading", lambda: app.find_prefix("Updated at: "), 20)
        app.shot("10-live-data")
        app.press("Back", "push button")
        app.get("Configure", "push button")

        keyboard_walk(app)
        french_names(app)
        print("end to end: all steps passed")
    except Failed:
        record_failure(app, "failed", "tree.txt")
        raise
    finally:
        tear_down(app, [sim], xvfb, home)


if __name__ == "__main__":
    run(main)
