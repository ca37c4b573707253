#!/usr/bin/python3
"""Stands in for shadowdetect in the tests of the plugin's runner: says
whether its stderr is a terminal, shows its passes the way the program
does, then behaves as its first argument says:
  done       exits 0          fail      prints an error, exits 1
  wait FILE  runs until Ctrl+C (SIGINT), then writes FILE and exits 130"""

import signal
import sys
import time

mode = sys.argv[1]
stopped = False


def stop(signum, frame):
    global stopped
    stopped = True


signal.signal(signal.SIGINT, stop)
print("[1/1] picture.tif", flush=True)
print("stderr is a terminal" if sys.stderr.isatty() else "stderr is no terminal", flush=True)
# Two passes under one number, as a whole-picture run shows them.
for line in ("picture.tif: pass 1 of 2, Counting ratios  50 %", "picture.tif: pass 1 of 2, Mapping ratios  10 %",
             "picture.tif: pass 2 of 2, Finishing files 100 %"):
    sys.stderr.write("\r" + line + "\x1b[K")
    sys.stderr.flush()
sys.stderr.write("\n")
if mode == "fail":
    sys.stderr.write("shadowdetect: picture.tif: cannot write the mask\n")
    sys.exit(1)
if mode == "wait":
    deadline = time.monotonic() + 30
    while not stopped and time.monotonic() < deadline:
        time.sleep(0.05)
    with open(sys.argv[2], "w") as note:
        note.write("stopped" if stopped else "not stopped")
    sys.exit(130)
