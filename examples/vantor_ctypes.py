#!/usr/bin/env python3
"""Drive a radio through libvantor.so from Python with ctypes.

Reads the radio's frequency and mode, sets a new frequency, and reads it
back. Try it against the radio simulator:

    radio_sim --link /tmp/rig &          # prints the pty; /tmp/rig points to it
    python3 examples/vantor_ctypes.py --port /tmp/rig --model IC-706MKIIG --set 7074.5

The library takes port numbers; port n is the device named by the variable
VANTOR_COM<n> (else /dev/ttyS<n-1>), so the example names the device there.
The library must be an ordinary build: one built with AddressSanitizer cannot
be loaded into a plain Python.
"""

import argparse
import ctypes
import ctypes.util
import os
import sys
import time

PORT_NUMBER = 1
PLAIN_HZ_FORMAT = 0  # SetFreqFormat 0: frequencies as plain digits in Hz
WAIT_SECONDS = 5.0
STAGES = {1: "the port could not be opened or set up",
          2: "the model is unknown or its opening command failed",
          3: "the polling thread could not start"}


def load_library(path):
    path = path or os.environ.get("VANTOR_LIB") or ctypes.util.find_library("vantor")
    if not path:
        sys.exit("libvantor.so not found: give --lib PATH or set VANTOR_LIB")
    lib = ctypes.CDLL(path)
    c_int, c_char_p = ctypes.c_int, ctypes.c_char_p
    lib.RigControlInitialize.argtypes = [c_int, c_int, c_char_p, c_int, c_int, c_int, c_int,
                                         c_char_p, c_int, c_char_p, c_int,
                                         ctypes.POINTER(c_int)]
    lib.RetValData.argtypes = [c_char_p] * 6 + [ctypes.POINTER(c_int)]
    lib.SetFrequency.argtypes = [c_char_p, c_int]
    lib.SetFreqFormat.argtypes = [c_int]
    lib.ClosePort.argtypes = []
    return lib


def status(lib):
    """The last published status: (frequency A text, mode A, active VFO)."""
    sizes = (13, 11, 10, 13, 11, 10)  # the buffers RetValData fills
    bufs = [ctypes.create_string_buffer(n) for n in sizes]
    active = ctypes.c_int(0)
    lib.RetValData(*bufs, ctypes.byref(active))
    return bufs[0].value.decode(), bufs[2].value.decode(), active.value


def wait_for(lib, done):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        freq, mode, _ = status(lib)
        if done(freq):
            return freq, mode
        time.sleep(0.05)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lib", help="path of libvantor.so (default: $VANTOR_LIB, then the system's)")
    ap.add_argument("--port", required=True, help="serial device, e.g. /dev/ttyUSB0")
    ap.add_argument("--model", default="IC-706MKIIG", help="model name as in the model table")
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--set", metavar="KHZ", help="frequency to set, in kHz (e.g. 7074.5)")
    args = ap.parse_args()

    lib = load_library(args.lib)
    os.environ["VANTOR_COM%d" % PORT_NUMBER] = args.port
    lib.SetFreqFormat(PLAIN_HZ_FORMAT)
    stage = ctypes.c_int(0)
    if not lib.RigControlInitialize(PORT_NUMBER, args.baud, b"n", 8, 1, 0, 0,
                                    args.model.encode(), 0, b"", 0, ctypes.byref(stage)):
        sys.exit("cannot open the radio: %s" % STAGES.get(stage.value, "stage %d" % stage.value))
    try:
        first = wait_for(lib, lambda freq: freq != "")
        if first is None:
            sys.exit("the radio does not answer")
        print("frequency %s Hz, mode %s" % first)
        if args.set:
            if not lib.SetFrequency(args.set.encode(), 0):
                sys.exit("frequency refused: %s" % args.set)
            want = round(float(args.set) * 1000)
            now = wait_for(lib, lambda freq: freq.isdigit() and int(freq) == want)
            if now is None:
                sys.exit("the radio did not take %s kHz" % args.set)
            print("frequency %s Hz, mode %s" % now)
    finally:
        lib.ClosePort()


if __name__ == "__main__":
    main()
