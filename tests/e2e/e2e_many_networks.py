#!/usr/bin/python3
"""Many monitors in range on the connection prompt, inside the namespace made by run_e2e.sh.

NetworkManager is python3-dbusmock's template on a private bus that stands in for the system
bus (DBUS_SYSTEM_BUS_ADDRESS), with one Wi-Fi adapter that sees 14, then 24 "Brisolet-"
networks. For each count the tool runs in a 1024x600 and in a 1280x800 screen, which its
window fills. Checked: every network is listed, Configure lies wholly inside the window, the
list is shorter than its rows and scrolls under the mouse wheel (the last network comes into
its view, the first leaves it) while Configure stays where it was. Nothing is pressed but
the wheel: there is no monitor to configure here.
"""
import os
import subprocess
import sys
import time

import dbus
import pyatspi
from e2e import App, Failed, fresh_home, record_failure, run, shown, start_display, wait
from e2e_fleet import EN

BIN, OUT = sys.argv[1], sys.argv[2]
NM = "org.freedesktop.NetworkManager"
NM_PATH = "/org/freedesktop/NetworkManager"
MOCK = "org.freedesktop.DBus.Mock"


def ssid(i):
    return "Brisolet-MR-410-A1B2%02d" % i


class NetworkManager:
    """The fake NetworkManager on a bus of its own, seeing `count` monitors, strongest first."""

    def __init__(self, count):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise Failed("the private bus did not start")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.nm = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "networkmanager"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        connection = dbus.bus.BusConnection(self.address)
        wait("NetworkManager on the private bus", lambda: connection.name_has_owner(NM), 15)
        mock = dbus.Interface(connection.get_object(NM, NM_PATH), MOCK)
        device = mock.AddWiFiDevice("wlan0", "wlan0", dbus.UInt32(30))
        for i in range(count):
            mock.AddAccessPoint(device, "ap%d" % i, ssid(i), "11:22:33:44:55:%02x" % i, dbus.UInt32(2),
                                dbus.UInt32(2437), dbus.UInt32(54000), dbus.Byte(95 - 2 * i), dbus.UInt32(0))
        connection.close()

    def stop(self):
        for p in (self.nm, self.bus):
            p.terminate()
            p.wait(5)


def box(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def network_labels(app, count):
    """The name labels of the networks that exist now (the list makes the rows near its view)."""
    wanted = {ssid(i): i for i in range(count)}
    out = {}
    for n in app.nodes():
        try:
            if n.name in wanted and n.getRoleName() == "label":
                out[wanted[n.name]] = n
        except Exception:
            continue
    return out


def list_view(app, count, window):
    """Where the list shows its rows: the list itself has no accessible node, but its scroll bar,
    which follows its rows in the tree, spans its height."""
    names = {ssid(i) for i in range(count)}
    after_rows = False
    for n in app.nodes():
        try:
            if n.name in names:
                after_rows = True
            elif after_rows and n.getRoleName() == "scroll bar" and shown(n):
                x, y, w, h = box(n)
                return window[0], y, window[2], h
        except Exception:
            continue
    raise Failed("the list of networks has no scroll bar")


def in_view(app, count, view):
    """The networks whose name lies wholly inside the list's view."""
    found = []
    for i, n in network_labels(app, count).items():
        try:
            if shown(n) and inside(box(n), view):
                found.append(i)
        except Exception:  # a row the list let go of while it was asked
            continue
    return sorted(found)


def one_run(count, size, nm):
    home = fresh_home("brv-e2e-networks-")
    display, xvfb = start_display(size)
    app = None
    tag = "networks-%d-%s" % (count, size)
    try:
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = nm.address
        app = App(home, display)
        app.press(EN["/lib/pages/eula/button/accept"], "push button")
        configure = app.get(EN["/common/configure"], "push button")
        app.get(EN["/lib/main/wifi/title"], "label", 20)
        wait("the networks listed", lambda: network_labels(app, count), 15)
        time.sleep(0.5)  # the layout settles
        window = box(app.root.getChildAtIndex(0))
        button = box(configure)
        view = list_view(app, count, window)
        print("%s: window %s, Configure at %s, list view %s" % (tag, window, button, view), flush=True)
        if not inside(button, window):
            raise Failed("%s: Configure %s is not inside the window %s" % (tag, button, window))
        if not inside(view, window):
            raise Failed("%s: the list %s is not inside the window %s" % (tag, view, window))
        first_view = in_view(app, count, view)
        print("%s: in view before scrolling: %s" % (tag, [ssid(i) for i in first_view]), flush=True)
        if not first_view or first_view[0] != 0 or len(first_view) >= count:
            raise Failed("%s: the list shows %s of %d networks before scrolling" % (tag, first_view, count))
        app.shot(tag + "-1-top")

        # The wheel over the list scrolls it to its end; every network passes through its view.
        x, y, w, h = view
        app.xdotool("mousemove", str(x + w // 3), str(y + h // 2))
        seen = set(first_view)
        last_view = first_view
        for _ in range(4 * count):
            if count - 1 in last_view:
                break
            app.xdotool("click", "5")
            time.sleep(0.15)
            last_view = in_view(app, count, view)
            seen.update(last_view)
        if sorted(seen) != list(range(count)):
            raise Failed("%s: scrolled through %d networks of %d: %s" % (tag, len(seen), count, sorted(seen)))
        print("%s: in view after scrolling: %s" % (tag, [ssid(i) for i in last_view]), flush=True)
        if 0 in last_view:
            raise Failed("%s: the first network is still in view after scrolling: %s" % (tag, last_view))
        if box(configure) != button:
            raise Failed("%s: Configure moved from %s to %s as the list scrolled" % (tag, button, box(configure)))
        app.shot(tag + "-2-scrolled")
    except Failed:
        record_failure(app, tag + "-failed", tag + "-tree.txt")
        raise
    finally:
        if app:
            app.stop()
        xvfb.terminate()
        xvfb.wait(5)
        subprocess.run(["rm", "-rf", home])


def main():
    for count in (14, 24):
        nm = NetworkManager(count)
        try:
            for size in ("1024x600", "1280x800"):
                one_run(count, size, nm)
        finally:
            nm.stop()
    print("many networks in range: all steps passed")


if __name__ == "__main__":
    run(main)
