#!/bin/sh
# kvrns-cli mqtt against a real broker: mosquitto started here on a free
# loopback port, mosquitto_sub reading everything. The discovery payloads
# (JSON, with the keys and classes Home Assistant wants), the state topic
# over the simulated supply, the last will when the program is killed with
# kill -9, discovery sent again when Home Assistant says "online", "offline"
# while the supply stops answering, a broker that is down at the start said
# once and used once it comes, and the dashboard publishing from mqtt.toml
# (offscreen).
#   broker.sh KVRNS_CLI [KVRNS SETTINGS]
set -u
cli=$1 dashboard=${2:-} settings=${3:-}
failed=0
skip() { echo "mqtt: skipped: $*" >&2; exit 77; }
fail() { echo "mqtt: FAILED: $*" >&2; failed=1; }
for tool in mosquitto mosquitto_sub mosquitto_pub python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
work=$(mktemp -d)
pids=""
cleanup() { for pid in $pids; do kill -9 "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
wait_until() {
    i=0
    while ! sh -c "$1"; do
        i=$((i + 1)); [ $i -lt "${2:-100}" ] || return 1; sleep 0.1
    done
}
# Folders of its own: the dashboard phase never meets another test's dashboard.
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A free loopback port: the kernel picks one, the broker takes it.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_broker() {
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
    mosquitto -c "$work/mosquitto.conf" >>"$work/mosquitto.log" 2>&1 &
    broker=$!
    pids="$pids $broker"
    wait_until "mosquitto_pub -h 127.0.0.1 -p $port -t kvrns-test/ping -m x 2>/dev/null" ||
        { cat "$work/mosquitto.log" >&2; skip "mosquitto did not start on port $port"; }
}
subscribe() {  # subscribe FILE: every message from now on (no stale retained ones), topic and payload
    mosquitto_sub -h 127.0.0.1 -p "$port" -t '#' -v -R >"$1" 2>&1 &
    pids="$pids $!"
    sleep 0.3
}
count() { grep -c "$1" "$2" 2>/dev/null || true; }

# 1. The broker down at the start: said once, the cycles go on; then used.
"$cli" mqtt --broker "127.0.0.1:$port" --device sim --history off --alerts off >"$work/late.out" 2>"$work/late.err" &
late=$!
pids="$pids $late"
sleep 3
start_broker
subscribe "$work/late.txt"
wait_until "grep -q '/state ' '$work/late.txt'" 150 || fail "no state after the broker came up: $(cat "$work/late.err")"
[ "$(count 'cannot reach the MQTT broker' "$work/late.err")" -eq 1 ] ||
    fail "the broker being down was not said once: $(cat "$work/late.err")"
kill "$late"; wait "$late" 2>/dev/null
# Stopped cleanly, it said "offline" itself before it left.
[ "$(mosquitto_sub -h 127.0.0.1 -p "$port" -t 'kvrns/+/availability' -C 1 -W 3 2>/dev/null)" = offline ] ||
    fail "after a clean stop the availability is not offline"

# A broker whose host never answers (TEST-NET-1): stopping never waits for it.
"$cli" mqtt --broker 192.0.2.1:1883 --device sim --history off --alerts off >/dev/null 2>&1 &
silent=$!
pids="$pids $silent"
sleep 2
kill "$silent"
# Gone, or a zombie waiting for this shell to collect it.
wait_until "[ ! -d /proc/$silent ] || grep -q ') Z' /proc/$silent/stat 2>/dev/null" 50 ||
    fail "kvrns-cli mqtt took over 5 s to stop while connecting"

# 2. Discovery and state.
subscribe "$work/all.txt"
"$cli" mqtt --broker "127.0.0.1:$port" --device sim --history off --alerts off \
    --topic-prefix kvrns --discovery-prefix homeassistant >"$work/run.out" 2>"$work/run.err" &
run=$!
pids="$pids $run"
wait_until "[ \$(grep -c '/state ' '$work/all.txt') -ge 3 ]" 100 || fail "fewer than 3 states in 10 s: $(cat "$work/run.err")"
python3 - "$work/all.txt" <<'PY' || failed=1
import json, sys
configs, states, availability = {}, [], []
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic.endswith("/config"):
        configs[topic] = json.loads(payload)
    elif topic.endswith("/state"):
        states.append(json.loads(payload))
    elif topic.endswith("/availability"):
        availability.append(payload)
def fail(what):
    print("mqtt: FAILED: " + what, file=sys.stderr)
    sys.exit(1)
sensors = {t: c for t, c in configs.items() if t.startswith("homeassistant/sensor/")}
problems = {t: c for t, c in configs.items() if t.startswith("homeassistant/binary_sensor/")}
if len(sensors) != 18 or len(problems) != 8:
    fail("%d sensors and %d binary sensors, not 18 and 8" % (len(sensors), len(problems)))
classes = {c["value_template"].split(".")[1].split()[0]: c for c in configs.values()}
want = {"outputPower": ("power", "W", "measurement"), "inputVoltage": ("voltage", "V", "measurement"),
        "current12V1": ("current", "A", "measurement"), "temperature": ("temperature", "°C", "measurement"),
        "powerFactor": ("power_factor", None, "measurement"), "energy": ("energy", "kWh", "total_increasing")}
for key, (device_class, unit, state_class) in want.items():
    c = classes.get(key)
    if c is None or c.get("device_class") != device_class or c.get("unit_of_measurement") != unit \
            or c.get("state_class") != state_class:
        fail("the %s sensor is %r" % (key, c))
for c in problems.values():
    if c.get("device_class") != "problem" or c.get("payload_on") != "ON":
        fail("a warning's sensor is %r" % c)
devices = {json.dumps(c["device"], sort_keys=True) for c in configs.values()}
if len(devices) != 1:
    fail("the sensors name %d devices" % len(devices))
state_topic = next(iter(configs.values()))["state_topic"]
if availability[:1] != ["online"]:
    fail("availability %r" % availability)
for s in states:
    for key in ("outputPower", "inputWatt", "temperature", "overTemperature"):
        if key not in s:
            fail("a state lacks %s: %r" % (key, s))
if len({s["outputPower"] for s in states}) < 2:
    fail("the drifting supply's output power never changed: %r" % [s["outputPower"] for s in states])
PY

# 3. Discovery again when Home Assistant comes online.
subscribe "$work/again.txt"
mosquitto_pub -h 127.0.0.1 -p "$port" -t homeassistant/status -m online
wait_until "[ \$(grep -c '/config ' '$work/again.txt') -ge 26 ]" 50 ||
    fail "Home Assistant's 'online' brought $(count '/config ' "$work/again.txt") discovery messages, not 26"

# 4. The last will: kill -9 leaves "offline" behind, retained.
kill -9 "$run"; wait "$run" 2>/dev/null
retained() { mosquitto_sub -h 127.0.0.1 -p "$port" -t 'kvrns/+/availability' -C 1 -W 3 2>/dev/null; }
wait_until "[ \"\$(mosquitto_sub -h 127.0.0.1 -p $port -t 'kvrns/+/availability' -C 1 -W 3 2>/dev/null)\" = offline ]" 50 ||
    fail "after kill -9 the availability is '$(retained)', not offline"

# 5. The supply going while the program runs: its readings stop after three
# cycles (the script's last answer repeats), though it still enumerates and
# is found again every few seconds. "offline", and it stays so:
# being found again is not "online" until a reading comes.
awk '/^00 83/ { split($0, side, " => "); print; print; print; print side[1] " => timeout"; next } { print }' \
    "$(dirname "$0")/../data/status.script" >"$work/going.script"
subscribe "$work/going.txt"
"$cli" mqtt --broker "127.0.0.1:$port" --device "script:$work/going.script" --history off --alerts off \
    >"$work/going.out" 2>"$work/going.err" &
going=$!
pids="$pids $going"
wait_until "grep -q '/availability offline' '$work/going.txt'" 150 ||
    fail "no 'offline' when the supply stopped answering: $(cat "$work/going.err")"
sleep 7  # two more rounds of finding it again
grep -q '/state ' "$work/going.txt" || fail "no state before the supply went"
said=$(grep '/availability ' "$work/going.txt" | cut -d' ' -f2 | tr '\n' ' ')
[ "$said" = "online offline " ] || fail "availability while the supply went: $said"
kill -0 "$going" 2>/dev/null || fail "kvrns-cli mqtt ended when the supply went"
kill "$going"; wait "$going" 2>/dev/null

# 6. The dashboard, from mqtt.toml, publishes the same while it owns the supply.
if [ -n "$dashboard" ]; then
    mkdir -p "$XDG_CONFIG_HOME/kvrns"
    printf 'broker = "127.0.0.1:%s"\ntopic_prefix = "desk"\n' "$port" >"$XDG_CONFIG_HOME/kvrns/mqtt.toml"
    cp "$settings" "$work/TALVORN.txt" && sed -i 's/^0;/1;/' "$work/TALVORN.txt"
    subscribe "$work/desk.txt"
    QT_QPA_PLATFORM=offscreen "$dashboard" --device sim --settings "$work/TALVORN.txt" --history off \
        >"$work/desk.out" 2>&1 &
    desk=$!
    pids="$pids $desk"
    wait_until "[ \$(grep -c '^desk/.*/state ' '$work/desk.txt') -ge 2 ]" 150 ||
        fail "the dashboard published no states from mqtt.toml: $(cat "$work/desk.out")"
    grep -q '^homeassistant/sensor/.*/outputPower/config ' "$work/desk.txt" || fail "the dashboard sent no discovery"
    # kvrns-cli mqtt beside it would only fight it for the broker.
    "$cli" mqtt --broker "127.0.0.1:$port" --cycles 2 >/dev/null 2>"$work/beside.err" &&
        fail "kvrns-cli mqtt ran beside the publishing dashboard"
    grep -q "the dashboard publishes to MQTT itself" "$work/beside.err" ||
        fail "beside the dashboard kvrns-cli mqtt said: $(cat "$work/beside.err")"
    kill "$desk"; wait "$desk" 2>/dev/null
fi

[ $failed -eq 0 ] && echo "mqtt: discovery, state, re-discovery, the last will, a supply going, a late broker and the dashboard, on mosquitto"
exit $failed
