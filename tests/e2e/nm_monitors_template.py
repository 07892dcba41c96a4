"""python3-dbusmock's NetworkManager template with monitors behind its access points.

Loaded by dbusmock as a template file (see air.py). Everything the stock template offers is
here unchanged; what it adds: activating a connection (ActivateConnection, or
AddAndActivateConnection as the tool's joiner does) first deactivates the Wi-Fi adapter's
connection, as a single radio must, then stops the simulated monitor of the access point
left and, when the new access point is a monitor's, starts that monitor's simulator before
the call answers; deactivating stops it. Each activation and deactivation is appended to a
JSON-lines file, with the simulator's process id.

Parameters (the JSON given to dbusmock with -p):
    monitors     {ssid: the simulator's command line}
    activations  the path of the activation log
"""
import json
import subprocess
import time

import dbus
import dbusmock
from dbusmock.templates import networkmanager as stock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403  the stock template's D-Bus methods

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = stock.SYSTEM_BUS
IS_OBJECT_MANAGER = stock.IS_OBJECT_MANAGER

_air = {"monitors": {}, "activations": None, "sim": None, "ssid": None}


def _ssid_of(connection, ap):
    """The network an activation is for: its access point's SSID, else its settings'."""
    if ap and str(ap) != "/":
        return bytes(dbusmock.get_object(ap).Get(stock.ACCESS_POINT_IFACE, "Ssid")).decode("utf-8", "replace")
    settings = getattr(dbusmock.get_object(connection), "settings", {})
    return bytes(settings.get("802-11-wireless", {}).get("ssid", b"")).decode("utf-8", "replace")


def _stop_sim():
    sim = _air["sim"]
    _air["sim"] = None
    if sim is not None and sim.poll() is None:
        sim.terminate()
        try:
            sim.wait(5)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait(5)


def _start_sim(ssid):
    """The monitor behind `ssid`, listening before this returns; None for another network."""
    command = _air["monitors"].get(ssid)
    if not command:
        return None
    sim = subprocess.Popen([str(a) for a in command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = sim.stdout.readline()
    if "listening" not in line:
        sim.kill()
        raise dbus.exceptions.DBusException("the monitor behind %s did not start: %s" % (ssid, line.strip()),
                                            name=stock.MANAGER_IFACE + ".Failed")
    sim.stdout.close()  # it prints nothing more
    return sim


def _note(entry):
    if _air["activations"]:
        with open(_air["activations"], "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def _leave_current(device):
    """The adapter leaves the network it is on: its active connection goes, and the monitor behind it."""
    if device and str(device) != "/":
        current = dbusmock.get_object(device).Get(stock.DEVICE_IFACE, "ActiveConnection")
        if str(current) != "/":
            stock.RemoveActiveConnection(dbusmock.get_object(stock.MANAGER_OBJ), device, current)
    _stop_sim()


def _switch_to(ssid):
    _air["sim"] = _start_sim(ssid)
    _air["ssid"] = ssid
    _note({"ssid": ssid, "monitor": _air["sim"] is not None, "pid": _air["sim"].pid if _air["sim"] else None,
           "at": time.time()})


def _deactivate(self, active):
    _stop_sim()
    _air["ssid"] = None
    _note({"ssid": None, "monitor": False, "at": time.time()})
    return stock.deactivate_connection(self, active)


def _activate(self, connection, device, ap):
    ssid = _ssid_of(connection, ap)
    _leave_current(device)
    _switch_to(ssid)
    return stock.activate_connection(self, connection, device, ap)


def _add_and_activate(self, settings, device, ap):
    ssid = _ssid_of(None, ap)
    _leave_current(device)
    _switch_to(ssid)
    return stock.add_and_activate_connection(self, settings, device, ap)


def load(mock, parameters):
    stock.load(mock, parameters)
    _air["monitors"] = {str(k): list(v) for k, v in dict(parameters.get("monitors", {})).items()}
    _air["activations"] = str(parameters["activations"]) if parameters.get("activations") else None
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    manager.activate_connection = _activate
    manager.add_and_activate_connection = _add_and_activate
    manager.deactivate_connection = _deactivate
