#!/usr/bin/python3
"""Two syncthing instances on loopback sharing one folder, for the end-to-end runs.

Each instance has a home of its own (keys, configuration and database made by
`syncthing generate`), its GUI and REST API on a 127.0.0.1 port and its sync listener on
another. Everything that would reach past loopback is switched off through the REST API
before the two know of each other: global discovery, relays, NAT traversal, local
announcements, usage and crash reporting, the browser at start and upgrades. Each then
knows the other's device id and its 127.0.0.1 address, and both share the folder FOLDER_ID,
each with a path of its own.

`syncthing serve` runs as two processes: the one started, which watches, and its child,
which serves the folder. Both pids are kept; stop() ends the first by its pid (it takes the
second down with it, and with --no-restart starts no other), then the second by its pid if
it is still there. pause() and resume() take the two offline and back, as two laptops.

Run inside a network namespace whose only interface is lo (run_e2e.sh makes one): until its
configuration reaches it, a new syncthing would announce itself and look for discovery
servers, and there nothing of that can leave the namespace. start() refuses elsewhere.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "brv-site"


class SyncError(Exception):
    pass


def only_loopback():
    """True where the namespace has no interface but lo: nothing sent can leave it."""
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True, check=True).stdout
    names = [line.split(":")[1].strip().split("@")[0] for line in out.splitlines() if line.strip()]
    return names == ["lo"]


def _running(pid):
    """True while `pid` is a live process (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def _child_of(pid):
    """The one child process of `pid`, or None."""
    children = set()
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            children.update(int(c) for c in f.read().split())
    return children.pop() if len(children) == 1 else None


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait(what, probe, timeout, step=0.2):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            found = probe()
        except (OSError, SyncError, ValueError) as e:  # not up yet, or a busy instance
            found, last = None, e
        if found:
            return found
        time.sleep(step)
    raise SyncError("timed out after %ss waiting for %s%s" % (timeout, what, " (%s)" % last if last else ""))


class Instance:
    """One syncthing: its home, ports, API key and, once started, its process."""

    def __init__(self, name, home, folder, log_dir):
        self.name = name
        self.home = home
        self.folder = folder
        self.log_path = os.path.join(log_dir, "syncthing-%s.log" % name)
        self.gui_port = free_port()
        self.sync_port = free_port()
        self.proc = None
        self.serving_pid = None
        self.device_id = None
        self.api_key = None

    # The configuration and keys, made by syncthing itself.
    def generate(self):
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.folder, exist_ok=True)
        subprocess.run(["syncthing", "generate", "--home", self.home, "--no-default-folder", "--skip-port-probing"],
                       env=self._env(), capture_output=True, text=True, check=True)
        config = ET.parse(os.path.join(self.home, "config.xml")).getroot()
        key = config.find("./gui/apikey")
        device = config.find("./device")
        if key is None or not key.text or device is None or not device.get("id"):
            raise SyncError("syncthing generate wrote no API key or device id in " + self.home)
        self.api_key = key.text
        self.device_id = device.get("id")

    def _env(self):
        env = dict(os.environ, HOME=self.home, STNODEFAULTFOLDER="1", STNOUPGRADE="1", STNORESTART="1")
        for proxy in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            env.pop(proxy, None)
        return env

    def start(self):
        self.log = open(self.log_path, "a")
        self.proc = subprocess.Popen(
            ["syncthing", "serve", "--home", self.home, "--no-browser", "--no-restart", "--no-upgrade",
             "--gui-address", "http://127.0.0.1:%d" % self.gui_port, "--logflags", "3"],
            env=self._env(), stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        _wait("syncthing %s's REST API" % self.name, lambda: self._alive() and self.get("/rest/system/ping"), 30)
        self.serving_pid = _wait("the syncthing %s that serves" % self.name, lambda: _child_of(self.proc.pid), 10)

    def _alive(self):
        if self.proc.poll() is not None:
            raise SyncError("syncthing %s exited with %s; see %s" % (self.name, self.proc.returncode, self.log_path))
        return True

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def pids(self):
        return [p for p in (self.pid, self.serving_pid) if p]

    def stop(self):
        """SIGTERM to the started pid, SIGKILL after 10 s; then the same to the serving pid
        if it outlived it."""
        if not self.proc:
            return
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        if self.serving_pid and self.serving_pid != self.proc.pid and _running(self.serving_pid):
            os.kill(self.serving_pid, signal.SIGTERM)
            end = time.monotonic() + 10
            while _running(self.serving_pid) and time.monotonic() < end:
                time.sleep(0.1)
            if _running(self.serving_pid):
                os.kill(self.serving_pid, signal.SIGKILL)
        self.log.close()
        self.proc = None

    # The REST API.
    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.gui_port, path), data=data, method=method,
                                     headers={"X-API-Key": self.api_key, "Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(req, timeout=10) as r:
                text = r.read().decode()
        except urllib.error.HTTPError as e:
            raise SyncError("%s %s on syncthing %s: %s %s" % (method, path, self.name, e.code, e.read().decode()))
        return json.loads(text) if text.strip() else None

    def get(self, path):
        return self.request("GET", path)

    def configure(self, peer):
        """Everything that leaves loopback off; the sync listener on 127.0.0.1; the peer and the folder."""
        self.request("PATCH", "/rest/config/options", {
            "listenAddresses": ["tcp://127.0.0.1:%d" % self.sync_port],
            "globalAnnounceEnabled": False,
            "localAnnounceEnabled": False,
            "relaysEnabled": False,
            "natEnabled": False,
            "urAccepted": -1,
            "urSeen": 3,
            "crashReportingEnabled": False,
            "autoUpgradeIntervalH": 0,
            "startBrowser": False,
            "announceLANAddresses": False,
            "stunKeepaliveStartS": 0,
            "stunKeepaliveMinS": 0,
            # A device let go of (paused, then resumed) is dialled again within 5 s (the least
            # syncthing takes), not on the default minute, which a wait could only just cover.
            "reconnectionIntervalS": 5,
        })
        self.request("PUT", "/rest/config/devices/" + peer.device_id, {
            "deviceID": peer.device_id, "name": peer.name,
            "addresses": ["tcp://127.0.0.1:%d" % peer.sync_port], "autoAcceptFolders": False,
        })
        self.request("PUT", "/rest/config/folders/" + FOLDER_ID, {
            "id": FOLDER_ID, "label": "site", "path": self.folder, "type": "sendreceive",
            "devices": [{"deviceID": self.device_id}, {"deviceID": peer.device_id}],
            # Changes are seen within a second or two by the watcher, and by a scan every 5 s
            # where it misses one.
            "rescanIntervalS": 5, "fsWatcherEnabled": True, "fsWatcherDelayS": 1,
        })
        options = self.get("/rest/config/options")
        for key in ("globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled", "natEnabled"):
            if options[key]:
                raise SyncError("syncthing %s still has %s on" % (self.name, key))
        if options.get("reconnectionIntervalS") != 5:
            raise SyncError("syncthing %s dials a lost peer every %rs" % (self.name, options.get("reconnectionIntervalS")))
        if options["listenAddresses"] != ["tcp://127.0.0.1:%d" % self.sync_port]:
            raise SyncError("syncthing %s listens on %r" % (self.name, options["listenAddresses"]))

    def scan(self):
        self.request("POST", "/rest/db/scan?folder=" + FOLDER_ID)

    def connected_to(self, peer):
        connections = self.get("/rest/system/connections")["connections"]
        return connections.get(peer.device_id, {}).get("connected", False)


class Pair:
    """Two syncthing instances, A and B, sharing FOLDER_ID: `a.folder` and `b.folder`."""

    def __init__(self, root, log_dir, folders=None):
        """Homes under `root`; the shared folder at folders["A"] and folders["B"] (under `root`
        unless given)."""
        folders = folders or {}
        self.root = root
        self.a, self.b = (Instance(n, os.path.join(root, "syncthing-" + n),
                                   folders.get(n) or os.path.join(root, "site-" + n), log_dir) for n in ("A", "B"))

    def start(self, timeout=60):
        if not only_loopback():
            raise SyncError("syncthing is started only in a network namespace with no interface but lo")
        for s in (self.a, self.b):
            s.generate()
        if self.a.device_id == self.b.device_id:
            raise SyncError("both instances have the device id " + self.a.device_id)
        for s in (self.a, self.b):
            s.start()
        self.a.configure(self.b)
        self.b.configure(self.a)
        _wait("the two syncthing instances to connect",
              lambda: self.a.connected_to(self.b) and self.b.connected_to(self.a), timeout, 0.5)
        self.wait_in_sync(timeout)

    def stop(self):
        for s in (self.a, self.b):
            s.stop()

    def pids(self):
        return self.a.pids() + self.b.pids()

    def pause(self):
        """Both offline: each stops talking to the other until resume()."""
        self.a.request("POST", "/rest/system/pause?device=" + self.b.device_id)
        self.b.request("POST", "/rest/system/pause?device=" + self.a.device_id)
        wait_for("the two syncthing instances apart",
                 lambda: not self.a.connected_to(self.b) and not self.b.connected_to(self.a), 30)

    def resume(self, timeout=90):
        self.a.request("POST", "/rest/system/resume?device=" + self.b.device_id)
        self.b.request("POST", "/rest/system/resume?device=" + self.a.device_id)
        _wait("the two syncthing instances to connect again",
              lambda: self.a.connected_to(self.b) and self.b.connected_to(self.a), timeout, 0.5)

    def _settled(self):
        """Both idle, neither needing anything, each seeing the other complete, and both
        agreeing on the folder's global state."""
        states = []
        for s, peer in ((self.a, self.b), (self.b, self.a)):
            st = s.get("/rest/db/status?folder=" + FOLDER_ID)
            if st["state"] != "idle" or st["needTotalItems"] != 0 or st.get("pullErrors", 0):
                return False
            done = s.get("/rest/db/completion?folder=%s&device=%s" % (FOLDER_ID, peer.device_id))
            if done["completion"] < 100 or done["needItems"] or done["needDeletes"] or done["needBytes"]:
                return False
            states.append((st["globalFiles"], st["globalDeleted"], st["globalBytes"], st["localFiles"],
                           st["localBytes"]))
        return states[0] == states[1]

    def wait_in_sync(self, timeout=60):
        """Both sides scanned, then the folder in sync on both, twice in a row half a second
        apart (a change being announced can look settled for an instant). Raises after `timeout`."""
        for s in (self.a, self.b):
            s.scan()
        end = time.monotonic() + timeout
        streak = 0
        while time.monotonic() < end:
            for s in (self.a, self.b):
                s._alive()
            try:
                streak = streak + 1 if self._settled() else 0
            except (OSError, SyncError, KeyError):
                streak = 0
            if streak >= 2:
                return
            time.sleep(0.5)
        raise SyncError("the folder was not in sync on both sides within %ss" % timeout)


def wait_for(what, probe, timeout=60):
    """Waits until probe() is true (a file synchronised, say); raises SyncError after `timeout`."""
    return _wait(what, probe, timeout, 0.25)


def self_test(out):
    """The pair alone: a file written on one side appears on the other; a file appended to on
    one side and then on the other ends the same on both; the pids stop."""
    root = tempfile.mkdtemp(prefix="brv-syncthing-")
    pair = Pair(root, out)
    try:
        pair.start()
        print("syncthing pair: A %s (pids %s), B %s (pids %s), connected on 127.0.0.1"
              % (pair.a.device_id[:7], pair.a.pids(), pair.b.device_id[:7], pair.b.pids()), flush=True)

        def content(folder, name):
            path = os.path.join(folder, name)
            return open(path, "rb").read() if os.path.exists(path) else None

        with open(os.path.join(pair.a.folder, "from-a.txt"), "wb") as f:
            f.write(b"written on A\n")
        wait_for("from-a.txt on B", lambda: content(pair.b.folder, "from-a.txt") == b"written on A\n")
        print("step passed: a file written in A's folder is in B's", flush=True)

        expected = b"written on A\n"
        for side, peer, line in ((pair.b, pair.a, b"appended on B\n"), (pair.a, pair.b, b"appended on A\n")):
            with open(os.path.join(side.folder, "from-a.txt"), "ab") as f:
                f.write(line)
            expected += line
            wait_for("the append on %s reaching %s" % (side.name, peer.name),
                     lambda: content(peer.folder, "from-a.txt") == expected)
        pair.wait_in_sync()
        if content(pair.a.folder, "from-a.txt") != expected or content(pair.b.folder, "from-a.txt") != expected:
            raise SyncError("the appended file differs between the two sides")
        conflicts = [n for f in (pair.a.folder, pair.b.folder) for n in os.listdir(f) if ".sync-conflict-" in n]
        if conflicts:
            raise SyncError("appends one after the other made conflict copies: %r" % conflicts)
        print("step passed: a file appended to on B, then on A, is the same on both", flush=True)

        # Each side appending to a file of its own at the same time (what the tool does: one
        # file per computer) meets no conflict.
        for s in (pair.a, pair.b):
            with open(os.path.join(s.folder, "own-%s.log" % s.name), "ab") as f:
                f.write(b"first\n")
        pair.wait_in_sync()
        for s in (pair.a, pair.b):
            with open(os.path.join(s.folder, "own-%s.log" % s.name), "ab") as f:
                f.write(b"second\n")
        for s in (pair.a, pair.b):
            for folder in (pair.a.folder, pair.b.folder):
                wait_for("own-%s.log complete in %s" % (s.name, folder),
                         lambda: content(folder, "own-%s.log" % s.name) == b"first\nsecond\n")
        pair.wait_in_sync()
        print("step passed: two files appended to at once, one per side, are complete on both", flush=True)

        # Paused, the two are offline: a file written on A stays there until they resume.
        pair.pause()
        with open(os.path.join(pair.a.folder, "offline.txt"), "wb") as f:
            f.write(b"written offline\n")
        pair.a.scan()
        time.sleep(4)
        if content(pair.b.folder, "offline.txt") is not None:
            raise SyncError("a file reached B while the pair was paused")
        pair.resume()
        wait_for("offline.txt on B after resume", lambda: content(pair.b.folder, "offline.txt") == b"written offline\n")
        pair.wait_in_sync()
        print("step passed: paused, a file stays on A; resumed, it reaches B", flush=True)

        pids = pair.pids()
        pair.stop()
        left = [pid for pid in pids if _running(pid)]
        if left:
            raise SyncError("syncthing pids %r still run after stop" % left)
        print("step passed: syncthing stopped by its pids %r" % pids, flush=True)
        print("syncthing pair: all steps passed")
    finally:
        pair.stop()
        shutil.rmtree(root, ignore_errors=True)
