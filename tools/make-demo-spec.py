#!/usr/bin/env python3
"""Writes examples/data/demo.spec: a small SPEC data file that looks like a beamline's.

Deterministic (fixed seed), so running it again gives the same file:
    python3 tools/make-demo-spec.py examples/data/demo.spec
"""
import math
import random
import sys

rng = random.Random(20261214)
EPOCH0 = 1765680000  # #E of the file
MOTORS = ["Theta", "Two Theta", "Chi", "Phi", "Slit Gap", "Sample X", "Sample Y", "Energy"]
MNEMONICS = ["th", "tth", "chi", "phi", "sgap", "samx", "samy", "energy"]
position = {"Theta": 14.2215, "Two Theta": 28.443, "Chi": 90.0, "Phi": 0.0, "Slit Gap": 0.5,
            "Sample X": 1.25, "Sample Y": -0.75, "Energy": 8.979}
clock = [120.0]  # seconds since #E


def counts(mean):
    """Poisson-like counts: exact for small means, normal approximation for large ones."""
    if mean < 30:
        limit, k, p = math.exp(-mean), 0, 1.0
        while True:
            p *= rng.random()
            if p < limit:
                return k
            k += 1
    return max(0, int(round(rng.gauss(mean, math.sqrt(mean)))))


def date(seconds):
    # ctime() text of the local time (the file's host was on UTC)
    import time
    return time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(EPOCH0 + seconds))


def gauss(x, c, fwhm):
    return math.exp(-4 * math.log(2) * ((x - c) / fwhm) ** 2)


def lorentz(x, c, fwhm):
    return 1 / (1 + (2 * (x - c) / fwhm) ** 2)


def fmt(v):
    return "%.6g" % v


def scan_header(out, number, command, labels, hkl, count_time=1):
    out.append("")
    out.append("#S %d  %s" % (number, command))
    out.append("#D " + date(clock[0]))
    out.append("#T %g  (Seconds)" % count_time)
    out.append("#G0 0 0 1 0 0 1 0 0 0 0 0 0 50 0 0.1 0 68 68 50 -1 1 1 3.13542 3.13542 0")
    out.append("#G1 5.431 5.431 5.431 90 90 90 1.156887 1.156887 1.156887 90 90 90 0 0 4 0 4 0 "
               "34.5634 17.2817 0 0 0 0")
    out.append("#Q %s" % " ".join(fmt(v) for v in hkl))
    out.append("#P0 " + " ".join(fmt(position[m]) for m in MOTORS))
    out.append("#N %d" % len(labels))
    out.append("#L " + "  ".join(labels))


def point_counters(count_time):
    clock[0] += count_time + 0.35
    monitor = counts(100000 * count_time * (1 + 0.01 * math.sin(clock[0] / 37.0)))
    return monitor


def motor_scan(out, number, motor, mnemonic, start, stop, npts, shape, hkl, kind="ascan"):
    labels = [motor, "H", "K", "L", "Epoch", "Seconds", "Monitor", "Detector"]
    center = position[motor]
    if kind == "dscan":
        command = "dscan  %s %g %g  %d 1" % (mnemonic, start, stop, npts)
        start, stop = center + start, center + stop
    else:
        command = "ascan  %s %g %g  %d 1" % (mnemonic, start, stop, npts)
    scan_header(out, number, command, labels, hkl)
    for i in range(npts + 1):
        x = start + (stop - start) * i / npts
        monitor = point_counters(1)
        det = counts(shape(x) * monitor / 100000)
        h, k, l = hkl
        out.append("%s %s %s %s %d 1 %d %d" % (fmt(x), fmt(h), fmt(k), fmt(l), int(clock[0]), monitor, det))
    position[motor] = center


