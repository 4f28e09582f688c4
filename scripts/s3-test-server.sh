#!/bin/sh
# A throw-away S3 server for the tests: a single-node Ceph cluster (one
# monitor, one OSD keeping its objects in memory) with its RADOS Gateway on
# 127.0.0.1:PORT, its configuration, keyrings, data, logs and admin sockets
# all under DIR.
#
#   s3-test-server.sh start DIR PORT   (PORT 0: a free one, named in s3.env)
#   s3-test-server.sh stop DIR
#   s3-test-server.sh signal DIR STOP|CONT|KILL
#
# start brings the cluster up (the monitor on a free loopback port of its
# own), creates an S3 user and writes DIR/s3.env with the lines endpoint=,
# region=, access_key= and secret_key=, then waits until the gateway answers;
# a server already running from DIR is left as it is. stop ends the gateway,
# then the OSD, then the monitor (a gateway whose OSD is gone hangs on its
# way out) and keeps DIR. signal sends the signal to the gateway alone (the
# tests freeze it to make a stalled endpoint; after KILL it waits until the
# gateway is gone, and start brings it back on the same port and keys).
# VELTORA_S3_TEST_MEMORY_MIB sizes the OSD's memory store (default 4096: the
# 1 GiB upload of bench/ fits twice). All are quiet unless something fails.
# Needs root and Debian's ceph-mon, ceph-osd, radosgw and ceph-common.
set -eu

usage() {
  echo "usage: $0 start DIR PORT | stop DIR | signal DIR STOP|CONT|KILL" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1
dir=$2

# Whether the daemon NAME (mon, osd, rgw) started from DIR runs. Each runs in
# the foreground in its own session, and the script records its pid: the
# daemons' own pid files appear late. A killed daemon that nobody has reaped
# yet is a zombie: it answers kill -0 but has no command line any more.
running() {
  [ -f "$dir/run/$1.pid" ] &&
    [ -n "$({ tr -d '\0' <"/proc/$(cat "$dir/run/$1.pid")/cmdline"; } 2>/dev/null)" ]
}

# Ends the daemon NAME: TERM, then KILL after 5 s.
stop_daemon() {
  if running "$1"; then
    pid=$(cat "$dir/run/$1.pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while [ $i -lt 50 ] && running "$1"; do
      sleep 0.1
      i=$((i + 1))
    done
    ! running "$1" || kill -9 "$pid" 2>/dev/null || true
    i=0
    while [ $i -lt 50 ] && running "$1"; do
      sleep 0.1
      i=$((i + 1))
    done
  fi
  rm -f "$dir/run/$1.pid"
}

port_answers() {
  if command -v nc >/dev/null 2>&1; then
    nc -z 127.0.0.1 "$1" >/dev/null 2>&1
  else
    bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" >/dev/null 2>&1
  fi
}

case $action in
signal)
  [ $# -eq 3 ] || usage
  case $3 in STOP | CONT | KILL) ;; *) usage ;; esac
  dir=$(cd "$dir" && pwd)
  running rgw || exit 1
  kill -s "$3" "$(cat "$dir/run/rgw.pid")"
  if [ "$3" = KILL ]; then
    i=0
    while running rgw; do
      [ $i -lt 100 ] || exit 1
      sleep 0.1
      i=$((i + 1))
    done
    rm -f "$dir/run/rgw.pid"
  fi
  exit 0
  ;;
stop)
  [ -d "$dir" ] || exit 0
  dir=$(cd "$dir" && pwd)
  # A frozen gateway ignores TERM until it runs again.
  ! running rgw || kill -s CONT "$(cat "$dir/run/rgw.pid")" 2>/dev/null || true
  stop_daemon rgw
  stop_daemon osd
  stop_daemon mon
  exit 0
  ;;
start)
  [ $# -eq 3 ] || usage
  port=$3
  ;;
*)
  usage
  ;;
esac

for tool in ceph-mon ceph-osd radosgw radosgw-admin ceph ceph-authtool monmaptool; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/bin/$tool" ]; then
    echo "ceph not installed ($tool; packages ceph-mon ceph-osd radosgw ceph-common)" >&2
    exit 3
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "the S3 test server needs root" >&2
  exit 3
fi

# A port the kernel finds free, just released.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if running rgw && running osd && running mon && [ -s "$dir/s3.env" ]; then exit 0; fi

conf=$dir/ceph.conf
ceph_() { ceph -c "$conf" --connect-timeout 10 "$@"; }

# Waits up to $1 tenths of a second for the command $2... to succeed, giving
# up early when the daemon $daemon has ended.
wait_for() {
  limit=$1
  shift
  i=0
  until "$@" >/dev/null 2>&1; do
    if ! running "$daemon" || [ $i -ge "$limit" ]; then return 1; fi
    sleep 0.1
    i=$((i + 1))
  done
}

failed() {
  echo "the S3 test server did not start: $1; see $dir/log" >&2
  "$0" stop "$dir"
  exit 1
}

# A random string of N characters from the set SET.
random() { LC_ALL=C tr -dc "$2" </dev/urandom | head -c "$1"; }

