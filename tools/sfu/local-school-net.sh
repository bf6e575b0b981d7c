#!/usr/bin/env bash
# Runs COMMAND inside a private network namespace that holds the local school's media server.
#
#   tools/sfu/local-school-net.sh [--optional] COMMAND [ARGS...]
#   tools/sfu/local-school-net.sh --check      exit 0 when everything needed is present, else say what is not
#
# The namespace holds only `lo` and one ifb link with 127.0.0.2/32 (IPv6 off): Janus never gathers
# an ICE candidate on a loopback link, so both ICE ends use 127.0.0.2 on the other link, and the
# packets still travel over lo. Nothing in the namespace can reach any other network.
#
# Inside, Janus starts with the repository's configuration (tools/sfu/janus/*.in, filled into a
# temporary folder with a signing secret drawn for this run); once it answers, COMMAND runs with
#   ZUV_SFU_URL=ws://127.0.0.1:8188/       the SFU address clients are given: the media gateway of
#                                          the school server on its default ports
#   ZUV_JANUS_URL=ws://127.0.0.1:8189/     Janus's own API, for the school server only
#   ZUV_SFU_SECRET_FILE=<file>             the token signing secret, for the school server only
#   ZUV_RTC_ICE_ADDRESS=127.0.0.2          the one address ICE may use
#   ZUV_LOCAL_SCHOOL_NET=1                 says "inside the namespace"
# No secret is ever on a command line (where every user of the machine can read it): they are
# drawn, derived and filled in with shell built-ins and pipes, and kept in files of mode 0600.
# Afterwards Janus stops and the script exits with COMMAND's status. Every packet in the namespace
# is captured from before Janus starts until it has stopped: one with an address outside
# 127.0.0.0/8 is printed and fails the run (status 3 when COMMAND itself succeeded).
#
# --optional: when the namespace or Janus cannot be had (janus not installed, no right to make a
#   namespace), say so and run COMMAND without them: class media then fails, the rest works.
#   Without it such a setup failure exits with status 125.
# ZUV_SFU_LOG=<file>: keep Janus's log there (by default it goes with the temporary folder, and
#   its end is printed when Janus does not start).
set -euo pipefail

sfu_dir=$(cd "$(dirname "$0")" && pwd)
readonly sfu_dir
readonly ice_address=127.0.0.2
readonly link_name=zuvsfu0
readonly gateway_port=8188
readonly janus_port=8189
readonly setup_failed=125
readonly packets_left=3

say() { echo "local-school-net: $*" >&2; }

