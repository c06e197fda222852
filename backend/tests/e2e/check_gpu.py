"""The GPU tester through the console host: adapters, displays and the telemetry sampler.

Natively the host runs on simulated machines; under Wine it meets Wine's DXGI and
Direct3D on the X display the tests run on, which has no GPU counters and no NVML.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from hostlib import Checks, Host

CLASS_KEY = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}"
METRICS = ["gpuUtilPercent", "dedicatedVramUsedBytes", "sharedVramUsedBytes", "temperatureC", "coreClockMhz",
           "memoryClockMhz", "powerWatts", "fanPercent"]
SAMPLE_KEYS = ["timestampMs"] + METRICS + ["temperatureSource", "safetyStop", "synthetic"]


def profile_file(directory, name, profile):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        json.dump(profile, f)
    return path


def gaps(values):
    return [b - a for a, b in zip(values, values[1:])]


def wait_quiet(host, channel, seconds):
    """The channel's message count after `seconds` of waiting."""
    time.sleep(seconds)
    return len(host.messages(channel))


def screen_size():
    """The X screen's size as the X server reports it."""
    if shutil.which("xdpyinfo") and os.environ.get("DISPLAY"):
        out = subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=30).stdout
        m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out)
        if m:
            return int(m.group(1)), int(m.group(2))
    w, h = os.environ.get("MORLINEX_XVFB_SCREEN", "1920x1080").split("x")[:2]
    return int(w), int(h)


def check_driver_facts(args, c, directory):
    profile = {
        "gpu": {"adapters": [{"description": "NVIDIA GeForce RTX 4090", "vendorId": 0x10DE, "deviceId": 0x2684,
                              "luid": {"high": 0, "low": 0xD1E5}, "featureLevel": "12_1",
                              "outputs": [{"deviceName": "\\\\.\\DISPLAY1",
                                           "desktop": {"left": 0, "top": 0, "right": 3840, "bottom": 2160},
                                           "mode": {"width": 3840, "height": 2160, "frequency": 144}}]}]},
        "registry": {
            CLASS_KEY + "\\0000": {"MatchingDeviceId": "ROOT\\BasicRender", "DriverVersion": "10.0.1"},
            CLASS_KEY + "\\0001": {"MatchingDeviceId": "PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE",
                                   "DriverVersion": "32.0.15.6094", "DriverDate": "3-14-2024"},
            CLASS_KEY + "\\Properties": {},
        },
    }
    with Host.from_args(args, machine=profile_file(directory, "rtx.json", profile)) as host:
        r = host.call("gpu_list_adapters")
        c.true("adapters answer", r.ok, r)
        a = r.data[0] if r.ok and r.data else {}
        c.equal("upper-case MatchingDeviceId in 0001 gives the driver version", a.get("driverVersion"), "32.0.15.6094")
        c.equal("and the driver date", a.get("driverDate"), "3-14-2024")
        c.equal("LUID text", a.get("luid"), "0x00000000_0x0000D1E5")
        c.equal("adapter key order", list(a.keys()),
                ["index", "description", "vendor", "vendorId", "deviceId", "subsysId", "revision",
                 "dedicatedVideoMemoryBytes", "dedicatedSystemMemoryBytes", "sharedSystemMemoryBytes", "isSoftware",
                 "luid", "featureLevel", "driverVersion", "driverDate"])
        r = host.call("gpu_list_displays")
        c.equal("display of that adapter", r.data, [{
            "deviceName": "\\\\.\\DISPLAY1", "width": 3840, "height": 2160, "refreshHz": 144, "bitsPerColor": 0,
            "hdrEnabled": False, "colorSpace": "SDR (sRGB / BT.709)", "drivingAdapterIndex": 0,
            "drivingAdapter": "NVIDIA GeForce RTX 4090 (NVIDIA)", "attachedToDesktop": True}])


def check_default_machine(args, c):
    with Host.from_args(args) as host:
        r = host.call("gpu_list_adapters")
        c.true("default machine has an adapter", r.ok and len(r.data) >= 1, r)
        r = host.call("gpu_list_displays")
        c.true("default machine has one display", r.ok and len(r.data) == 1, r)

        # Samples about every 250 ms plus the reading time, until stopped.
        c.equal("start answers null", host.call("gpu_start_telemetry", {"onSample": "__CHANNEL__:1",
                                                                         "options": {}}).line.get("data", 0), None)
        host.wait_messages(1, 5, timeout=20)
        timed = host.timed_messages(1)[:5]
        arrivals = [t for t, _ in timed]
        stamps = [m["timestampMs"] for _, m in timed]
        mean_gap = (arrivals[-1] - arrivals[0]) / (len(arrivals) - 1)
        c.true("samples arrive about every 250 ms", 0.2 <= mean_gap <= 1.0, gaps(arrivals))
        c.true("timestamps step by 250 ms plus a reading", all(249 <= g <= 1000 for g in gaps(stamps)), gaps(stamps))
        c.true("first timestamp after one sleep", 249 <= stamps[0] <= 1500, stamps[0])
        c.equal("sample key order", list(timed[0][1].keys()), SAMPLE_KEYS)
        c.equal("default machine reads NVML", timed[0][1]["temperatureSource"], "nvml")

        # A second start stops and joins the first: afterwards only the new channel hears.
        r = host.call("gpu_start_telemetry", {"onSample": "__CHANNEL__:2", "options": {"tempLimitC": 95}})
        c.true("second start answers", r.ok, r)
        first_count = len(host.messages(1))
        host.wait_messages(2, 3, timeout=20)
        c.equal("first channel silent after the second start", len(host.messages(1)), first_count)

        for options in [{"tempLimitC": 300}, {"tempLimitC": -1}, None]:
            r = host.call("gpu_start_telemetry", {"onSample": "__CHANNEL__:3", "options": options})
            c.true(f"options {options!r} rejected by the shell", r.status == "error" and isinstance(r.error, str), r)
        count = len(host.messages(2))
        host.wait_messages(2, count + 1, timeout=20)
        c.equal("rejections left the sampler running, and channel 3 silent", host.messages(3), [])

        c.equal("stop answers null", host.call("gpu_stop_telemetry").line.get("data", 0), None)
        stopped = len(host.messages(2))
        c.equal("nothing after stop", wait_quiet(host, 2, 0.8), stopped)
        c.true("a second stop answers null", host.call("gpu_stop_telemetry").ok)


