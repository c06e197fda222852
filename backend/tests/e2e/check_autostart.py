"""save_settings' start-with-Windows entry: under Wine on the real registry, where the
user's start-up list can have turned the entry off beside the Run value (values set and
read with `wine reg`); natively on the simulated entry, where only the answers count."""
import os
import subprocess

from hostlib import Checks, Host

NAME = "Vantrove Morlinex"
RUN = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
TURNED_OFF = "03000000" + "1c7a3e559b2dda01"  # odd first byte, then the time it was turned off
TURNED_ON = "02" + "00" * 11

# Each case: what stands under Run and beside it before the host saves true, then false.
# None as the command: the host's own.
CASES = [
    ("turned off in the start-up list", ("REG_SZ", r'"C:\Old\morlinex.exe"'), TURNED_OFF),
    ("turned on in the start-up list", ("REG_SZ", None), TURNED_ON),
    ("a number under Run", ("REG_DWORD", "1"), None),
]


def wine_reg(wine, *args):
    return subprocess.run([wine, "reg", *args], capture_output=True, text=True, errors="replace",
                          env=dict(os.environ, WINEDEBUG="-all"))


def stored(wine, key):
    """(type, data) of the application's value under `key`, None when there is none."""
    result = wine_reg(wine, "query", key, "/v", NAME)
    if result.returncode != 0:
        return None
    for line in result.stdout.splitlines():
        fields = line.split("    ")
        if len(fields) == 4 and fields[1] == NAME:
            return fields[2], fields[3]
    raise AssertionError(f"no value in reg's answer: {result.stdout!r}")


def put(wine, key, kind, data):
    result = wine_reg(wine, "add", key, "/v", NAME, "/t", kind, "/d", data, "/f")
    if result.returncode != 0:
        raise AssertionError(f"reg add {key} {kind} {data}: {result.stdout} {result.stderr}")


def clear(wine):
    for key in (RUN, APPROVED):
        wine_reg(wine, "delete", key, "/v", NAME, "/f")


def save(host, wanted):
    r = host.call("save_settings", {"settings": {"startWithWindows": wanted}})
    return r.ok and r.data["startWithWindows"] == wanted, r


def turns_it_off(value):
    return value is not None and value[0] == "REG_BINARY" and value[1] != "" and int(value[1][:2], 16) % 2 == 1


def check_wine(c, host, args):
    wine = args.wine
    own_command = f'"{host.native_path(args.host)}"'
    try:
        for name, (kind, command), companion in CASES:
            clear(wine)
            put(wine, RUN, kind, own_command if command is None else command)
            if companion:
                put(wine, APPROVED, "REG_BINARY", companion)

            ok, r = save(host, True)
            c.true(f"{name}: saving true answers", ok, r)
            c.equal(f"{name}: Run holds the command", stored(wine, RUN), ("REG_SZ", own_command))
            left = stored(wine, APPROVED)
            c.true(f"{name}: no companion turns it off", not turns_it_off(left), left)

            ok, r = save(host, False)
            c.true(f"{name}: saving false answers", ok, r)
            c.equal(f"{name}: no Run value left", stored(wine, RUN), None)
            c.equal(f"{name}: no companion left", stored(wine, APPROVED), None)
    finally:
        clear(wine)


def main():
    args = Host.parse_args()
    c = Checks()
    with Host.from_args(args) as host:
        if args.wine:
            check_wine(c, host, args)
        else:
            for wanted in (True, False, True, False):
                ok, r = save(host, wanted)
                c.true(f"saving {wanted} answers", ok, r)
    c.finish()


if __name__ == "__main__":
    main()