# A gateway killed by a test comes back on the cluster that still runs, with
# the same user and keys.
if ! { running mon && running osd && [ -s "$dir/s3.env" ]; }; then
  "$0" stop "$dir"
  rm -rf "$dir/mon" "$dir/osd" "$dir/run" "$dir/log" "$dir"/*.keyring "$dir/monmap" "$dir/s3.env"
  mkdir -p "$dir/mon" "$dir/osd" "$dir/run" "$dir/log"
  chmod 0700 "$dir"

  mon_port=$(free_port)
  [ "$port" != 0 ] || port=$(free_port)
  fsid=$(cat /proc/sys/kernel/random/uuid)
  memory=$((${VELTORA_S3_TEST_MEMORY_MIB:-4096} << 20))
  cat >"$conf" <<EOF
[global]
  fsid = $fsid
  mon_host = [v2:127.0.0.1:$mon_port]
  public_network = 127.0.0.0/8
  auth_cluster_required = cephx
  auth_service_required = cephx
  auth_client_required = cephx
  keyring = $dir/\$name.keyring
  run_dir = $dir/run
  admin_socket = $dir/run/\$name.asok
  log_file = $dir/log/\$name.log
  mon_cluster_log_file = $dir/log/cluster.log
  crash_dir = $dir/log
  osd_pool_default_size = 1
  osd_pool_default_min_size = 1
  osd_pool_default_pg_num = 8
  osd_pool_default_pgp_num = 8
  osd_pool_default_pg_autoscale_mode = off
  osd_crush_chooseleaf_type = 0
  mon_allow_pool_size_one = true
  mon_warn_on_pool_no_redundancy = false
  # A full build disk must not end the monitor halfway through a test run.
  mon_data_avail_crit = 0
  # With the default 1 s a start takes some 12 s instead of 2 s.
  paxos_propose_interval = 0.1
[mon]
  mon_data = $dir/mon
  keyring = $dir/mon/keyring
[osd]
  osd_data = $dir/osd
  osd_objectstore = memstore
  memstore_device_bytes = $memory
  osd_max_object_size = 2147483648
[client.rgw]
  rgw_frontends = beast endpoint=127.0.0.1:$port
  rgw_dns_name = 127.0.0.1
EOF

  ceph-authtool --create-keyring "$dir/mon..keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  ceph-authtool --create-keyring "$dir/client.admin.keyring" --gen-key -n client.admin \
    --cap mon 'allow *' --cap osd 'allow *' --cap mgr 'allow *' >/dev/null
  ceph-authtool "$dir/mon..keyring" --import-keyring "$dir/client.admin.keyring" >/dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$mon_port]" --fsid "$fsid" "$dir/monmap" >/dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" --keyring "$dir/mon..keyring" \
    >>"$dir/log/console.log" 2>&1 || failed "ceph-mon --mkfs"

  setsid ceph-mon -c "$conf" -i a -f </dev/null >>"$dir/log/console.log" 2>&1 &
  echo $! >"$dir/run/mon.pid"
  daemon=mon
  wait_for 300 ceph_ mon stat || failed "the monitor does not answer"

  # The OSD's key is registered and written where it looks before its mkfs:
  # the mkfs reads it.
  osd_uuid=$(cat /proc/sys/kernel/random/uuid)
  ceph-authtool --create-keyring "$dir/osd.0.keyring" --gen-key -n osd.0 >/dev/null
  ceph_ auth add osd.0 osd 'allow *' mon 'allow profile osd' -i "$dir/osd.0.keyring" \
    >>"$dir/log/console.log" 2>&1 || failed "ceph auth add osd.0"
  [ "$(ceph_ osd create "$osd_uuid" 2>>"$dir/log/console.log")" = 0 ] || failed "ceph osd create"
  ceph-osd -c "$conf" -i 0 --mkfs --osd-uuid "$osd_uuid" >>"$dir/log/console.log" 2>&1 ||
    failed "ceph-osd --mkfs"
  setsid ceph-osd -c "$conf" -i 0 -f </dev/null >>"$dir/log/console.log" 2>&1 &
  echo $! >"$dir/run/osd.pid"
  daemon=osd
  osd_up() { ceph_ osd dump | grep -q '^osd\.0 up'; }
  wait_for 300 osd_up || failed "the OSD does not come up"

  ceph-authtool --create-keyring "$dir/client.rgw.keyring" --gen-key -n client.rgw \
    --cap mon 'allow rw' --cap osd 'allow rwx' >/dev/null
  ceph_ auth import -i "$dir/client.rgw.keyring" >>"$dir/log/console.log" 2>&1 ||
    failed "ceph auth import client.rgw"
fi

# The gateway's port stays what the cluster was made with.
port=$(sed -n 's/^  rgw_frontends = beast endpoint=127\.0\.0\.1:\([0-9]*\)$/\1/p' "$conf")
setsid radosgw -c "$conf" -n client.rgw -f </dev/null >>"$dir/log/console.log" 2>&1 &
echo $! >"$dir/run/rgw.pid"
daemon=rgw
wait_for 300 port_answers "$port" || failed "the gateway does not answer on port $port"

if [ ! -s "$dir/s3.env" ]; then
  access_key=$(random 20 'A-Z0-9')
  secret_key=$(random 40 'A-Za-z0-9')
  # The keys go on this command line: they are made for this throw-away
  # server alone, and radosgw-admin takes them nowhere else.
  radosgw-admin -c "$conf" -n client.rgw user create --uid=veltora-test \
    --display-name="Veltora tests" --access-key="$access_key" --secret-key="$secret_key" \
    >>"$dir/log/console.log" 2>&1 || failed "radosgw-admin user create"
  umask 077
  cat >"$dir/s3.env.new" <<EOF
endpoint=http://127.0.0.1:$port
region=us-east-1
access_key=$access_key
secret_key=$secret_key
EOF
  # Readers in other processes see the whole file or none.
  mv "$dir/s3.env.new" "$dir/s3.env"
fi
exit 0
