#!/usr/bin/env python3
"""The real window, idle and focused, measured from outside (not a CI test).

Runs build/release/OSTREL --simulate --no-server in a fresh program folder (a fake Java 21, an
empty paper.jar, the EULA accepted, so the setup check passes and no game server starts) on the
X display it is given, gives its main window the keyboard focus (no window manager needed), lets
it settle and reads the process's CPU time (every thread, from /proc) over the asked seconds, then
its resident memory; ends it with SIGTERM and prints one summary line. Optionally saves a
screenshot of the whole screen after the measurement.

    xvfb-run -a -s "-screen 0 1600x1000x24" taskset -c 2-7 \\
        bench/window/idle_window.py --program build/release/OSTREL --seconds 60 [--shot before.png]

The software renderer is forced (LIBGL_ALWAYS_SOFTWARE=1); VELMORA_REDUCE_MOTION / VELMORA_NO_GL
pass through from the environment. Other work on the machine inflates the figure: the load
averages at the start and the end are printed with it.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

JAVA21 = (
    '#!/bin/sh\n'
    'echo \'openjdk version "21.0.5" 2024-10-15\' >&2\n'
    'echo "OpenJDK 64-Bit Server VM (build 21.0.5+11, mixed mode, sharing)" >&2\n'
)


def make_root(program, root):
    src = os.path.dirname(os.path.abspath(program))
    shutil.copy2(program, os.path.join(root, "OSTREL"))
    for name in ("fonts",):
        if os.path.isdir(os.path.join(src, name)):
            shutil.copytree(os.path.join(src, name), os.path.join(root, name))
    shutil.copy2(os.path.join(src, "config.json"), os.path.join(root, "config.json"))
    java = os.path.join(root, "runtime", "java21", "bin", "java")
    os.makedirs(os.path.dirname(java))
    with open(java, "w") as f:
        f.write(JAVA21)
    os.chmod(java, 0o755)
    server = os.path.join(root, "server")
    os.makedirs(server)
    with open(os.path.join(server, "paper.jar"), "w") as f:
        f.write("jar")
    with open(os.path.join(server, "eula.txt"), "w") as f:
        f.write("eula=true\n")
    with open(os.path.join(server, "server.properties"), "w") as f:
        f.write("enable-rcon=true\nrcon.port=25999\nrcon.password=bench\n")


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    """Just enough Xlib (through ctypes) to find a process's window and focus it."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        self.x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong] + [ctypes.c_void_p] * 5
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("no X display (run under xvfb-run)")
        self.pid_atom = self.x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def children(self):
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x.XQueryTree(self.dpy, self.x.XDefaultRootWindow(self.dpy), ctypes.byref(root_ret),
                          ctypes.byref(parent_ret), ctypes.byref(kids), ctypes.byref(n))
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def pid_of(self, w):
        typ, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_uint32)()
        if self.x.XGetWindowProperty(self.dpy, w, self.pid_atom, 0, 1, 0, 6, ctypes.byref(typ), ctypes.byref(fmt),
                                     ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        pid = None
        if data and n.value:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            self.x.XFree(data)
        return pid

    def viewable(self, w):
        a = XWindowAttributes()
        return self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)) != 0 and a.map_state == 2 and a.width > 400

    def windows_of(self, pid):
        """The process's mapped top-level windows of a main window's size."""
        return [w for w in self.children() if self.pid_of(w) == pid and self.viewable(w)]

    def focus(self, w):
        self.x.XRaiseWindow(self.dpy, w)
        self.x.XSetInputFocus(self.dpy, w, 2, 0)  # RevertToParent, CurrentTime
        self.x.XFlush(self.dpy)

    def focused(self):
        w, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.dpy, ctypes.byref(w), ctypes.byref(revert))
        return w.value


def cpu_seconds(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def rss_by_mapping(pid):
    """Resident kB per mapped file ("[heap]", "[anon]" for anonymous memory), largest first."""
    out, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if not head:
                continue
            if "-" in head[0] and len(head) >= 5 and ":" not in head[0]:
                name = head[5] if len(head) >= 6 else "[anon]"
            elif head[0] == "Rss:":
                out[name] = out.get(name, 0) + int(head[1])
    return sorted(out.items(), key=lambda kv: -kv[1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default="build/release/OSTREL")
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--settle", type=float, default=10.0)
    ap.add_argument("--no-focus", action="store_true", help="leave the window unfocused")
    ap.add_argument("--shot", help="save a screenshot (PNG, through ImageMagick's import) at the end")
    ap.add_argument("--smaps", type=int, default=0, help="print the N largest resident mappings")
    ap.add_argument("--keep", action="store_true", help="keep the program folder")
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="velmora-idle-")
    make_root(args.program, root)
    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", QT_QPA_PLATFORM="xcb", VELMORA_NO_INTRO="1")
    proc = subprocess.Popen([os.path.join(root, "OSTREL"), "--simulate", "--no-server"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    x = X()
    win, deadline = None, time.monotonic() + 60
    while win is None and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.2)
        found = x.windows_of(proc.pid)
        win = found[0] if found else None
    if win is None:
        proc.kill()
        sys.exit("the window did not show within 60 s (see %s/logs/app.log)" % root)
    time.sleep(1.0)
    if not args.no_focus:
        x.focus(win)
    time.sleep(args.settle)
    focused = x.focused() == win
    load0 = os.getloadavg()
    c0, t0 = cpu_seconds(proc.pid), time.monotonic()
    time.sleep(args.seconds)
    c1, t1 = cpu_seconds(proc.pid), time.monotonic()
    load1 = os.getloadavg()
    rss = rss_mb(proc.pid)
    mappings = rss_by_mapping(proc.pid) if args.smaps else []
    if args.shot:
        subprocess.run(["import", "-window", "root", args.shot], check=False)
    t_term = time.monotonic()
    os.kill(proc.pid, signal.SIGTERM)
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        rc = proc.wait()
    closed = time.monotonic() - t_term
    flags = ",".join(k for k in ("VELMORA_REDUCE_MOTION", "VELMORA_NO_GL") if os.environ.get(k) == "1") or "-"
    print(f"idle window ({'focused' if focused else 'not focused'}, switches {flags}): "
          f"{100.0 * (c1 - c0) / (t1 - t0):.1f} % of one core over {t1 - t0:.0f} s, RSS {rss:.0f} MB, "
          f"load {load0[0]:.1f} -> {load1[0]:.1f}; SIGTERM: exit {rc} after {closed:.1f} s")
    for name, kb in mappings[: args.smaps]:
        print(f"  {kb / 1024.0:7.1f} MB  {name}")
    if args.keep:
        print("program folder:", root)
    else:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
