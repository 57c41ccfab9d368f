#!/usr/bin/python3
"""The window as a screen reader and counter software see it, through AT-SPI.

    atspi-test.py [--emulator EMULATOR] PROGRAM LOCALE...

Starts PROGRAM (the built idcard-reader, the simulated reader beside it) in a
session of its own, as a desktop with a screen reader running has one: a
virtual X display, a session bus, the accessibility bus published on the root
window and a screen reader announced. Under each LOCALE it then checks, as an
AT-SPI client, that every button and every field is named by its caption, and
drives the window from the keyboard alone: focus starts on the first button,
space presses the focused button, and Tab walks the buttons and then the
fields in their order. After "打开设备" and "读证" the fields hold the sample
card and the photo label is an image.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

Buttons = ["打开设备", "读证", "关闭设备"]
Captions = ["姓名", "性别", "名族", "生日", "住址", "身份证号", "签发机关",
            "有效开始日期", "有效结束日期"]
SampleCard = ["李示例", "女", "汉", "19900307", "示例省演示市样本区测试路88号",
              "990101199003071245", "演示市公安局样本分局", "20200815", "20400815"]
BusLauncher = "/usr/libexec/at-spi-bus-launcher"
# How long the program may take to answer; an emulated sanitizer build is slow.
Deadline = 30.0
EmulatedDeadline = 300.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, seen=None):
    """Polls probe until it gives something true; fails naming what when it
    never does, and what seen() then gives."""
    from gi.repository import GLib
    end = time.monotonic() + Deadline
    while True:
        try:
            value = probe()
        except GLib.Error:
            # No answer in time: the program is inside a command, which
            # blocks its event loop until the library returns.
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what + (f"; found {seen()}" if seen else ""))
        time.sleep(0.05)


def prerequisites():
    """Names what is missing and which Debian package brings it."""
    missing = []
    for tool, package in [("Xvfb", "xvfb"), ("dbus-daemon", "dbus"), ("xdotool", "xdotool"),
                          ("xprop", "x11-utils")]:
        if not shutil.which(tool):
            missing.append(f"{tool} (apt-get install {package})")
    if not os.access(BusLauncher, os.X_OK):
        missing.append(f"{BusLauncher} (apt-get install at-spi2-core)")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        missing.append("the AT-SPI client library (apt-get install python3-gi gir1.2-atspi-2.0)")
    return missing


def locale_installed(name):
    if name in ("C", "POSIX"):
        return True
    import locale
    try:
        locale.setlocale(locale.LC_ALL, name)
        return True
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_ALL, "C")


class Session:
    """A virtual display with a session bus and the accessibility bus on it."""

    def __init__(self, work):
        self.processes = []
        self.environment = {name: value for name, value in os.environ.items()
                            if name not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANG", "LANGUAGE")
                            and not name.startswith("LC_")}
        # The buses keep their sockets and settings in the test's own folder.
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        self.environment.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                                XDG_CACHE_HOME=os.path.join(work, "cache"), GSETTINGS_BACKEND="memory")

        # The server must outlive its clients, or the bus address on its root
        # window goes with the last of them.
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp",
                    "-screen", "0", "1280x800x24"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as displayfd:
            display = displayfd.readline().strip()
        check(display, "Xvfb gave no display number")
        self.environment["DISPLAY"] = ":" + display

        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.start([BusLauncher, "--launch-immediately"])
        os.environ.update(self.environment)
        wait_for("the accessibility bus on the root window", lambda: b"unix:" in subprocess.run(
            ["xprop", "-root", "AT_SPI_BUS"], capture_output=True, env=self.environment).stdout)

        # A screen reader announces itself so; Qt serves AT-SPI only then.
        from gi.repository import Gio, GLib
        Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
            GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled", GLib.Variant("b", True))),
            None, Gio.DBusCallFlags.NONE, -1, None)

    def start(self, command, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, env=self.environment, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def tree(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from tree(child)


def labelled_by(node):
    from gi.repository import Atspi
    return [relation.get_target(0).get_name() for relation in node.get_relation_set()
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY]


def focused(node):
    from gi.repository import Atspi
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def text_of(node):
    from gi.repository import Atspi
    return Atspi.Text.get_text(node, 0, -1)


def run_under(session, command, locale, work):
    from gi.repository import Atspi

    environment = dict(session.environment, LC_ALL=locale, QT_LOGGING_RULES="")
    log_path = os.path.join(work, "log-" + locale)
    with open(log_path, "wb") as log:
        app_process = subprocess.Popen(command, env=environment, stderr=log,
                                       stdout=subprocess.DEVNULL)
    try:
        def log_lines():
            with open(log_path, "rb") as log:
                return [line.decode("ascii", "replace") for line in log.read().split(b"\n")]

        def find_application():
            desktop = Atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(index)
                if child is not None and child.get_process_id() == app_process.pid:
                    return child
            check(app_process.poll() is None, "the program ended: " + "\n".join(log_lines()))
            return None

        application = wait_for("the program on the accessibility bus", find_application)
        # Every question goes to the program itself, never to a stale copy.
        application.set_cache_mask(Atspi.Cache.NONE)

        def widgets(role):
            return [node for node in tree(application) if node.get_role() == role]

        buttons = wait_for("the three buttons", lambda: (lambda found: found if len(found) == 3 else None)(
            widgets(Atspi.Role.PUSH_BUTTON)))
        check([button.get_name() for button in buttons] == Buttons,
              f"buttons named {[button.get_name() for button in buttons]}, not {Buttons}")
        fields = widgets(Atspi.Role.TEXT)
        names = [field.get_name() for field in fields]
        check(names == Captions, f"fields named {names}, not by their captions {Captions}")
        for field, caption in zip(fields, Captions):
            check(labelled_by(field) == [caption],
                  f"the field {caption} is labelled by {labelled_by(field)}, not by its caption")
            check(text_of(field) == "", f"the field {caption} is not empty at start")

        frame = [node for node in tree(application) if node.get_role() == Atspi.Role.FRAME][0]
        window = wait_for("the window on the X display", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(app_process.pid), "--name", "^MainWindow$"],
            capture_output=True, env=session.environment, text=True).stdout.split())[0]
        check(frame.get_name() == "MainWindow", f"the window is named {frame.get_name()!r}")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=session.environment, check=True)

        def key(name):
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=session.environment, check=True)

        def focus_on(node, what):
            wait_for(f"the focus on {what}", lambda: focused(node))

        def logged(line):
            wait_for(f"the call-log line {line!r}", lambda: line in log_lines())

        # The operator's whole job, from the keyboard.
        focus_on(buttons[0], Buttons[0] + " at start")
        key("space")
        logged("OpenDevice ,port= -1 ,res=beg")
        key("Tab")
        focus_on(buttons[1], Buttons[1] + " after one Tab")
        key("space")
        logged("readCard ,res=beg")
        texts = lambda: [text_of(field) for field in fields]  # noqa: E731
        wait_for("the sample card in the fields", lambda: texts() == SampleCard, texts)
        key("Tab")
        focus_on(buttons[2], Buttons[2] + " after two Tabs")
        for field, caption in zip(fields, Captions):
            key("Tab")
            focus_on(field, f"the field {caption}")
        for _ in Captions:
            key("shift+Tab")
        focus_on(buttons[2], Buttons[2] + " again after as many Shift+Tabs")
        key("space")
        logged("CloseDevice ,res=beg")

        # Once it holds the photo, the photo label is an image (Qt 5's AT-SPI
        # bridge offers no image interface, so not its size).
        photo = [node for node in tree(application) if node.get_role() == Atspi.Role.IMAGE]
        check(len(photo) == 1 and photo[0].get_name() == "" and labelled_by(photo[0]) == [],
              f"{len(photo)} images after the read, not the photo label alone")

        before = [line.split(" ,")[0] for line in log_lines() if line.endswith(",res=beg")]
        expected = ["OpenDevice", "readCard"] + [f"GetCardInfo index= {index}" for index in
                                                 list(range(9)) + [11]] + ["CloseDevice"]
        check(before == expected, f"the keys made the calls {before}, not {expected}")
        check(not any("QMetaObject::connectSlotsByName" in line for line in log_lines()),
              "Qt could not connect a slot by name")
        check(app_process.poll() is None, "the program ended")
    finally:
        app_process.terminate()
        app_process.wait(10)


def main():
    arguments = sys.argv[1:]
    # A cross build's program is started through the emulator.
    emulator = arguments[1:2] if arguments[:1] == ["--emulator"] else []
    arguments = arguments[2:] if emulator else arguments
    if emulator:
        global Deadline
        Deadline = EmulatedDeadline
    if len(arguments) < 2:
        sys.exit(__doc__)
    command, locales = emulator + [os.path.abspath(arguments[0])], arguments[1:]
    missing = prerequisites() + [f"the locale {name} (generate it with: localedef -i "
                                 f"{name.split('.')[0]} -f {name.split('.')[1]} {name})"
                                 for name in locales if not locale_installed(name)]
    if missing:
        sys.exit("FAIL: missing " + "; ".join(missing))

    work = tempfile.mkdtemp(prefix="idcard-atspi-")
    session = None
    try:
        session = Session(work)
        for locale in locales:
            try:
                run_under(session, command, locale, work)
            except Failure as failure:
                sys.exit(f"FAIL under {locale}: {failure}")
            print(f"{locale}: fields and buttons named by their captions, a keyboard-only read: ok")
    finally:
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
