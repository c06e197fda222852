"""The gamepad tester through the console host: the stand-in service's controllers, the
stream, polling statistics, requests refused before they are sent, and the analyses."""
import json
import os
import tempfile
import time

from hostlib import Checks, Host

FOUR_AXIS_POINTS = [[1, 0], [0, 1], [-1, 0], [0, -1]]


def check_analyses(c, host):
    r = host.call("gamepad_analyze_drift", {"samples": [{"x": 0.5, "y": 0}]})
    c.equal("drift of one sample (0.5, 0)", r.data, {
        "offsetX": 0.5, "offsetY": 0.0, "magnitudePct": 50.0, "noiseXPct": 0.0, "noiseYPct": 0.0, "noisePct": 0.0,
        "recommendedDeadzonePct": 50, "rating": "severe", "sampleCount": 1})
    r = host.call("gamepad_analyze_drift", {"samples": []})
    c.equal("drift of no samples", r.data, {
        "offsetX": 0.0, "offsetY": 0.0, "magnitudePct": 0.0, "noiseXPct": 0.0, "noiseYPct": 0.0, "noisePct": 0.0,
        "recommendedDeadzonePct": 0, "rating": "none", "sampleCount": 0})

    r = host.call("gamepad_analyze_circularity", {"samples": FOUR_AXIS_POINTS})
    d = r.data or {}
    c.equal("circularity of the four axis points",
            [d.get(k) for k in ("filledSectors", "avgErrorPct", "maxReachPct", "minReachPct", "outerDeadzonePct")],
            [4, 0.0, 100.0, 100.0, 0.0])
    c.equal("the four axis points fill sectors 0, 18, 36, 54",
            [k for k, v in enumerate(d.get("sectors", [])) if v > 0], [0, 18, 36, 54])
    r = host.call("gamepad_analyze_circularity", {"samples": FOUR_AXIS_POINTS + [{"x": 1.5, "y": 0}]})
    d = r.data or {}
    c.equal("circularity with (1.5, 0) added",
            [d.get(k) for k in ("avgErrorPct", "maxReachPct", "minReachPct", "outerDeadzonePct", "sampleCount")],
            [12.5, 150.0, 100.0, 50.0, 5])
    c.equal("sector 0 raised to 1.5", d.get("sectors", [None])[0], 1.5)
    r = host.call("gamepad_analyze_circularity", {"samples": [[0.7, 0.7]]})
    c.equal("(0.7, 0.7) falls into sector 9", [k for k, v in enumerate((r.data or {}).get("sectors", [])) if v > 0], [9])
    r = host.call("gamepad_analyze_circularity", {"samples": [[1, -0.001]]})
    c.equal("(1, -0.001) falls into sector 71", [k for k, v in enumerate((r.data or {}).get("sectors", [])) if v > 0], [71])
    r = host.call("gamepad_analyze_circularity", {"samples": [[1, 0, 0]]})
    c.true("a stick sample of three numbers is the shell's argument error", isinstance(r.error, str), r)
    r = host.call("gamepad_analyze_circularity", {"samples": [{"x": 1}]})
    c.true("a stick sample without y is the shell's argument error", isinstance(r.error, str), r)

    r = host.call("gamepad_analyze_trigger_range", {"samples": [0, 0.5, 1.2]})
    c.equal("trigger samples 0, 0.5, 1.2", r.data,
            {"maxPct": 100.0, "reachesFull": True, "restNoisePct": 0.0, "sampleCount": 3})
    r = host.call("gamepad_analyze_trigger_range", {"samples": [0.985]})
    c.true("a trigger peak of 0.985 falls short", r.ok and abs(r.data["maxPct"] - 98.5) < 1e-5
           and r.data["reachesFull"] is False, r)

    holds = [{"id": "a", "heldMs": 10000}, {"id": "b", "heldMs": 10000.5}]
    for name, extra in [("without thresholdMs", {}), ("with thresholdMs null", {"thresholdMs": None}),
                        ("with thresholdMs 0", {"thresholdMs": 0}), ("with thresholdMs -5", {"thresholdMs": -5})]:
        r = host.call("gamepad_detect_stuck", dict({"holds": holds}, **extra))
        c.equal(f"stuck holds at 10000 and 10000.5 ms {name}", r.data, ["b"])
    r = host.call("gamepad_detect_stuck", {"holds": [["x", 600], {"id": "y", "heldMs": 400}], "thresholdMs": 500})
    c.equal("stuck with thresholdMs 500", r.data, ["x"])


