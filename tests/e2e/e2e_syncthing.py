#!/usr/bin/python3
"""The syncthing pair of the site-sharing run, alone, inside the namespace made by run_e2e.sh:
two instances on loopback connect, a file written on one side reaches the other, appends on
either side reach the other, and both stop by their pids."""
import shutil
import sys

from syncthing_pair import SyncError, self_test

if __name__ == "__main__":
    if not shutil.which("syncthing"):
        print("FAILED: syncthing is not installed (scripts/setup installs it)")
        sys.exit(1)
    try:
        self_test(sys.argv[2])
    except SyncError as e:
        print("FAILED:", e)
        sys.exit(1)
