#!/usr/bin/python3
"""Start-up time and idle memory of the tool, side by side with a bare Qt Quick Controls window.

Runs both under Xvfb (GL through Mesa), alternating, and times each from the moment the
process is started to its first rendered frame, as Qt's own render-loop log reports it.
The tool starts on a store whose agreement is accepted, so its first frame is the
connection prompt. Resident memory of both is read once they have been idle for 2 seconds.

    bench/startup.py [runs]        (default 10; needs Xvfb, run from the repository root)
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin")


def eula_frame():
    head = struct.pack("<I", 16) + b"\x01\x04eula\x03\x01"
    return head + struct.pack("<I", zlib.crc32(head))


def first_frame(cmd, env):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in proc.stderr:
            # The render loop's first pass draws nothing ("frame rendered in 0ms, sync=0,
            # render=0, swap=0"): the first frame is the first pass that drew.
            if "frame rendered" in line.lower() and "sync=0, render=0, swap=0" not in line:
                return time.monotonic() - start, proc
        raise RuntimeError("%s never rendered a frame" % cmd[0])
    except Exception:
        proc.kill()
        raise


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    display = ":97"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = tempfile.mkdtemp()
    try:
        time.sleep(1)
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        store = os.path.join(home, "Documents", "brisolet_configuration_tool")
        os.makedirs(store)
        with open(os.path.join(store, "settings.box"), "wb") as f:
            f.write(eula_frame())
        env = dict(os.environ, DISPLAY=display, HOME=home,
                   QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true")
        times = {"brv": [], "bare_window": []}
        memory = {"brv": [], "bare_window": []}
        for _ in range(runs):
            for name in times:
                took, proc = first_frame([os.path.join(BIN, name)], env)
                times[name].append(took * 1000)
                time.sleep(2)
                memory[name].append(resident_mib(proc.pid))
                proc.kill()
                proc.wait()
        tool = statistics.median(times["brv"])
        bare = statistics.median(times["bare_window"])
        print("runs: %d" % runs)
        print("first frame, brv:         median %.0f ms (min %.0f, max %.0f)" % (tool, min(times["brv"]), max(times["brv"])))
        print("first frame, bare window: median %.0f ms (min %.0f, max %.0f)"
              % (bare, min(times["bare_window"]), max(times["bare_window"])))
        print("ratio brv / bare window:  %.2f" % (tool / bare))
        for name in times:
            print("resident memory after 2 s idle, %s: median %.1f MiB (max %.1f)"
                  % (name, statistics.median(memory[name]), max(memory[name])))
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
