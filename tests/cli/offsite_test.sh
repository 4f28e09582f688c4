#!/usr/bin/env bash
# The off-site side of the job from the command line, against the run's S3
# test server and a Samba share on loopback:
#   offsite_test.sh SOURCE_DIR BIN_DIR WORK_DIR     (VELTORA_TEST_S3_ENV names the server)
# - `offsite set secret_key=-` takes the secret from standard input, and no
#   process of the machine shows it while the command waits for it;
# - a bucket with Object Lock, lock days 1: `backup` exits 0, the archive is
#   the object prefix + archive name, byte for byte; the server refuses to
#   delete that version; a backup-table row and a run-log line record it;
#   its manifest lies in the bucket and on the share, without a secret;
# - the endpoint gone (a port nobody listens on): `backup` exits 1 within one
#   time-out, the reason in the run log, a failure row, and the local and
#   share copies just as a run without the off-site side makes them.
set -euo pipefail

source_dir=$1
bin=$2
work=$3
rm -rf "$work"
mkdir -p "$work/app" "$work/accounts" "$work/backups" "$work/smb"

run_log() { cat "$work/app/程序运行日志.txt" 2>/dev/null || true; }
fail() {
  echo "FAIL: $*"
  echo "--- run log:"
  run_log | tail -n 40
  exit 1
}
# shellcheck source=offsite_s3.sh
. "$source_dir/tests/cli/offsite_s3.sh"

[ "$(id -u)" = 0 ] || skip_or_fail "the Samba test server needs root"
smb_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
chmod 0755 "$work/smb"
cleanup() { "$source_dir/scripts/samba-test-server.sh" stop "$work/smb" >/dev/null 2>&1 || true; }
trap cleanup EXIT
trap 'exit 1' TERM INT
"$source_dir/scripts/samba-test-server.sh" start "$work/smb" "$smb_port" veltorae2e 'Sh are:1' ||
  fail "the Samba test server did not start"
export VELTORA_SMB_PORT=$smb_port

cli() { "$bin/veltora-cli" --app-dir "$work/app" "$@"; }
# Runs the command line, expecting exit code $1; its output is in $work/out.
expect() {
  local code=$1 rc=0
  shift
  cli "$@" >"$work/out" 2>&1 </dev/null || rc=$?
  echo "$(date +%T) veltora-cli $* -> $rc"
  [ "$rc" = "$code" ] || { cat "$work/out"; fail "veltora-cli $* exited $rc, not $code"; }
}
rows() { sqlite3 "$work/app/Setlog.dll" "$1"; }
newest_archive() { ls -t "$work/backups" | grep '\.7z$' | head -n 1; }