def check_safety_stop(args, c, directory):
    profile = {"gpu": {"nvml": {"temperatures": [80, 84, 85]}}}
    with Host.from_args(args, machine=profile_file(directory, "hot.json", profile)) as host:
        r = host.call("gpu_start_telemetry", {"onSample": "__CHANNEL__:7", "options": {"tempLimitC": 85}})
        c.true("hot run starts", r.ok, r)
        samples = host.wait_messages(7, 2, timeout=20)
        c.equal("two samples, then quiet", wait_quiet(host, 7, 1.0), 2)
        c.equal("first sample is 84 without a stop", (samples[0]["temperatureC"], samples[0]["safetyStop"]),
                (84.0, None))
        c.equal("last sample carries the safety stop", samples[1]["safetyStop"],
                "Temperature 85 \u00b0C reached the 85 \u00b0C safety limit")
        c.equal("synthetic is false", [s["synthetic"] for s in samples], [False, False])
        c.true("stop after a safety stop answers", host.call("gpu_stop_telemetry").ok)

    profile = {"gpu": {"failCreateFactory": {"hresult": "0x887A0001", "message": "The application made a call that is invalid."}}}
    with Host.from_args(args, machine=profile_file(directory, "broken.json", profile)) as host:
        for cmd in ["gpu_list_adapters", "gpu_list_displays"]:
            r = host.call(cmd)
            c.equal(f"{cmd} reports the DXGI failure", r.error,
                    {"code": "DEVICE", "message": "The application made a call that is invalid."})


def check_wine(args, c):
    with Host.from_args(args) as host:
        r = host.call("gpu_list_adapters", timeout=120)
        c.true("adapters answer under Wine", r.ok, r)
        adapters = r.data if r.ok else []
        c.equal("one adapter", len(adapters), 1)
        for a in adapters:
            c.true("a feature level", isinstance(a["featureLevel"], str) and re.fullmatch(r"\d+_\d", a["featureLevel"]), a)
            c.true("a 21-character LUID", re.fullmatch(r"0x[0-9A-F]{8}_0x[0-9A-F]{8}", a["luid"]) is not None, a)

        r = host.call("gpu_list_displays", timeout=120)
        c.true("displays answer under Wine", r.ok, r)
        displays = r.data if r.ok else []
        c.equal("one display, DISPLAY1", [d["deviceName"] for d in displays], ["\\\\.\\DISPLAY1"])
        if displays:
            d = displays[0]
            c.equal("the X screen's size", (d["width"], d["height"]), screen_size())
            c.true("refresh is null or a rate", d["refreshHz"] is None or d["refreshHz"] > 0, d)
            c.equal("driven by adapter 0", d["drivingAdapterIndex"], 0)

        r = host.call("gpu_start_telemetry", {"onSample": "__CHANNEL__:5", "options": {"tempLimitC": 85}}, timeout=120)
        c.true("telemetry starts under Wine", r.ok, r)
        host.wait_messages(5, 8, timeout=60)
        timed = host.timed_messages(5)[:8]
        samples = [m for _, m in timed]
        c.true("every metric null", all(s[k] is None for s in samples for k in METRICS), samples[0])
        c.equal("temperature unavailable", {s["temperatureSource"] for s in samples}, {"unavailable"})
        c.equal("never a safety stop", {s["safetyStop"] for s in samples}, {None})
        rate = (len(timed) - 1) / (timed[-1][0] - timed[0][0])
        c.true("about 4 Hz", 2.5 <= rate <= 4.2, f"{rate:.2f} Hz")
        r = host.call("gpu_stop_telemetry", timeout=60)
        c.true("stop answers null", r.ok and r.data is None, r)
        stopped = len(host.messages(5))
        c.equal("nothing after stop", wait_quiet(host, 5, 1.0), stopped)


def main():
    args = Host.parse_args()
    c = Checks()
    if args.wine:
        check_wine(args, c)
    else:
        directory = tempfile.mkdtemp(prefix="morlinex-gpu-")
        try:
            check_driver_facts(args, c, directory)
            check_default_machine(args, c)
            check_safety_stop(args, c, directory)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
