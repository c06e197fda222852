"""list_audio_devices through the console host.

Native build: the simulated machine's endpoints, and a failing enumerator from a profile.
Windows build under Wine: the endpoints that the PulseAudio server shows with pactl
(names, active state, mix format). Exits 77 (skipped) when no PulseAudio server answers.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from hostlib import Checks, Host

SKIPPED = 77


def check_shape(c, devices):
    c.equal("top-level keys", list(devices.keys()), ["capture", "render"])
    keys = ["id", "name", "direction", "formFactor", "isDefault", "isCommunicationsDefault", "state", "mixFormat",
            "exclusiveFormats", "audioEnhancementsEnabled"]
    cells = [[rate, bits] for rate in (44100, 48000, 96000, 192000) for bits in (16, 24, 32)]
    for e in devices["capture"]:
        c.equal(f"capture {e['name']!r} keys", list(e.keys()), keys)
        c.equal(f"capture {e['name']!r} probes twelve cells in order",
                [[f["sampleRate"], f["bitDepth"]] for f in e["exclusiveFormats"]], cells)
        c.equal(f"capture {e['name']!r} direction", e["direction"], "capture")
    for e in devices["render"]:
        c.equal(f"render {e['name']!r} keys", list(e.keys()), keys)
        c.equal(f"render {e['name']!r} is not probed", e["exclusiveFormats"], [])
        c.equal(f"render {e['name']!r} direction", e["direction"], "render")


def pactl(kind):
    out = subprocess.run(["pactl", "-f", "json", "list", kind], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout)


def spec_of(device):
    m = re.fullmatch(r"\S+ (\d+)ch (\d+)Hz", device["sample_specification"])
    return int(m.group(1)), int(m.group(2))


def check_against_pulseaudio(c, devices, sources, sinks):
    for direction, expected in (("capture", sources), ("render", sinks)):
        listed = devices[direction]
        for device in expected:
            name = device["description"]
            matches = [e for e in listed if e["name"] == name]
            c.equal(f"{direction} {name!r} listed once", len(matches), 1)
            if len(matches) != 1:
                continue
            e = matches[0]
            c.equal(f"{direction} {name!r} state", e["state"], "Active")
            channels, rate = spec_of(device)
            mix = e["mixFormat"] or {}
            c.equal(f"{direction} {name!r} mix format", (mix.get("channels"), mix.get("sampleRate")), (channels, rate))
        c.true(f"one {direction} default", sum(e["isDefault"] for e in listed) == 1, listed)


def check_simulated(c, args):
    with Host.from_args(args) as host:
        r = host.call("list_audio_devices")
        c.true("listing answers", r.ok, r)
        if not r.ok:
            return
        check_shape(c, r.data)
        c.equal("capture names", [e["name"] for e in r.data["capture"]],
                ["Microphone (Morlinex USB Audio)", "Line In (Realtek(R) Audio)", "Headset Microphone (Realtek(R) Audio)"])
        c.equal("capture states", [e["state"] for e in r.data["capture"]], ["Active", "Disabled", "Unplugged"])
        c.equal("render defaults", [e["isDefault"] for e in r.data["render"]], [True, False, False])
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as profile:
        json.dump({"audioEndpoints": {"createEnumerator": {"hresult": "0x800401F0",
                                                           "description": "CoInitialize has not been called."}}},
                  profile)
    try:
        with Host.from_args(args, machine=profile.name) as host:
            r = host.call("list_audio_devices")
            c.equal("a failing enumerator is a DEVICE error", r.error,
                    {"code": "DEVICE",
                     "message": "create device enumerator: CoInitialize has not been called. (0x800401F0)"})
    finally:
        os.unlink(profile.name)


def check_wine(c, args):
    sources, sinks = pactl("sources"), pactl("sinks")
    if sources is None or sinks is None:
        print("SKIPPED: no PulseAudio server answers pactl (start one and set PULSE_SERVER)")
        sys.exit(SKIPPED)
    with Host.from_args(args) as host:
        r = host.call("list_audio_devices", timeout=60)
        c.true("listing answers", r.ok, r)
        if not r.ok:
            return
        check_shape(c, r.data)
        check_against_pulseaudio(c, r.data, sources, sinks)


def main():
    args = Host.parse_args()
    c = Checks()
    if args.wine:
        check_wine(c, args)
    else:
        check_simulated(c, args)
    c.finish()


if __name__ == "__main__":
    main()