def check_controllers_and_stream(c, host):
    r = host.call("gamepad_list")
    pads = r.data or []
    c.true("the default machine has controllers, a mapped pad among them",
           any(p["isGamepad"] and p["mapping"] for p in pads), r)
    raw = [p for p in pads if not p["isGamepad"]]
    c.true("a raw joystick writes its missing texts as null",
           bool(raw) and all(raw[0][k] is None for k in ("vendorId", "productId", "serial", "firmware", "mapping")), r)
    c.true("a battery from the XInput fallback has no percentage",
           any(p["battery"] == {"state": "onBattery", "percent": None, "source": "xInput"} for p in pads), r)

    c.equal("gamepad_init answers null", host.call("gamepad_init", {"channel": "__CHANNEL__:1"}).data, None)
    c.equal("gamepad_subscribe answers null", host.call("gamepad_subscribe").data, None)
    try:
        messages = host.wait_messages(1, 30, timeout=60)
    except TimeoutError as e:
        messages = host.messages(1)
        c.true("the stream carries messages", False, str(e))
    types = [m.get("type") for m in messages]
    c.equal("the stream starts with the device list", types[:1], ["devices"])
    c.equal("the first list is gamepad_list's", messages[0].get("devices") if messages else None, pads)
    c.true("frames follow", "frame" in types[1:], types)
    c.true("every message has the type and one payload key named after it",
           all(set(m) == {"type", m["type"]} for m in messages), messages[:3])
    frame = next((m["frame"] for m in messages if m.get("type") == "frame"), {})
    c.equal("frame keys", list(frame), ["id", "seq", "timestampNs", "gamepad", "joystick", "touches", "gyro", "accel"])
    c.equal("unsubscribe answers null", host.call("gamepad_unsubscribe").data, None)

    selected = pads[0]["id"] if pads else 1
    host.call("gamepad_select_polling_device", {"id": selected, "windowSecs": 1})
    other = pads[1]["id"] if len(pads) > 1 else selected + 1
    stats = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        stats = host.call("gamepad_polling_stats", {"id": selected}).data
        if stats is not None:
            break
        time.sleep(0.1)
    c.true("the selected controller gets statistics", isinstance(stats, dict), stats)
    if isinstance(stats, dict):
        c.equal("statistics name the controller and the window", [stats["id"], stats["windowSecs"]], [selected, 1])
        c.equal("statistics keys", list(stats), ["id", "windowSecs", "sampleCount", "medianHz", "meanIntervalMs",
                                                 "jitterMs", "minIntervalMs", "maxIntervalMs", "histogram",
                                                 "connection"])
    r = host.call("gamepad_polling_stats", {"id": other})
    c.true("gamepad_polling_stats answers null for a controller that is not selected", r.ok and r.data is None, r)

    r = host.call("gamepad_add_mapping", {"mapping": "0300b27f091200005a02000000010000,Stick,a:b0,"})
    c.equal("a well-formed mapping is accepted", r.line.get("data", "missing"), None)
    r = host.call("gamepad_add_mapping", {"mapping": "guid only"})
    c.equal("a malformed mapping is the service's INVALID_INPUT", (r.error or {}).get("code"), "INVALID_INPUT")


def check_requests_reach_the_service(c, args):
    """With the request trace on, the host prints each request the stand-in service takes."""
    profile = {"gamepad": {"traceRequests": True, "controllers": [
        {"info": {"id": 1, "name": "Pad", "isGamepad": True}},
        {"info": {"id": 2, "name": "Late"}, "connectAfterMs": 500}]}}
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(profile, f)
    try:
        with Host.from_args(args, machine=f.name) as host:
            host.call("gamepad_init", {"channel": "__CHANNEL__:2"})
            try:
                lists = host.wait_messages(2, 2, timeout=60)
            except TimeoutError:
                lists = host.messages(2)
            c.equal("hot-plug sends the whole list again",
                    [[p["id"] for p in m.get("devices", [])] for m in lists[:2]], [[1], [1, 2]])

            r = host.call("gamepad_set_led", {"id": 1, "r": 256, "g": 0, "b": 0})
            c.true("gamepad_set_led with r 256 is the dispatch's argument error",
                   isinstance(r.error, str) and "`r`" in r.error, r)
            r = host.call("gamepad_set_led", {"id": 1, "g": 0, "b": 0})
            c.true("gamepad_set_led without r is the dispatch's argument error", isinstance(r.error, str), r)
            r = host.call("gamepad_set_led", {"id": 1, "r": 255, "g": 0, "b": 0})
            c.equal("gamepad_set_led with r 255 answers null", r.line.get("data", "missing"), None)
            r = host.call("gamepad_rumble", {"id": 1, "low": 70000, "high": 0, "durationMs": 100})
            c.true("gamepad_rumble with low 70000 is refused", isinstance(r.error, str), r)
            r = host.call("gamepad_select_polling_device", {"windowSecs": 0})
            c.equal("windowSecs 0 and no id are sent as they are", r.line.get("data", "missing"), None)
            # A request is answered once it is queued; what the service has not taken when
            # the host ends is dropped, so let it take the last one first.
            host.wait_stderr("gamepad service: SelectPollingDevice")
            code = host.close()
            c.equal("host exits 0", code, 0)
            trace = [line for line in host.stderr_lines if line.startswith("gamepad service: ")]
            c.equal("only the accepted requests reached the service", trace, [
                "gamepad service: Init",
                "gamepad service: SetLed id=1 r=255 g=0 b=0",
                "gamepad service: SelectPollingDevice id=none windowSecs=0"])
    finally:
        os.unlink(f.name)


def main():
    args = Host.parse_args()
    c = Checks()
    with Host.from_args(args) as host:
        check_analyses(c, host)
        check_controllers_and_stream(c, host)
    check_requests_reach_the_service(c, args)
    c.finish()


if __name__ == "__main__":
    main()
