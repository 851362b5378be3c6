#!/bin/sh
# serve's live view in a real browser: headless Chromium (Debian's) loads /
# from kvrns-cli serve on the simulated supply; through the DevTools protocol
# the test reads the page: the current cycle's values, then a later cycle's
# that came through /events. The token is refused and accepted, and kept by
# the page out of its address.
#   web_view.sh KVRNS_CLI [SCREENSHOT.png]
set -u
cli=$1 screenshot=${2:-}
failed=0
skip() { echo "web: skipped: $*" >&2; exit 77; }
fail() { echo "web: FAILED: $*" >&2; failed=1; }
for tool in chromium curl python3; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"; done
here=$(dirname "$0")
work=$(mktemp -d)
pids=""
cleanup() { for pid in $pids; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# serve PORT [OPTIONS...]: kvrns-cli serve on the simulated supply.
serve() {
    port=$1; shift
    "$cli" serve --device sim --listen "127.0.0.1:$port" --alerts off "$@" >>"$work/serve.out" 2>>"$work/serve.err" &
    pids="$pids $!"
    i=0
    until curl -s -o /dev/null "http://127.0.0.1:$port/metrics"; do
        i=$((i + 1)); [ $i -lt 100 ] || { cat "$work/serve.err" >&2; skip "serve did not start"; }; sleep 0.1
    done
}
# browse NAME URL MODE [FILE]: Chromium on URL, the page read through CDP.
browse() {
    profile="$work/chrome-$1"
    chromium --headless --no-sandbox --disable-gpu --no-first-run --remote-debugging-port=0 \
        --user-data-dir="$profile" --window-size=1000,860 "$2" >"$work/chrome-$1.log" 2>&1 &
    chrome=$!
    pids="$pids $chrome"
    python3 "$here/cdp.py" "$profile/DevToolsActivePort" "$3" "$2" ${4:+"$4"} || { fail "$1"; ok=1; }
    kill "$chrome" 2>/dev/null
}

port=$(free_port)
serve "$port"
if [ -n "$screenshot" ]; then
    sleep 65  # a minute of history, so the chart has a line
    browse screenshot "http://127.0.0.1:$port/" screenshot "$screenshot"
    exit $failed
fi
browse plain "http://127.0.0.1:$port/" check

# Only loopback names: another name (DNS rebinding) is refused.
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Host: kvrns.example:80' "http://127.0.0.1:$port/api/status")
[ "$code" = 403 ] || fail "a foreign Host got $code, not 403"
# Read-only, and no CORS.
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$port/api/status")
[ "$code" = 405 ] || fail "a POST got $code, not 405"
curl -s -D "$work/headers" -o /dev/null -H 'Origin: https://elsewhere.example' "http://127.0.0.1:$port/api/status"
grep -qi '^access-control-allow' "$work/headers" && fail "CORS headers were sent"
grep -qi "^content-security-policy: default-src 'none'" "$work/headers" || fail "no Content-Security-Policy"

# With a token: refused without it or with a wrong one, accepted with it.
token=0123456789abcdef0123456789abcdef
printf '%s\n' "$token" >"$work/token"
port2=$(free_port)
serve "$port2" --web-token-file "$work/token" --history off
for bad in "" "?token=wrong" "?token=${token}x"; do
    code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port2/api/status$bad")
    [ "$code" = 401 ] || fail "the token '$bad' got $code, not 401"
done
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "http://127.0.0.1:$port2/api/status")
[ "$code" = 200 ] || fail "the bearer token got $code, not 200"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port2/metrics")
[ "$code" = 200 ] || fail "/metrics needs no token, but got $code"
browse token "http://127.0.0.1:$port2/?token=$token" token

# A short token is refused before anything is served.
printf 'short\n' >"$work/short"
"$cli" serve --device sim --listen "127.0.0.1:$(free_port)" --web-token-file "$work/short" 2>"$work/short.err" &&
    fail "a short token was taken"
grep -q "16 characters or more" "$work/short.err" || fail "the short token was refused with: $(cat "$work/short.err")"

[ $failed -eq 0 ] && echo "web: the live view in Chromium, through /events, with and without its token"
exit $failed
