"""Recording, its exports, playback, monitoring and the latency test through the console host.

Natively the host runs on a simulated machine: a microphone hearing a 1 kHz tone, the
speakers, and a second microphone that hears the speakers through a cable of 37 ms.
Under Wine it runs on the machine's own audio: a PulseAudio null sink ("Null Output")
whose monitor is the default capture endpoint.

Every exported file is read by the reference programs: `flac --test` and flac's decoder
for FLAC, soxi, sox and scipy for WAV.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
from scipy.io import wavfile

from hostlib import Checks, Host

TONE_MIC = "{0.0.1.00000000}.{tone}"
LISTENER = "{0.0.1.00000000}.{listener}"
STUDIO = "{0.0.1.00000000}.{studio}"
SPEAKERS = "{0.0.0.00000000}.{speakers}"

PROFILE = {
    "audio": {
        "inputs": [
            {"id": TONE_MIC, "name": "Tone Microphone", "sampleRate": 48000, "channels": 1, "format": "i16",
             "default": True, "signal": {"sines": [{"frequencyHz": 1000, "amplitude": 0.5}]}},
            {"id": LISTENER, "name": "Listener", "sampleRate": 48000, "channels": 2, "format": "f32"},
            {"id": STUDIO, "name": "Studio Interface", "sampleRate": 768000, "channels": 2, "format": "i32",
             "signal": {"sines": [{"frequencyHz": 1000, "amplitude": 0.5}, {"frequencyHz": 30000, "amplitude": 0.25}],
                        "noise": {"amplitude": 0.001}}},
        ],
        "outputs": [{"id": SPEAKERS, "name": "Speakers", "sampleRate": 44100, "channels": 2, "format": "f32",
                     "default": True}],
        "loopbacks": [{"output": SPEAKERS, "input": LISTENER, "delayMs": 37, "gain": 1.0}],
    }
}

NO_CLICKS = "no clicks were detected \u2014 check the output volume and that speakers are used"


def start_args(device_id, channel):
    return {"deviceId": device_id, "mode": "shared", "fftSize": 4096, "channel": f"__CHANNEL__:{channel}"}


def tool(*command):
    """Exit status and standard output, with standard error after it."""
    done = subprocess.run(list(command), capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def tool_output(*command):
    """Standard output alone (soxi warns on standard error about what it reads fine)."""
    return subprocess.run(list(command), capture_output=True, text=True).stdout


def flac_values(samples):
    """The 24-bit values of the export: round(clamp(x, -1, 1) x 8,388,607) in single precision, halves away."""
    scaled = (np.clip(samples.astype(np.float32), -1, 1) * np.float32(8388607)).astype(np.float64)
    return (np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)).astype(np.int64)


def record_a_second(c, host, label):
    c.equal(f"{label}: start_recording", host.call("start_recording", {"maxSeconds": 1}).data, None)
    c.equal(f"{label}: is_recording", host.call("is_recording").data, True)
    time.sleep(1.6)
    c.equal(f"{label}: still recording at the limit", host.call("is_recording").data, True)
    r = host.call("stop_recording")
    c.true(f"{label}: stop_recording answers a summary", r.ok, r)
    if not r.ok:
        return None
    summary = r.data
    c.equal(f"{label}: summary keys", list(summary.keys()),
            ["durationSecs", "sampleRate", "channels", "bitDepth", "peakDbfs", "waveformPeaks"])
    c.equal(f"{label}: 2,000 waveform values", len(summary["waveformPeaks"]), 2000)
    c.equal(f"{label}: durationSecs", summary["durationSecs"], 1.0)
    c.equal(f"{label}: is_recording after the stop", host.call("is_recording").data, False)
    return summary


def check_exports(c, host, summary, folder, label):
    """Both exports of the last recording, read by the reference programs."""
    wav = os.path.join(folder, "take.wav")
    flac = os.path.join(folder, "take.flac")
    c.equal(f"{label}: export_recording_wav", host.call("export_recording_wav", {"path": host.native_path(wav)}).data,
            None)
    c.equal(f"{label}: export_recording_flac",
            host.call("export_recording_flac", {"path": host.native_path(flac)}).data, None)
    r = host.call("export_recording_wav", {"path": "   "})
    c.equal(f"{label}: a path of three blanks", r.error,
            {"code": "INVALID_INPUT", "message": "no export path was provided"})
    if not (os.path.exists(wav) and os.path.exists(flac)):
        c.true(f"{label}: both files were written", False)
        return None

    channels, rate = summary["channels"], summary["sampleRate"]
    status, info = tool("soxi", "-V4", wav)
    c.true(f"{label}: soxi reads the WAV file", status == 0, info)
    c.true(f"{label}: soxi: WAVE_FORMAT_EXTENSIBLE", "wav: EXTENSIBLE" in info, info)
    channel_text = "1 channel" if channels == 1 else f"{channels} channels"
    c.true(f"{label}: soxi: IEEE float, channels and rate", f"IEEE Float format, {channel_text}, {rate} samp/sec" in info,
           info)
    c.true(f"{label}: soxi: 32-bit float samples", "Sample Encoding: 32-bit Floating Point PCM" in info, info)
    c.equal(f"{label}: soxi -s", tool_output("soxi", "-s", wav).strip(), str(rate))

    file_rate, samples = wavfile.read(wav)
    c.equal(f"{label}: scipy reads the rate", file_rate, rate)
    samples = samples.reshape(-1, channels)
    raw = os.path.join(folder, "take.f64")
    status, out = tool("sox", wav, "-t", "f64", raw)
    c.true(f"{label}: sox converts the WAV file", status == 0, out)
    if status == 0:
        # sox holds its samples as 32-bit integers, exact for these on a 2^-31 grid.
        from_sox = np.fromfile(raw, dtype="<f8").reshape(-1, channels)
        c.true(f"{label}: sox reads every sample exactly", np.array_equal(from_sox, samples.astype(np.float64)))
    peak = float(np.max(np.abs(samples)))
    c.true(f"{label}: the summary's peak is the file's", abs(20 * np.log10(peak) - summary["peakDbfs"]) < 1e-4,
           (peak, summary["peakDbfs"]))

    status, out = tool("flac", "--test", "--silent", flac)
    c.true(f"{label}: flac --test passes (MD5 included)", status == 0, out)
    decoded = os.path.join(folder, "take.raw")
    status, out = tool("flac", "--decode", "--silent", "--force-raw-format", "--endian=little", "--sign=signed",
                       "-o", decoded, flac)
    c.true(f"{label}: flac decodes the file", status == 0, out)
    if status == 0:
        data = np.fromfile(decoded, dtype=np.uint8).reshape(-1, 3).astype(np.int64)
        values = data[:, 0] | (data[:, 1] << 8) | (data[:, 2] << 16)
        values = np.where(values >= 1 << 23, values - (1 << 24), values)
        c.true(f"{label}: FLAC holds the 24-bit values of the recording",
               np.array_equal(values, flac_values(samples.ravel())))
    return samples


def heard_tone(host, channel, since, timeout=10):
    """A frame of `channel`, after message `since`, a sixth of a second into a 1 kHz tone."""
    deadline = time.monotonic() + timeout
    count = since + 10
    while time.monotonic() < deadline:
        try:
            frames = host.wait_messages(channel, count, timeout=max(deadline - time.monotonic(), 0.1))
        except TimeoutError:
            return None
        for at in range(since, len(frames)):
            if abs(frames[at]["dominantHz"] - 1000) <= 11.7 and max(frames[at]["rmsDb"]) > -20:
                try:
                    return host.wait_messages(channel, at + 11, timeout=5)[at + 10]
                except TimeoutError:
                    return None
        count += 10
    return None


def native(args, c):
    profile = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(PROFILE, profile)
    profile.close()
    folder = tempfile.mkdtemp(prefix="morlinex-recorder-")
    try:
        with Host.from_args(args, machine=profile.name) as host:
            r = host.call("start_monitor", {"outputId": SPEAKERS, "delayMs": 2001, "volume": 1})
            c.equal("start_monitor with delayMs 2001", r.error,
                    {"code": "INVALID_INPUT", "message": "delay must be 0\u20132000 ms"})
            r = host.call("play_recording", {"outputId": SPEAKERS})
            c.equal("nothing to play yet", r.error,
                    {"code": "INVALID_INPUT", "message": "record something before playing"})

            c.true("capture of the tone microphone", host.call("start_capture", start_args(TONE_MIC, 1)).ok)
            summary = record_a_second(c, host, "tone")
            if summary is None:
                return
            c.equal("rate, channels and bit depth of the take", [summary[k] for k in ("sampleRate", "channels", "bitDepth")],
                    [48000, 1, 16])
            c.true("peak of a 0.5 sine", abs(summary["peakDbfs"] + 6.02) < 0.01, summary["peakDbfs"])
            check_exports(c, host, summary, folder, "tone")

            # Play it back through the cable and hear it on the listener.
            c.true("capture of the listener", host.call("start_capture", start_args(LISTENER, 2)).ok)
            quiet = host.wait_messages(2, 20)
            c.true("the listener is silent before the playback", max(quiet[-1]["rmsDb"]) < -60, quiet[-1]["rmsDb"])
            c.equal("play_recording", host.call("play_recording", {"outputId": SPEAKERS}).data, None)
            frame = heard_tone(host, 2, 20)
            c.true("the recording comes back through the cable", frame is not None)
            if frame:
                c.true("at the recorded level", abs(frame["rmsDb"][0] + 9.03) < 0.5, frame["rmsDb"])
            c.equal("stop_playback", host.call("stop_playback").data, None)

            r = host.call("run_round_trip_latency", {"outputId": SPEAKERS})
            c.true("the latency test finds the cable's clicks", r.ok and r.data["clicksDetected"] == 5, r)
            if r.ok:
                c.true("delays of at least the cable's 37 ms", min(r.data["perClickMs"]) >= 37, r.data)

            # A rate that no FLAC frame header can name: the frames refer to STREAMINFO.
            c.true("capture of the 768 kHz interface", host.call("start_capture", start_args(STUDIO, 3)).ok)
            summary = record_a_second(c, host, "768 kHz")
            if summary is not None:
                c.equal("768 kHz: rate and channels of the take", [summary["sampleRate"], summary["channels"]],
                        [768000, 2])
                studio_folder = os.path.join(folder, "studio")
                os.mkdir(studio_folder)
                check_exports(c, host, summary, studio_folder, "768 kHz")
            c.equal("stop_capture", host.call("stop_capture").data, None)
    finally:
        os.unlink(profile.name)
        shutil.rmtree(folder, ignore_errors=True)


def play_tone_into_sink(folder, seconds=30):
    wav = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine", "1000",
                    "vol", "0.5"], check=True)
    return subprocess.Popen(["paplay", wav])


def wine(args, c):
    folder = tempfile.mkdtemp(prefix="morlinex-recorder-")
    try:
        with Host.from_args(args) as host:
            # The default capture endpoint follows the server's default source: the sink's monitor.
            r = host.call("start_capture", start_args("", 1), timeout=60)
            c.true("start_capture on the null sink's monitor", r.ok, r)
            if not r.ok:
                return
            player = play_tone_into_sink(folder)
            try:
                c.true("the tone played into the sink is heard", heard_tone(host, 1, 0, timeout=30) is not None)
                summary = record_a_second(c, host, "sink")
            finally:
                player.terminate()
                player.wait(10)
            if summary is None:
                return
            c.true("the take holds the tone", summary["peakDbfs"] > -12, summary["peakDbfs"])
            check_exports(c, host, summary, folder, "sink")

            # The null sink as the output, its monitor as the capture: the clicks come back.
            r = host.call("run_round_trip_latency", {"outputId": ""}, timeout=60)
            c.true("run_round_trip_latency finds the clicks", r.ok and r.data["clicksDetected"] >= 1, r)
            if r.ok:
                c.true("delays in the first 400 ms of their windows",
                       all(0 <= d < 400 for d in r.data["perClickMs"]), r.data)

            seen = len(host.messages(1))
            c.equal("play_recording on the sink", host.call("play_recording", {"outputId": ""}, timeout=60).data, None)
            c.true("the recording is heard on the monitor", heard_tone(host, 1, seen, timeout=20) is not None)
            c.equal("stop_playback", host.call("stop_playback").data, None)

            r = host.call("start_monitor", {"outputId": "", "delayMs": 2001, "volume": 1})
            c.equal("start_monitor with delayMs 2001", r.error,
                    {"code": "INVALID_INPUT", "message": "delay must be 0\u20132000 ms"})
            # The monitor of the sink played into the sink itself: silent, so it cannot ring.
            c.equal("start_monitor", host.call("start_monitor", {"outputId": "", "delayMs": 250, "volume": 0},
                                               timeout=60).data, None)
            c.equal("stop_monitor", host.call("stop_monitor").data, None)
            c.equal("stop_capture", host.call("stop_capture").data, None)
    finally:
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