head -c $((2 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
expect 0 init
printf %s 'Sh are:1' | cli settings set softvernum=0 "accountdir=$work/accounts" \
  "localdir=$work/backups" localuser=backup localpwd=secret rarlevel=最快 remotebak=1 \
  'remotedir=\\127.0.0.1\bak' remoteuser=veltorae2e remotepwd=- --tick 总账.AIS >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "the settings were refused"; }

# A run without the off-site side: what the local and share copies look like.
expect 0 backup
first=$(newest_archive)
[ -n "$first" ] && cmp -s "$work/backups/$first" "$work/smb/share/$first" ||
  fail "the run without the off-site side made no local and share copy"

bucket=e2e-lock-$$
make_lock_bucket "$bucket"
prefix=office-a/
# Switched on only once the secret is in: the checks refuse it without one.
expect 0 offsite set "endpoint=$s3_endpoint" "region=$s3_region" "bucket=$bucket" \
  "prefix=$prefix" "access_key=$s3_access_key" lock_days=1

# The secret through standard input: while the command waits for it, no
# process's command line or environment holds it.
mkfifo "$work/secret.fifo"
cli offsite set secret_key=- <"$work/secret.fifo" >"$work/out" 2>&1 &
setter=$!
exec 8>"$work/secret.fifo"  # the command now runs and waits on the pipe
sleep 0.5
for p in /proc/[0-9]*; do
  if { tr '\0' '\n' <"$p/cmdline"; tr '\0' '\n' <"$p/environ"; } 2>/dev/null |
    grep -qF -- "$s3_secret_key"; then
    fail "process ${p#/proc/} shows the secret: $(tr '\0' ' ' <"$p/cmdline")"
  fi
done
printf %s "$s3_secret_key" >&8
exec 8>&-
wait "$setter" || { cat "$work/out"; fail "offsite set secret_key=- failed"; }
grep -qF -- "$s3_secret_key" "$work/out" && fail "offsite set echoed the secret"
expect 0 offsite show
grep -qF -- "$s3_secret_key" "$work/out" && fail "offsite show shows the secret"
expect 0 offsite show --show-passwords
grep -qF -- "$s3_secret_key" "$work/out" || fail "offsite show --show-passwords lacks the secret"
expect 0 offsite set enabled=1

# With the off-site side on.
sleep 1.1  # archive names carry the second
head -c $((2 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
expect 0 backup
archive=$(newest_archive)
[ "$archive" != "$first" ] || fail "the run made no new archive"
key=$prefix$archive
[ "$(s3_status GET "/$bucket/$(url_path "$key")" -o "$work/downloaded")" = 200 ] ||
  fail "no object $key in the bucket"
cmp "$work/backups/$archive" "$work/downloaded" || fail "the object differs from the archive"
# Its manifest lies beside it under the prefix's catalogue folder, as on the
# share, and neither holds a secret.
manifest_key=${prefix}veltora-catalog/$archive.json
[ "$(s3_status GET "/$bucket/$(url_path "$manifest_key")" -o "$work/manifest")" = 200 ] ||
  fail "no manifest $manifest_key in the bucket"
grep -qF "\"archiveName\": \"$archive\"" "$work/manifest" || fail "the manifest does not name $archive"
[ -f "$work/smb/share/veltora-catalog/$archive.json" ] || fail "no manifest of $archive on the share"
for secret in "$s3_secret_key" 'Sh are:1' secret; do
  if grep -qF -- "$secret" "$work/manifest" "$work/smb/share/veltora-catalog/$archive.json"; then
    fail "a manifest holds a secret"
  fi
done
version=$(versions_of "$bucket" "$key" | head -n 1)
[ -n "$version" ] || fail "no version of $key listed"
[ "$(s3_status DELETE "/$bucket/$(url_path "$key")?versionId=$version")" = 403 ] ||
  fail "the server did not refuse to delete the locked version"
[ -n "$(versions_of "$bucket" "$key")" ] || fail "the locked version is gone"
[ "$(rows "select count(*) from baklog where bz = '异地备份' and localbakfile like '%$key'")" = 1 ] ||
  fail "no backup-table row 异地备份 for $key: $(rows "select localbakfile, bz from baklog")"
run_log | grep -F -- "$archive" | grep -qF 异地 || fail "no run-log line of the off-site copy"

# The endpoint gone: the run fails its off-site step, and only that.
unused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
expect 0 offsite set "endpoint=http://127.0.0.1:$unused"
sleep 1.1
head -c $((2 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
start=$SECONDS
expect 1 backup
# The store's connect time-out is 20 s: one time-out, not one per archive.
[ $((SECONDS - start)) -le 40 ] || fail "the failed off-site step took $((SECONDS - start)) s"
down=$(newest_archive)
[ "$down" != "$archive" ] || fail "the run with the endpoint gone made no local archive"
cmp -s "$work/backups/$down" "$work/smb/share/$down" ||
  fail "the share copy of $down is not as in a run without the off-site side"
[ "$(rows "select count(*) from baklog where bz like '%异地备份失败%'")" -ge 1 ] ||
  fail "no failure row 异地备份失败: $(rows "select localbakfile, bz from baklog")"
run_log | grep -F 异地 | grep -qE "失败|错误" || fail "the run log does not say why the off-site step failed"
echo "PASS"
