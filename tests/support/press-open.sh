# Sourced by the test scripts that start an installed program; needs xvfb and
# xdotool.

# press_open PROGRAM LOG: starts PROGRAM under a virtual X display, presses
# 打开设备, and leaves what the program wrote to standard error in LOG. Fails
# when the program is gone after the press.
press_open() {
    xvfb-run -a -s '-screen 0 1200x800x24' bash -euo pipefail -c '
        "$1" 2>"$2" &
        app=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "^MainWindow$" | head -n 1)
        xdotool windowmove --sync "$window" 0 0
        sleep 0.5
        xdotool mousemove --window "$window" 58 21 click 1
        sleep 0.5
        kill -0 "$app" || { echo "the program ended after the press" >&2; exit 1; }
        kill "$app"
        wait "$app" || true
    ' press "$1" "$2"
}