# The folder holding Janus's plugins/ and transports/ (its place depends on the architecture).
janus_module_dir() {
  local plugin
  for plugin in /usr/lib/*/janus/plugins/libjanus_videoroom.so /usr/lib/janus/plugins/libjanus_videoroom.so; do
    [ -e "$plugin" ] && { dirname "$(dirname "$plugin")"; return 0; }
  done
  return 1
}

# root makes a bare network namespace; anyone else a user namespace owning one.
if [ "$(id -u)" -eq 0 ]; then
  readonly enter_namespace=(unshare --net)
else
  readonly enter_namespace=(unshare --map-root-user --net)
fi

# Prints what is missing to run the local school's network; prints nothing when all is there.
missing_prerequisite() {
  local tool
  for tool in ip tcpdump unshare sha256sum od; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; return; }
  done
  command -v janus >/dev/null || { echo "janus is not installed (scripts/setup-deps installs it)"; return; }
  janus_module_dir >/dev/null || { echo "the Janus VideoRoom plugin is missing"; return; }
  "${enter_namespace[@]}" true 2>/dev/null || echo "this user may not make a network namespace"
}

# Hex SHA-256 of "<secret>\n<label>": a key derived from the run's secret. The school server,
# holding the secret file, derives the same ones. printf is a built-in: the secret only passes
# through the pipe.
derived_key() {
  local digest
  digest=$(printf '%s\n%s' "$1" "$2" | sha256sum)
  echo "${digest%% *}"
}

fill_template() { # TEMPLATE OUTPUT NAME=VALUE...
  local output=$2 pair content
  content=$(<"$1")
  shift 2
  # Built-in substitution: the values never become a program's arguments.
  for pair in "$@"; do content=${content//"@${pair%%=*}@"/"${pair#*=}"}; done
  (umask 077 && printf '%s\n' "$content" >"$output")
}

port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

random_hex() {
  od -An -N32 -tx1 /dev/urandom | tr -d ' \n'
}

# --- inside the namespace -------------------------------------------------------------------------

work_dir=""
janus_pid=""
capture_pid=""
link_packets_before="" # set when the link's counters stand in for the capture

make_links() {
  ip link set lo up
  # ifb (dummy is missing from some kernels): the link only has to hold the address.
  ip link add "$link_name" type ifb 2>/dev/null || ip link add "$link_name" type dummy
  local conf
  for conf in all default lo "$link_name"; do
    sysctl -qw "net.ipv6.conf.$conf.disable_ipv6=1" 2>/dev/null || true
  done
  ip addr add "$ice_address/32" dev "$link_name"
  ip link set "$link_name" up
}

start_capture() {
  # Only packets with an address outside 127.0.0.0/8 (and anything that is not IPv4) are kept.
  tcpdump -i any -n -U --immediate-mode -Z root -w "$work_dir/outside.pcap" \
    'not (ip and src net 127.0.0.0/8 and dst net 127.0.0.0/8)' 2>"$work_dir/capture.log" &
  capture_pid=$!
  local _
  for _ in $(seq 100); do
    grep -q 'listening on' "$work_dir/capture.log" 2>/dev/null && return 0
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.05
  done
  stop_process "$capture_pid"
  capture_pid=""
  # In a user namespace tcpdump cannot drop to its own user. Every packet addressed outside
  # 127.0.0.0/8 can only go through the one other link, so its counters tell as well.
  say "tcpdump cannot capture here ($(tail -n 1 "$work_dir/capture.log")); counting the packets on $link_name instead."
  link_packets_before=$(link_packets)
}

# Packets the link has sent or dropped so far (ifb counts what it is handed as received).
link_packets() {
  ip -s -o link show dev "$link_name" | tr "\\\\" '|' | awk -F'|' '{ split($4, rx, " "); split($6, tx, " "); print rx[2] + tx[2] }'
}

# Number of packets with an address outside 127.0.0.0/8; prints what it knows of them to standard error.
packets_outside() {
  if [ -n "$link_packets_before" ]; then
    local count=$(($(link_packets) - link_packets_before))
    [ "$count" -eq 0 ] || say "$count packet(s) went through $link_name."
    echo "$count"
    return
  fi
  local lines
  lines=$(tcpdump -r "$work_dir/outside.pcap" -n -tttt 2>/dev/null || true)
  if [ -n "$lines" ]; then
    head -n 20 <<<"$lines" >&2
    wc -l <<<"$lines"
  else
    echo 0
  fi
}

start_janus() {
  local conf=$work_dir/janus modules secret
  modules=$(janus_module_dir)
  mkdir -p "$conf/plugins" "$conf/transports" "$conf/events" "$conf/loggers"
  # Only the modules we use are in Janus's module folders, whatever else the package brings.
  ln -s "$modules/plugins/libjanus_videoroom.so" "$conf/plugins/"
  # Only the WebSocket API, on a port only the school server is told of.
  ln -s "$modules/transports/libjanus_websockets.so" "$conf/transports/"

  secret=$(random_hex)
  (umask 077 && printf '%s\n' "$secret" >"$work_dir/sfu-secret")
  local values=(
    "CONFIG_DIR=$conf"
    "TOKEN_AUTH_SECRET=$secret"
    "ADMIN_SECRET=$(random_hex)"
    "ROOM_ADMIN_KEY=$(derived_key "$secret" "janus.plugin.videoroom admin_key")"
    "ICE_ADDRESS=$ice_address"
    "JANUS_PORT=$janus_port"
  )
  local template
  for template in "$sfu_dir"/janus/*.jcfg.in; do
    fill_template "$template" "$conf/$(basename "$template" .in)" "${values[@]}"
  done
  chmod -R go-rwx "$conf"

  local log=${ZUV_SFU_LOG:-$work_dir/janus.log}
  janus -F "$conf" -C "$conf/janus.jcfg" >"$log" 2>&1 &
  janus_pid=$!
  local _
  for _ in $(seq 200); do
    port_answers "$janus_port" && return 0
    kill -0 "$janus_pid" 2>/dev/null || break
    sleep 0.05
  done
  say "Janus did not start; the end of its log:"
  tail -n 15 "$log" >&2
  return 1
}

stop_process() { # PID: TERM, then KILL after five seconds
  local pid=$1 _
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_process "$janus_pid"
  stop_process "$capture_pid"
  [ -n "$work_dir" ] && rm -rf "$work_dir"
}

run_inside() { # OPTIONAL COMMAND...
  local optional=$1
  shift
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/zuv-school-net.XXXXXX")
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Only ever change a fresh namespace (nothing but lo), never the machine's own network.
  if [ "$(ip -o link show | wc -l)" -ne 1 ]; then
    say "not in a fresh network namespace; refusing to change this network's links."
    exit "$setup_failed"
  fi
  make_links || { say "cannot set up the namespace's links."; exit "$setup_failed"; }
  start_capture || exit "$setup_failed"
  export ZUV_LOCAL_SCHOOL_NET=1 ZUV_RTC_ICE_ADDRESS=$ice_address
  if start_janus; then
    export ZUV_SFU_URL="ws://127.0.0.1:$gateway_port/" ZUV_JANUS_URL="ws://127.0.0.1:$janus_port/"
    export ZUV_SFU_SECRET_FILE=$work_dir/sfu-secret
  elif [ "$optional" -eq 1 ]; then
    say "running without the SFU (class media will fail)."
  else
    exit "$setup_failed"
  fi

  local status=0
  "$@" || status=$?

  stop_process "$janus_pid"
  janus_pid=""
  stop_process "$capture_pid"
  capture_pid=""
  local outside
  outside=$(packets_outside)
  if [ "$outside" -gt 0 ]; then
    say "$outside packet(s) with an address outside 127.0.0.0/8 (above); the run fails."
    [ "$status" -eq 0 ] && status=$packets_left
  fi
  exit "$status"
}

# --- outside: check, then enter a fresh namespace ---------------------------------------------------

optional=0
case "${1:-}" in
  --check)
    problem=$(missing_prerequisite)
    [ -z "$problem" ] || { say "$problem"; exit 1; }
    exit 0
    ;;
  --inside-namespace)
    shift
    run_inside "$@"
    ;;
  --optional)
    optional=1
    shift
    ;;
esac

[ $# -gt 0 ] || { say "usage: $0 [--optional] COMMAND [ARGS...]  or  $0 --check"; exit 2; }
problem=$(missing_prerequisite)
if [ -n "$problem" ]; then
  if [ "$optional" -eq 1 ]; then
    say "the SFU is not available: $problem; running without it (class media will fail)."
    exec "$@"
  fi
  say "cannot make the local school's network: $problem."
  exit "$setup_failed"
fi
# The namespace lives as long as its last process: nothing is left to remove afterwards.
exec "${enter_namespace[@]}" "$0" --inside-namespace "$optional" "$@"
