"""The live capture and the level tests through the console host.

Natively the host runs on simulated machines: one from a profile with a full-scale
1 kHz tone and a silent microphone, and the embedded default machine. Under Wine it
runs on the machine's own audio: a PulseAudio null sink whose monitor is the default
capture endpoint, into which the check plays a tone.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

from hostlib import Checks, Host

PROFILE = {
    "audio": {
        "inputs": [
            {"id": "{0.0.1.00000000}.{tone}", "name": "Tone Microphone", "sampleRate": 48000, "channels": 1,
             "format": "f32", "default": True, "signal": {"sines": [{"frequencyHz": 1000, "amplitude": 1.0}]}},
            {"id": "{0.0.1.00000000}.{silent}", "name": "Silent Microphone", "sampleRate": 48000, "channels": 2,
             "format": "i16"},
        ],
        "outputs": [{"id": "{0.0.0.00000000}.{speakers}", "name": "Speakers", "sampleRate": 48000, "channels": 2,
                     "format": "f32", "default": True}],
    }
}

EXCLUSIVE = ("Exclusive-mode capture is not available in this build. Use Shared mode; the probed exclusive "
             "formats are shown for reference.")


def start_args(device_id, channel, fft_size=4096, mode="shared"):
    return {"deviceId": device_id, "mode": mode, "fftSize": fft_size, "channel": f"__CHANNEL__:{channel}"}


def check_refusals(c, host, running_channel):
    """Refusals that need no device, with a capture streaming on `running_channel`."""
    r = host.call("start_capture", start_args("", 99, fft_size=1024))
    c.equal("fftSize 1024 refused", r.error,
            {"code": "INVALID_INPUT", "message": "fftSize must be one of [2048, 4096, 8192]"})
    seen = len(host.messages(running_channel))
    host.wait_messages(running_channel, seen + 10, timeout=10)
    c.true("the running capture keeps streaming", len(host.messages(running_channel)) >= seen + 10)
    r = host.call("start_capture", start_args("", 98, mode="exclusive"))
    c.equal("exclusive mode refused", r.error, {"code": "UNSUPPORTED", "message": EXCLUSIVE})
    c.equal("and the running capture was stopped", host.call("capture_status").data, None)


def check_tone_frames(c, frames):
    c.equal("frames are numbered from 0", [f["seq"] for f in frames], list(range(len(frames))))
    c.equal("frame keys", list(frames[0].keys()),
            ["seq", "sampleRate", "channels", "peakDb", "rmsDb", "clipped", "dcOffset", "dominantHz", "waveform",
             "spectrum"])
    full = frames[-1]  # 4,096 samples have long arrived
    c.true("dominant frequency near 1 kHz", abs(full["dominantHz"] - 1000) <= 11.7, full["dominantHz"])
    c.true("peak about 0 dBFS", abs(full["peakDb"][0]) < 0.05, full["peakDb"])
    c.true("RMS about -3.01 dBFS", abs(full["rmsDb"][0] + 3.01) < 0.05, full["rmsDb"])
    c.equal("512 spectrum bands", len(full["spectrum"]), 512)
    c.equal("512 waveform values", len(full["waveform"]), 512)


def native(args, c):
    profile = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(PROFILE, profile)
    profile.close()
    try:
        with Host.from_args(args, machine=profile.name) as host:
            r = host.call("start_capture", start_args("{0.0.1.00000000}.{tone}", 1))
            c.equal("start_capture answers the status", r.data, {
                "deviceId": "{0.0.1.00000000}.{tone}", "deviceName": "Tone Microphone", "sampleRate": 48000,
                "channels": 1, "bitDepth": 32, "mode": "shared"})
            check_tone_frames(c, host.wait_messages(1, 30))
            check_refusals(c, host, 1)

            r = host.call("start_capture", start_args("{0.0.1.00000000}.{silent}", 2))
            c.true("the silent microphone starts", r.ok, r)
            r = host.call("run_noise_floor", {"seconds": 0.5})
            c.equal("noise floor of digital silence", r.data, {
                "aWeightedDbfs": -120.0, "broadbandDbfs": -120.0,
                "hum": {"detected": False, "mainsHz": 50.0, "excessDb": 0.0}, "durationSecs": 0.5})
            c.true("the hum's numbers keep their fraction",
                   '"hum":{"detected":false,"mainsHz":50.0,"excessDb":0.0}' in json.dumps(r.line, separators=(",", ":")))
            r = host.call("run_channel_check", {"seconds": 0.2})
            c.equal("channel check of silence", r.data,
                    {"channels": 2, "perChannelRmsDbfs": [-120.0, -120.0], "correlation": 0.0, "verdict": "Ok"})
            c.equal("stop_capture", host.call("stop_capture").data, None)
            r = host.call("run_voice_snr", {"seconds": 0.2, "noiseFloorDbfs": -60})
            c.equal("a test needs a capture", r.error,
                    {"code": "INVALID_INPUT", "message": "start capture before running a test"})
    finally:
        os.unlink(profile.name)

    with Host.from_args(args) as host:  # the embedded default machine
        r = host.call("start_capture", start_args("", 3))
        c.true("the default machine's default microphone streams", r.ok and r.data["deviceName"], r)
        frames = host.wait_messages(3, 10)
        c.true("its signal is live", frames[-1]["rmsDb"][0] > -60, frames[-1]["rmsDb"])


def play_tone_into_sink(seconds=30):
    """paplay of a 1 kHz tone at half scale into the default sink; the process to end."""
    folder = tempfile.mkdtemp(prefix="morlinex-tone-")
    wav = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine", "1000",
                    "vol", "0.5"], check=True)
    return subprocess.Popen(["paplay", wav]), folder


def wine(args, c):
    with Host.from_args(args) as host:
        player, folder = play_tone_into_sink()
        try:
            r = host.call("start_capture", start_args("", 1), timeout=60)
            c.true("start_capture on the default endpoint", r.ok, r)
            if r.ok:
                # Wine's default capture endpoint ("PulseAudio") follows the server's default
                # source, which the test services set to the null sink's monitor.
                c.true("the default endpoint has a name", r.data["deviceName"] != "", r.data)
                heard = None
                deadline = time.monotonic() + 30
                count = 30
                while time.monotonic() < deadline and heard is None:
                    frames = host.wait_messages(1, count, timeout=30)
                    if abs(frames[-1]["dominantHz"] - 1000) <= 11.7:
                        heard = frames[-1]
                    count += 30
                c.true("the tone played into the sink is heard near 1 kHz", heard is not None,
                       frames[-1]["dominantHz"])
                c.equal("frames are numbered from 0", [f["seq"] for f in frames], list(range(len(frames))))
                check_refusals(c, host, 1)
        finally:
            player.terminate()
            player.wait(10)
            shutil.rmtree(folder, ignore_errors=True)


def main():
    args = Host.parse_args()
    c = Checks()
    if args.wine:
        wine(args, c)
    else:
        native(args, c)
    c.finish()


if __name__ == "__main__":
    main()
