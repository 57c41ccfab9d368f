# Sourced by the test scripts that start an installed program; needs xvfb and
# xdotool.

# press_open PROGRAM LOG [silent]: starts PROGRAM under a virtual X display,
# presses 打开设备, and leaves what the program wrote to standard error in LOG.
# Fails when the program is gone after the press. Unless the program is to be
# silent, the press counts as handled once the log says how it ended (the
# failed load, or OpenDevice's after line), however slow the program is (an
# emulated sanitizer build on a busy machine takes a minute to show its window).
press_open() {
    xvfb-run -a -s '-screen 0 1200x800x24' bash -euo pipefail -c '
        "$1" 2>"$2" &
        app=$!
        window=$(timeout 180 xdotool search --sync --onlyvisible --name "^MainWindow$" | head -n 1) ||
            { echo "no window appeared within 180 s" >&2; exit 1; }
        xdotool windowmove --sync "$window" 0 0
        sleep 0.5
        xdotool mousemove --window "$window" 58 21 click 1
        if [ "$3" = silent ]; then
            sleep 0.5
        else
            for _ in $(seq 600); do
                grep -qE "lib\.load false|^OpenDevice ,port= -1 ,message=" "$2" && break
                sleep 0.1
            done
        fi
        kill -0 "$app" || { echo "the program ended after the press" >&2; exit 1; }
        kill "$app"
        wait "$app" || true
    ' press "$1" "$2" "${3:-}"
}
