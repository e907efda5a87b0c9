# Sourced by the scripts that run the launcher on an X server of their own.
#
# start_xvfb FOLDER: starts Xvfb (1280 x 1024, 24 bits) on a display number it picks itself,
# waits until it accepts clients, exports DISPLAY and sets xvfb_pid; its log goes to
# FOLDER/xvfb.log. Returns 1 when the server does not come up.
start_xvfb() {
    local number_file="$1/xvfb.display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$number_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$number_file" ]; then
        echo "Xvfb did not start (see $1/xvfb.log)" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$number_file")"
}
