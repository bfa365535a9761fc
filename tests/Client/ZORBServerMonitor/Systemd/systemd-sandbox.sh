#!/usr/bin/env bash
# Runs a command next to a real systemd of its own: Debian's systemd starts as
# PID 1 of new PID, mount, cgroup, IPC, UTS and network namespaces, in a chroot
# on an overlay of / whose writes go to a tmpfs, with the test unit
# "HelpdeskDBService.service" and a minimal target. The command sees
#   ZORB_SYSTEMD_BUS   the D-Bus address of that systemd's system bus
#   ZORB_SYSTEMD_ROOT  that systemd's root folder as seen from here
#   ZORB_SYSTEMD_CGROUP "unified" or "legacy": the hierarchy it runs on
# Whatever happens, the namespace's PID 1 is ended and every trace removed.
#
#   systemd-sandbox.sh [--unified] [--inside] [--] COMMAND [ARGUMENT...]
#
# --unified asks systemd for the unified cgroup hierarchy (cgroup v2) even on a
# machine that boots the legacy one. --inside runs the command in the sandbox
# (its namespaces and root) as a program of that machine: it installs and
# starts units there with the machine's own paths and tools, and finds
# /etc/zorb-systemd-sandbox, which nothing outside has. Exit code 77 means
# the machine cannot run it (the reason is printed); otherwise the command's
# exit code.
set -euo pipefail

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

unified=0
inside=0
while [ $# -gt 0 ]; do
  case $1 in
    --unified) unified=1; shift ;;
    --inside) inside=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--unified] [--inside] [--] COMMAND [ARGUMENT...]" >&2; exit 2; }

systemd_bin=/lib/systemd/systemd
[ "$(id -u)" -eq 0 ] || skip "starting systemd in namespaces needs root (running as uid $(id -u))"
for tool in unshare setpriv chroot busctl nsenter; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$systemd_bin" ] || { echo "missing $systemd_bin (scripts/install-deps.sh)" >&2; exit 1; }
if ! probe=$(unshare --pid --mount --cgroup --ipc --uts --net --fork true 2>&1); then
  skip "this machine does not allow new namespaces: $probe"
fi

work=$(mktemp -d /tmp/zorb-systemd.XXXXXX)
log=$work.log
launcher=""
pid1=""
# The namespace's cgroups: a fresh one in every hierarchy of this machine, so
# that the cgroup namespace is rooted there and this systemd cannot see or
# touch the machine's other processes, nor another sandbox's systemd.
cgroups=()

teardown() {
  local status=$?
  trap - EXIT INT TERM
  # Ending PID 1 of a PID namespace ends every process in it; its mounts go with
  # the mount namespace.
  if [ -n "$pid1" ]; then
    kill -KILL "$pid1" 2>/dev/null || true
  fi
  if [ -n "$launcher" ]; then
    kill -KILL "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
  fi
  # What systemd left of its cgroups is empty once its processes are gone.
  local cgroup
  for cgroup in "${cgroups[@]}"; do
    [ -d "$cgroup" ] || continue
    for _ in 1 2 3 4 5; do
      find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [ -d "$cgroup" ] || break
      sleep 0.1
    done
  done
  rmdir "$work" 2>/dev/null || true
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -s "$log" ]; then
    echo "--- systemd's console (last 40 lines) ---" >&2
    tail -n 40 "$log" >&2
  fi
  rm -f "$log"
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs inside the new namespaces as their PID 1 and becomes systemd.
inner=$(cat <<'INNER'
set -e
work=$1 unified=$2 systemd_bin=$3
mount -t tmpfs -o mode=0755 zorb-systemd "$work"
mkdir "$work/upper" "$work/work" "$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root"
root=$work/root
# Tells a command run with --inside that it is in the sandbox.
echo "zorb systemd sandbox" >"$root/etc/zorb-systemd-sandbox"
cat >"$root/etc/systemd/system/zorb-test.target" <<'UNIT'
[Unit]
Description=ZORB service tests
Wants=dbus.socket dbus.service
# Ordering loads the client unit without starting it, so that its requirement
# of the test unit is known.
After=HelpdeskDBClient.service
UNIT
cat >"$root/etc/systemd/system/HelpdeskDBService.service" <<'UNIT'
[Unit]
Description=Helpdesk Database Application Server (test)

[Service]
ExecStart=/bin/sleep infinity
User=nobody

[Install]
WantedBy=multi-user.target
UNIT
# A unit that requires the test unit, so that it has a dependent.
cat >"$root/etc/systemd/system/HelpdeskDBClient.service" <<'UNIT'
[Unit]
Description=Helpdesk client of the test unit
Requires=HelpdeskDBService.service

[Service]
ExecStart=/bin/sleep infinity
UNIT
# A unit whose program is missing: its start fails.
cat >"$root/etc/systemd/system/HelpdeskDBBroken.service" <<'UNIT'
[Unit]
Description=Helpdesk service whose program is missing

[Service]
Type=exec
ExecStart=/nonexistent/zorbdb
UNIT
export container=zorb-test
if [ "$unified" = 1 ]; then
  export SYSTEMD_PROC_CMDLINE=systemd.unified_cgroup_hierarchy=1
fi
exec chroot "$root" "$systemd_bin" --unit=zorb-test.target --log-target=console --log-color=no
INNER
)