def main(path):
    out = ["#F demo.spec", "#E %d" % EPOCH0, "#D " + date(0), "#C demo  User = beamline",
           "#O0 " + "  ".join(MOTORS), "#o0 " + " ".join(MNEMONICS),
           "#J0 Epoch  Seconds  Monitor  Detector", "#j0 ep sec mon det"]

    # 1: rocking curve of the Si(111) reflection, Gaussian.
    motor_scan(out, 1, "Theta", "th", 13.9, 14.5, 40,
               lambda x: 120 + 48000 * gauss(x, 14.2215, 0.085), (1, 1, 1))
    # 2: detector scan, Lorentzian tails.
    motor_scan(out, 2, "Two Theta", "tth", 27.9, 29.0, 44,
               lambda x: 60 + 21000 * lorentz(x, 28.451, 0.12), (1, 1, 1))
    # 3: reciprocal-space scan along H through (2 2 0).
    labels = ["H", "K", "L", "Epoch", "Seconds", "Monitor", "Detector"]
    scan_header(out, 3, "hklscan  1.96 2.04  2 2  0 0  32 1", labels, (2, 2, 0))
    for i in range(33):
        h = 1.96 + 0.08 * i / 32
        monitor = point_counters(1)
        det = counts((35 + 9000 * gauss(h, 2.0012, 0.011)) * monitor / 100000)
        out.append("%s 2 0 %d 1 %d %d" % (fmt(h), int(clock[0]), monitor, det))
    # 4: knife-edge scan of the sample position, a step.
    labels = ["Sample X", "Epoch", "Seconds", "Monitor", "Detector"]
    scan_header(out, 4, "ascan  samx 0.5 2  30 0.5", labels, (2, 2, 0), 0.5)
    for i in range(31):
        x = 0.5 + 1.5 * i / 30
        monitor = point_counters(0.5)
        edge = 0.5 * (1 + math.erf((x - 1.25) / (0.08 * math.sqrt(2))))
        det = counts((40 + 15000 * (1 - edge)) * monitor / 50000)
        out.append("%s %d 0.5 %d %d" % (fmt(x), int(clock[0]), monitor, det))
    out.append("#C %s.  Sample edge at samx 1.25." % date(clock[0]))
    # 5: a short theta scan saving a fluorescence spectrum (64 channels) at each point.
    labels = ["Theta", "Epoch", "Seconds", "Monitor", "Detector"]
    scan_header(out, 5, "ascan  th 14.17 14.27  7 1", labels, (1, 1, 1))
    out[-2:-2] = ["#@MCA %16C", "#@CHANN 64 0 63 1", "#@CALIB 0.1 0.15 0", "#@CTIME 1 0.98 1"]
    for i in range(8):
        x = 14.17 + 0.1 * i / 7
        monitor = point_counters(1)
        scale = 0.2 + gauss(x, 14.2215, 0.085)
        det = counts((120 + 48000 * gauss(x, 14.2215, 0.085)) * monitor / 100000)
        out.append("%s %d 1 %d %d" % (fmt(x), int(clock[0]), monitor, det))
        # Cu K-alpha near 8.05 keV and K-beta near 8.9 keV on a low background.
        spectrum = [counts(3 + scale * (900 * gauss(0.1 + 0.15 * c, 8.05, 0.25)
                                        + 150 * gauss(0.1 + 0.15 * c, 8.9, 0.27))) for c in range(64)]
        lines = [" ".join(str(v) for v in spectrum[j:j + 16]) for j in range(0, 64, 16)]
        out.append("@A " + "\\\n ".join(lines))
    # 6: energy scan written from high to low energy through the Cu K edge (white line).
    labels = ["Energy", "Epoch", "Seconds", "Monitor", "Detector"]
    scan_header(out, 6, "Escan  9.02 8.96  40 1", labels, (1, 1, 1))
    for i in range(41):
        e = 9.02 - 0.06 * i / 40
        monitor = point_counters(1)
        edge = 0.5 * (1 + math.erf((e - 8.979) / 0.002))
        det = counts((400 + 3000 * edge + 2500 * gauss(e, 8.983, 0.006)) * monitor / 100000)
        out.append("%s %d 1 %d %d" % (fmt(e), int(clock[0]), monitor, det))
    # 7: the latest alignment, a theta scan relative to the current position.
    position["Theta"] = 14.2203
    motor_scan(out, 7, "Theta", "th", -0.25, 0.25, 50,
               lambda x: 150 + 52000 * gauss(x, 14.2219, 0.081), (1, 1, 1), kind="dscan")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/data/demo.spec")
