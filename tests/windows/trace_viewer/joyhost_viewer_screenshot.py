#!/usr/bin/env python3
"""joyhost --trace-viewer on a display of this test's own: the viewer window must be mapped
and show the line the plug-in traces on its bottom edge, and joyhost must still print it.

    xvfb-run -a -s "-screen 0 1024x768x24" joyhost_viewer_screenshot.py \
        --wine-run scripts/wine-run --joyhost joyhost.exe [--keep PNG]

Runs joyhost through `wine-run --display` on the display it is given (xvfb-run's), makes the
plug-in trace a failure line, finds the viewer's X window with xwininfo, captures it with xwd
and reads the picture through ImageMagick. Every wait has a limit; whatever fails is named,
and joyhost is ended on every way out. --keep writes the last capture as a PNG, to look at
when the test fails.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter
from pathlib import Path

# The reply goes to a window number that no window has (odd numbers are never window
# handles under Wine), so it is lost; the next export traces that failure, once for the
# plug-in's life, the one line the shipping plug-in traces on its own. Each `get` is an
# export: the later ones catch the failure on a machine too busy to have reported it yet.
WINDOW = 12345
SCRIPT = f"""set Plugin_Window {WINDOW}
async lost Joystick.stop
wait 300
get Plugin_Name
wait 1000
get Plugin_Name
wait 5000
get Plugin_Name
wait 60000
"""
EXPECTED = f"Failure: a message for window 0x{WINDOW:08x} was not delivered"

LIMIT_TRACES = 120       # seconds for joyhost to start under Wine and print the trace line
LIMIT_PICTURE = 20       # from then, for the window to be mapped and show the line
LIMIT_TOOL = 10          # for one xwininfo or xwd call
LIMIT_END = 15           # for joyhost to end when asked
LIMIT_WHOLE = 220        # the whole test; ctest's own limit is above it

# A pixel is ink when one of its channels differs this much from the background.
INK_DIFFERENCE = 96


class Failure(Exception):
    pass


# ---- processes --------------------------------------------------------------------------

def descendants(pid):
    """Every process below `pid` now, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def end(process, name):
    """Asks `process` to end, then forces it and what it started. Wine's shared processes
    (the wineserver, the desktops) are not below it: they detach from their starter."""
    below = descendants(process.pid) if process.poll() is None else []
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=LIMIT_END)
        except subprocess.TimeoutExpired:
            print(f"joyhost_viewer_screenshot: {name} ignored SIGTERM for {LIMIT_END} s; killing it", file=sys.stderr)
            process.kill()
            process.wait(timeout=LIMIT_END)
    # What it started ends with it (wine-run ends its program); whatever is left is forced.
    deadline = time.monotonic() + LIMIT_END
    while below and time.monotonic() < deadline:
        below = [pid for pid in below if Path(f"/proc/{pid}").exists()]
        time.sleep(0.1)
    for pid in below:
        print(f"joyhost_viewer_screenshot: process {pid} started by {name} outlived it; killing it", file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Output:
    """joyhost's output lines, read as they come on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in stream:
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\r\n"))

    def text(self):
        with self.lock:
            return "\n".join(self.lines)


def tool(arguments, display):
    """(exit code, output bytes, error text) of an X tool run on `display`."""
    try:
        done = subprocess.run(arguments, env=dict(os.environ, DISPLAY=display), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=LIMIT_TOOL)
    except subprocess.TimeoutExpired:
        raise Failure(f"{arguments[0]} did not answer within {LIMIT_TOOL} s")
    return done.returncode, done.stdout, done.stderr.decode(errors="replace").strip()


# ---- the window and its picture ---------------------------------------------------------

TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)')


def joyhost_windows(display):
    """joyhost's X windows, biggest first, as (id, name, width, height); Wine's one-pixel
    helper windows left out."""
    code, out, err = tool(["xwininfo", "-root", "-tree"], display)
    if code != 0:
        raise Failure(f"xwininfo -root -tree failed: {err}")
    windows = []
    for line in out.decode(errors="replace").splitlines():
        match = TREE_LINE.match(line)
        if match and match.group(3).lower() == "joyhost.exe":
            width, height = int(match.group(5)), int(match.group(6))
            if width > 1 and height > 1:
                windows.append((match.group(1), match.group(2) or "", width, height))
    return sorted(windows, key=lambda window: window[2] * window[3], reverse=True)


def map_state(display, window):
    code, out, err = tool(["xwininfo", "-id", window], display)
    match = re.search(r"Map State:\s*(\w+)", out.decode(errors="replace"))
    if code != 0 or not match:
        return f"unknown ({err})"
    return match.group(1)


def convert(picture, output):
    """ImageMagick's convert of an xwd `picture` into `output` (a format:file name); its bytes."""
    try:
        done = subprocess.run(["convert", "xwd:-", output], input=picture, capture_output=True, timeout=LIMIT_TOOL)
    except subprocess.TimeoutExpired:
        raise Failure(f"convert did not answer within {LIMIT_TOOL} s")
    if done.returncode != 0:
        raise Failure(f"convert could not read the xwd capture: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def read_picture(picture):
    """(width, height, rows of 0xRRGGBB) of an xwd `picture`, by way of a binary PPM."""
    ppm = convert(picture, "ppm:-")
    # Blanks between the header's fields may hold comments (ImageMagick writes one).
    blank = rb"(?:\s|#[^\n]*\n)+"
    header = re.match(rb"P6" + blank + rb"(\d+)" + blank + rb"(\d+)" + blank + rb"255\s", ppm)
    if not header:
        raise Failure("convert wrote no 8-bit binary PPM")
    width, height = int(header.group(1)), int(header.group(2))
    data = ppm[header.end():]
    if len(data) < width * height * 3:
        raise Failure("the PPM from convert is cut short")
    rows = [[int.from_bytes(data[at:at + 3], "big") for at in range(y * width * 3, (y + 1) * width * 3, 3)]
            for y in range(height)]
    return width, height, rows


def is_ink(pixel, background):
    return any(abs((pixel >> shift & 255) - (background >> shift & 255)) >= INK_DIFFERENCE for shift in (0, 8, 16))


def ink_columns(rows, background):
    """The first and last columns holding ink in `rows`."""
    columns = [x for row in rows for x, pixel in enumerate(row) if is_ink(pixel, background)]
    return min(columns), max(columns)


def text_bands(rows):
    """The background colour and the runs of rows holding ink, as (first, last) rows."""
    background = Counter(pixel for row in rows for pixel in row).most_common(1)[0][0]
    bands, first = [], None
    for y, row in enumerate(rows):
        if any(is_ink(pixel, background) for pixel in row):
            first = y if first is None else first
        elif first is not None:
            bands.append((first, y - 1))
            first = None
    if first is not None:
        bands.append((first, len(rows) - 1))
    return background, bands


def judge(width, height, rows):
    """Why the picture does not show the traced line, on the bottom edge; None if it does."""
    colours = {pixel for row in rows for pixel in row}
    if len(colours) == 1:
        return f"the viewer window is blank: all {width}x{height} pixels are #{colours.pop():06x}"
    background, bands = text_bands(rows)
    if len(bands) != 1:
        return (f"the viewer window shows {len(bands)} lines of text (rows {bands}) on #{background:06x}, "
                f"not the one line traced")
    first, last = bands[0]
    if not 5 <= last - first + 1 <= 40:
        return f"the text in the viewer window is {last - first + 1} rows high (rows {first} to {last}), not a line's"
    if height - 1 - last > 2 * (last - first + 1):
        return f"the line is not on the bottom edge: rows {first} to {last} of {height}"
    # The traced line is about a hundred characters: its ink runs across most of the window.
    columns = ink_columns(rows[first:last + 1], background)
    if columns[1] - columns[0] < width // 3:
        return (f"the line of text is only {columns[1] - columns[0] + 1} pixels wide (columns {columns}), "
                f"too short for the {len(EXPECTED)}-odd characters traced")
    return None


# ---- the test ---------------------------------------------------------------------------

def run(arguments, display):
    joyhost = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            script = Path(folder) / "traces.joy"
            script.write_text(SCRIPT)
            joyhost = subprocess.Popen(
                [arguments.wine_run, "--display", arguments.joyhost, "--trace-viewer", str(script)],
                env=dict(os.environ, DISPLAY=display), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
            output = Output(joyhost.stdout)

            # The line printed: the viewer received it, and prints it as it always did.
            deadline = time.monotonic() + LIMIT_TRACES
            while "<< trace " + EXPECTED not in output.text():
                if joyhost.poll() is not None:
                    raise Failure(f"joyhost ended (code {joyhost.returncode}) without printing the trace line "
                                  f"\"{EXPECTED}\":\n{output.text()}")
                if time.monotonic() > deadline:
                    raise Failure(f"joyhost printed no trace line \"{EXPECTED}\" within {LIMIT_TRACES} s:\n"
                                  f"{output.text()}")
                time.sleep(0.2)

            # Then the window: mapped, and painted with that line. It paints while the
            # script waits, so the picture is taken again until it is right or time is up.
            deadline = time.monotonic() + LIMIT_PICTURE
            reason = None
            while True:
                if joyhost.poll() is not None:
                    raise Failure(f"joyhost ended (code {joyhost.returncode}) before its window was captured: "
                                  f"{reason}\n{output.text()}")
                windows = joyhost_windows(display)
                if not windows:
                    reason = f"joyhost has no window on the display {display}"
                else:
                    window, name, width, height = windows[0]
                    state = map_state(display, window)
                    if state != "IsViewable":
                        reason = f"the viewer window {window} \"{name}\" ({width}x{height}) is not mapped: {state}"
                    else:
                        code, picture, err = tool(["xwd", "-silent", "-id", window], display)
                        if code != 0 or not picture:
                            reason = f"xwd could not capture the viewer window {window}: {err}"
                        else:
                            width, height, rows = read_picture(picture)
                            if arguments.keep:
                                convert(picture, "png:" + arguments.keep)
                            reason = judge(width, height, rows)
                            if reason is None:
                                print(f"joyhost_viewer_screenshot: the viewer window {window} \"{name}\" "
                                      f"({width}x{height}) shows the traced line on its bottom edge")
                                return
                if time.monotonic() > deadline:
                    kept = f" (last capture: {arguments.keep})" if arguments.keep and Path(arguments.keep).exists() else ""
                    raise Failure(f"after {LIMIT_PICTURE} s, {reason}{kept}")
                time.sleep(0.3)
    finally:
        # Ending them has limits of its own; the whole test's alarm must not cut it short.
        signal.alarm(0)
        if joyhost is not None:
            end(joyhost, "joyhost")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--joyhost", required=True)
    parser.add_argument("--keep", help="write the last capture here, as a PNG")
    arguments = parser.parse_args()
    display = os.environ.get("DISPLAY", "")
    if not display:
        print("joyhost_viewer_screenshot: FAILED: no DISPLAY: run it under xvfb-run", file=sys.stderr)
        return 1
    for program in ("xwininfo", "xwd", "convert"):
        if not any(os.access(os.path.join(folder, program), os.X_OK) for folder in os.environ.get("PATH", "").split(":")):
            print(f"joyhost_viewer_screenshot: FAILED: {program} is not installed (scripts/bootstrap installs it)",
                  file=sys.stderr)
            return 1

    def stop(signal_number, _frame):
        raise Failure(f"stopped by signal {signal_number}")

    def out_of_time(_signal_number, _frame):
        raise Failure(f"the whole test ran out of its {LIMIT_WHOLE} s")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(LIMIT_WHOLE)
    try:
        run(arguments, display)
    except Failure as failure:
        print(f"joyhost_viewer_screenshot: FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
