"""The air around a technician on site, for the end-to-end runs inside run_e2e.sh's namespace.

NetworkManager is python3-dbusmock's template (nm_monitors_template.py) on a private bus that
stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS). One Wi-Fi adapter sees the office's
network, on which it starts, and one "Brisolet-<model>-<6 hex>" access point per monitor.
Activating a monitor's access point starts that monitor's simulator (brv-monitor-sim with its
own identity: its MAC ends with the access point's suffix) on 192.168.10.1:80, and stops the
one before; activating the office's network again stops it. Each activation is logged, so a
run can tell which monitors it joined and which connection is active at its end.
"""
import json
import os
import signal
import subprocess

import dbus
from e2e import Failed, wait

NM = "org.freedesktop.NetworkManager"
NM_PATH = "/org/freedesktop/NetworkManager"
MOCK = "org.freedesktop.DBus.Mock"
PROPS = "org.freedesktop.DBus.Properties"
DEVICE = "org.freedesktop.NetworkManager.Device"
ACTIVE = "org.freedesktop.NetworkManager.Connection.Active"
SETTINGS = "org.freedesktop.NetworkManager.Settings.Connection"
TEMPLATE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "nm_monitors_template.py")
OFFICE = "Office-Net"


class Monitor:
    """One simulated monitor and its access point."""

    def __init__(self, n, suffix, strength, model="MR-410", other_link_key=False, firmware="2.2.2"):
        self.n = n
        self.suffix = suffix.upper()
        self.model = model
        self.strength = strength
        self.other_link_key = other_link_key
        self.ssid = "Brisolet-%s-%s" % (model, self.suffix)
        self.mac = "a1b2c3" + self.suffix.lower()
        self.identity = {
            "dudid": "SIMRUN%06d%s" % (n, self.suffix), "dsn": "MR410-2026-9%05d" % n, "dmodel": model,
            "dmac": self.mac, "dethmac": "a1b2c4" + self.suffix.lower(), "dfwv": firmware,
            "slife": [{"life": 87, "type": "pms5003"}],
            "dconfig": {"dmodbus": 3, "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47808}},
        }
        self.log = None

    def commands(self):
        """What the monitor understood, in order (a monitor of another deployment understands nothing)."""
        if not self.log or not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def configurations(self):
        """Every configuration written to it."""
        return [c["dconfig"] for c in self.commands() if "dconfig" in c]


class Air:
    """The fake NetworkManager with the office's network active and the monitors in range."""

    def __init__(self, bin_dir, out, monitors, prefix="air"):
        self.monitors = list(monitors)
        self.activations_path = os.path.join(out, prefix + "-activations.jsonl")
        if os.path.exists(self.activations_path):
            os.remove(self.activations_path)
        commands = {}
        for m in self.monitors:
            identity = os.path.join(out, "%s-identity-%d.json" % (prefix, m.n))
            with open(identity, "w") as f:
                json.dump(m.identity, f)
            m.log = os.path.join(out, "%s-sim-%d.log" % (prefix, m.n))
            if os.path.exists(m.log):
                os.remove(m.log)
            command = [os.path.join(bin_dir, "brv-monitor-sim"), "--address", "192.168.10.1", "--port", "80",
                       "--identity", identity, "--log", m.log]
            if m.other_link_key:
                command.append("--other-link-key")
            commands[m.ssid] = command
        self.nm = self.connection = None
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        try:
            self._start(commands, out, prefix)
        except Exception:
            self.stop()
            raise

    def _start(self, commands, out, prefix):
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise Failed("the private bus did not start")
        self.nm = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", TEMPLATE, "--parameters",
             json.dumps({"monitors": commands, "activations": self.activations_path})],
            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address),
            stdout=open(os.path.join(out, prefix + "-networkmanager.log"), "w"), stderr=subprocess.STDOUT)
        self.connection = dbus.bus.BusConnection(self.address)
        wait("NetworkManager on the private bus", lambda: self.connection.name_has_owner(NM), 15)
        mock = dbus.Interface(self.connection.get_object(NM, NM_PATH), MOCK)
        self.device = mock.AddWiFiDevice("wlan0", "wlan0", dbus.UInt32(100))  # activated
        office_ap = mock.AddAccessPoint(self.device, "office", OFFICE, "02:00:00:00:00:01", dbus.UInt32(2),
                                        dbus.UInt32(2437), dbus.UInt32(54000), dbus.Byte(99), dbus.UInt32(0))
        for i, m in enumerate(self.monitors):
            mock.AddAccessPoint(self.device, "monitor%d" % m.n, m.ssid, "02:00:00:00:01:%02x" % i, dbus.UInt32(2),
                                dbus.UInt32(2437), dbus.UInt32(54000), dbus.Byte(m.strength), dbus.UInt32(0))
        self.office = mock.AddWiFiConnection(self.device, "office", OFFICE, "")
        self.office_ap = office_ap
        self.back_to_office()

    def manager(self):
        return dbus.Interface(self.connection.get_object(NM, NM_PATH), NM)

    def back_to_office(self):
        """The technician's computer on the office's network, as before a run."""
        self.manager().ActivateConnection(dbus.ObjectPath(self.office), dbus.ObjectPath(self.device),
                                          dbus.ObjectPath(self.office_ap))
        if self.active() != OFFICE:
            raise Failed("the office's network is not active: %r" % self.active())

    def activations(self):
        """[(ssid, a simulator started)] in order, the office's network included."""
        if not os.path.exists(self.activations_path):
            return []
        with open(self.activations_path, encoding="utf-8") as f:
            return [(e["ssid"], e["monitor"]) for e in map(json.loads, f) if e["ssid"] is not None]

    def active(self):
        """The SSID of the connection active on the Wi-Fi adapter now; None for none."""
        props = dbus.Interface(self.connection.get_object(NM, self.device), PROPS)
        active = props.Get(DEVICE, "ActiveConnection")
        if str(active) == "/":
            return None
        settings_path = dbus.Interface(self.connection.get_object(NM, active), PROPS).Get(ACTIVE, "Connection")
        settings = dbus.Interface(self.connection.get_object(NM, settings_path), SETTINGS).GetSettings()
        return bytes(settings["802-11-wireless"]["ssid"]).decode("utf-8", "replace")

    def stop(self):
        try:
            if self.connection is None:
                raise dbus.exceptions.DBusException("no bus")
            props = dbus.Interface(self.connection.get_object(NM, self.device), PROPS)
            active = props.Get(DEVICE, "ActiveConnection")
            if str(active) != "/":
                self.manager().DeactivateConnection(active)
        except dbus.exceptions.DBusException:
            pass
        # A simulator left behind by a mock that no longer answers.
        if os.path.exists(self.activations_path):
            with open(self.activations_path, encoding="utf-8") as f:
                started = [e["pid"] for e in map(json.loads, f) if e.get("pid")]
            for pid in started[-1:]:
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if b"brv-monitor-sim" in f.read():
                            os.kill(pid, signal.SIGTERM)
                except (FileNotFoundError, ProcessLookupError, PermissionError):
                    pass
        if self.connection is not None:
            self.connection.close()
        for p in (self.nm, self.bus):
            if p is not None:
                p.terminate()
                p.wait(5)