name=$(basename "$work")
while read -r mountpoint fstype; do
  case $fstype in cgroup | cgroup2) ;; *) continue ;; esac
  cgroup=$mountpoint/$name
  mkdir "$cgroup" || { echo "cannot make the cgroup $cgroup" >&2; exit 1; }
  cgroups+=("$cgroup")
  # A v1 cpuset takes no process before it has CPUs and memory nodes.
  if [ -f "$cgroup/cpuset.cpus" ]; then
    cat "$mountpoint/cpuset.cpus" >"$cgroup/cpuset.cpus"
    cat "$mountpoint/cpuset.mems" >"$cgroup/cpuset.mems"
  fi
done < <(awk '{ for (i = 7; i <= NF; i++) if ($i == "-") { print $5, $(i + 1); break } }' /proc/self/mountinfo)

# The launcher joins those cgroups and then becomes unshare. setpriv ties it to
# this script: if the script is killed, so is the launcher, and --kill-child
# then ends the namespace's PID 1.
launch() {
  local cgroup
  for cgroup in "${cgroups[@]}"; do
    echo "$BASHPID" >"$cgroup/cgroup.procs"
  done
  exec setpriv --pdeathsig KILL \
    unshare --pid --mount --cgroup --ipc --uts --net --fork --kill-child --propagation private \
    /bin/bash -c "$inner" zorb-systemd "$work" "$unified" "$systemd_bin"
}
launch >"$log" 2>&1 &
launcher=$!

# Waits (up to 60 s, polling) until aCondition holds.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$launcher" 2>/dev/null; then
      echo "systemd ended before $what" >&2
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "timed out waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

has_pid1() {
  pid1=$(tr -d ' \n' <"/proc/$launcher/task/$launcher/children" 2>/dev/null || true)
  [ -n "$pid1" ] && [ "$(cat "/proc/$pid1/comm" 2>/dev/null)" = systemd ]
}
wait_for "systemd to start" has_pid1

bus="unix:path=/proc/$pid1/root/run/dbus/system_bus_socket"
system_state() {
  busctl --address="$bus" get-property org.freedesktop.systemd1 /org/freedesktop/systemd1 \
    org.freedesktop.systemd1.Manager SystemState 2>/dev/null
}
booted() {
  case $(system_state) in
    *running* | *degraded*) return 0 ;;
    *) return 1 ;;
  esac
}
wait_for "systemd to finish booting on its system bus" booted

if [ "$(stat -f -c %T "/proc/$pid1/root/sys/fs/cgroup")" = cgroup2fs ]; then
  hierarchy=unified
else
  hierarchy=legacy
fi
echo "systemd $pid1 is up ($hierarchy cgroup hierarchy, $(system_state)), bus $bus" >&2

set +e
if [ "$inside" = 1 ]; then
  ZORB_SYSTEMD_CGROUP=$hierarchy nsenter --target "$pid1" --all --root --wd -- "$@"
else
  ZORB_SYSTEMD_BUS=$bus ZORB_SYSTEMD_ROOT=/proc/$pid1/root ZORB_SYSTEMD_CGROUP=$hierarchy "$@"
fi
status=$?
set -e
exit $status
