#!/usr/bin/env bash
# A restore on a new machine from the share or the bucket alone, the program
# as a process against the run's S3 test server and a Samba share on
# loopback, each application folder under a host name of its own
# (`unshare --uts`):
#   recover_test.sh SOURCE_DIR BIN_DIR WORK_DIR     (VELTORA_TEST_S3_ENV names the server)
# - machine A backs a ledger up three times to its local folder, the share
#   and the bucket (under the default prefix, its host name);
# - a fresh application folder B under another host name, with only the
#   share and the archive password, lists A's backups with their stamps and
#   restores the newest byte for byte; without the configured password the
#   one given on standard input opens it, and a wrong one changes nothing;
# - a share copy altered after the backup is refused by its manifest's
#   digest; a manifest rewritten to describe a planted archive is refused;
# - with only the bucket (the share off), the same list and restore; with
#   both, the altered share copy gives way to the bucket's with its reason;
# - a folder with nothing but `init` given the share on the command line.
set -euo pipefail

source_dir=$1
bin=$2
work=$3
rm -rf "$work"
mkdir -p "$work/a" "$work/b" "$work/c" "$work/accounts" "$work/backups" "$work/b-accounts" \
  "$work/b-backups" "$work/smb" "$work/to"

fail() {
  echo "FAIL: $*"
  exit 1
}
# shellcheck source=offsite_s3.sh
. "$source_dir/tests/cli/offsite_s3.sh"

[ "$(id -u)" = 0 ] || skip_or_fail "the Samba test server and unshare --uts need root"
unshare --uts true 2>/dev/null || skip_or_fail "unshare --uts is not allowed here"
smb_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
chmod 0755 "$work/smb"
cleanup() { "$source_dir/scripts/samba-test-server.sh" stop "$work/smb" >/dev/null 2>&1 || true; }
trap cleanup EXIT
trap 'exit 1' TERM INT
"$source_dir/scripts/samba-test-server.sh" start "$work/smb" "$smb_port" veltorae2e 'Sh are:1' ||
  fail "the Samba test server did not start"
export VELTORA_SMB_PORT=$smb_port
share=$work/smb/share
password='arch|ive&pw'

# cli HOST APP ARGS...: the command line under that host name.
cli() {
  local host=$1 app=$2
  shift 2
  unshare --uts sh -c 'hostname "$0" && exec "$@"' "$host" \
    "$bin/veltora-cli" --app-dir "$work/$app" "$@"
}
# expect CODE HOST APP ARGS...: standard input from $work/in; output in $work/out.
expect() {
  local code=$1 rc=0
  shift
  cli "$@" >"$work/out" 2>&1 <"$work/in" || rc=$?
  echo "$(date +%T) [$1] veltora-cli ${*:3} -> $rc"
  [ "$rc" = "$code" ] || { cat "$work/out"; fail "veltora-cli ${*:3} exited $rc, not $code"; }
}
says() { grep -qF -- "$1" "$work/out" || { cat "$work/out"; fail "no line with: $1"; }; }
input() { printf '%s\n' "$@" >"$work/in"; }
newest_archive() { ls -t "$work/backups" | grep '\.7z$' | head -n 1; }
stamp_of() { echo "$1" | grep -oE '[0-9]{14}'; }

bucket=e2e-recover-$$
make_lock_bucket "$bucket"
offsite_set() { # HOST APP: the bucket, the default prefix (the host name), lock 1 day
  input "$s3_secret_key"
  expect 0 "$1" "$2" offsite set "endpoint=$s3_endpoint" "region=$s3_region" "bucket=$bucket" \
    "access_key=$s3_access_key" secret_key=- lock_days=1
  input
  expect 0 "$1" "$2" offsite set enabled=1
}

# Machine A: three backups on every side.
input
expect 0 pc-a a init
head -c $((1 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
input 'Sh are:1' "$password"
expect 0 pc-a a settings set softvernum=0 "accountdir=$work/accounts" "localdir=$work/backups" \
  localuser=backup localpwd=secret rarlevel=最快 rarpwd=- remotebak=1 'remotedir=\\127.0.0.1\bak' remoteuser=veltorae2e \
  remotepwd=- --tick 总账.AIS
offsite_set pc-a a
stamps=()
for run in 1 2 3; do
  head -c $((1 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
  cp "$work/accounts/总账.AIS" "$work/ledger-$run"
  input
  expect 0 pc-a a backup
  stamps+=("$(stamp_of "$(newest_archive)")")
  sleep 1.1  # archive names carry the second
done
newest=$(newest_archive)
[ -f "$share/veltora-catalog/$newest.json" ] || fail "no manifest of $newest on the share"

# Machine B: an application folder of its own, only the share and the password.
input
expect 0 pc-b b init
head -c 1000 /dev/urandom >"$work/b-accounts/自己的.AIS"
input 'Sh are:1' "$password"
expect 0 pc-b b settings set softvernum=0 "accountdir=$work/b-accounts" \
  "localdir=$work/b-backups" localuser=backup localpwd=secret rarlevel=最快 rarpwd=- remotebak=1 'remotedir=\\127.0.0.1\bak' \
  remoteuser=veltorae2e remotepwd=- --tick 自己的.AIS
input
expect 0 pc-b b restore --list
for s in "${stamps[@]}"; do
  grep -F "总账.AIS | $s | 远程 |" "$work/out" | grep -qF "来自电脑 pc-a" ||
    { cat "$work/out"; fail "B does not list A's backup $s from the share"; }
done
input "$password"
expect 0 pc-b b restore 总账 --to "$work/to" --password-stdin
cmp "$work/to/总账.AIS" "$work/ledger-3" || fail "the restored ledger differs from A's"

# Without the configured password: the given one opens it; a wrong one
# finds nothing and changes nothing.
sqlite3 "$work/b/Setlog.dll" "update bakset set rarpwd = ''"
mkdir "$work/to2"
input 'wrong password'
expect 1 pc-b b restore 总账 --to "$work/to2" --password-stdin
[ -z "$(ls -A "$work/to2")" ] || fail "a wrong password left something in DIR"
input "$password"
expect 0 pc-b b restore 总账 --to "$work/to2" --stamp "${stamps[1]}" --password-stdin
cmp "$work/to2/总账.AIS" "$work/ledger-2" || fail "the ledger restored with the given password differs"

# A share copy altered after the backup: refused by its manifest's digest.
printf 'X' | dd of="$share/$newest" bs=1 seek=100 conv=notrunc status=none
mkdir "$work/to3"
input "$password"
expect 1 pc-b b restore 总账 --to "$work/to3" --password-stdin
says "压缩文件与备份清单记录的校验值不符"
[ -z "$(ls -A "$work/to3")" ] || fail "an altered copy left something in DIR"

# A manifest rewritten to describe a planted archive: refused, not listed.
input "$password"
expect 0 pc-b b settings set rarpwd=-
middle=$(ls "$share" | grep "${stamps[1]}")
cp "$work/ledger-1" "$share/$middle"
digest=$(sha256sum "$share/$middle" | cut -d' ' -f1)
sed -i -E "s/(\"archiveSha256\": \")[0-9a-f]{64}/\1$digest/" "$share/veltora-catalog/$middle.json"
input "$password"
expect 0 pc-b b restore --list --machine pc-a
says "不使用备份清单"
grep -qF "| ${stamps[1]} |" "$work/out" && fail "a rewritten manifest's backup is listed"

# Only the bucket: the share off, the off-site side on, B's own prefix
# differs from A's.
input
expect 0 pc-b b settings set remotebak=0
offsite_set pc-b b
input "$password"
expect 0 pc-b b restore --list
for s in "${stamps[@]}"; do
  grep -F "总账.AIS | $s | 异地 |" "$work/out" | grep -qF "来自电脑 pc-a" ||
    { cat "$work/out"; fail "B does not list A's backup $s from the bucket"; }
done
mkdir "$work/to4"
input "$password"
expect 0 pc-b b restore 总账 --to "$work/to4" --password-stdin
cmp "$work/to4/总账.AIS" "$work/ledger-3" || fail "the ledger restored from the bucket differs"

# Both sides: the altered share copy is refused with its reason, and the
# bucket's copy of the same backup comes back.
input
expect 0 pc-b b settings set remotebak=1
mkdir "$work/to5"
input "$password"
expect 0 pc-b b restore 总账 --to "$work/to5" --password-stdin
says "压缩文件与备份清单记录的校验值不符"
cmp "$work/to5/总账.AIS" "$work/ledger-3" || fail "the bucket's copy did not replace the altered one"
# A folder with nothing but `init`: the share and the passwords on the
# command line and standard input.
input
expect 0 pc-c c init
input "$password" 'Sh are:1'
expect 0 pc-c c restore --list --password-stdin --share '\\127.0.0.1\bak' --share-user veltorae2e
grep -F "总账.AIS | ${stamps[0]} | 远程 |" "$work/out" | grep -qF "来自电脑 pc-a" ||
  { cat "$work/out"; fail "a bare folder does not list A's backups on the given share"; }
mkdir "$work/to6"
input "$password" 'Sh are:1'
expect 0 pc-c c restore 总账 --stamp "${stamps[0]}" --to "$work/to6" --password-stdin \
  --share '\\127.0.0.1\bak' --share-user veltorae2e
cmp "$work/to6/总账.AIS" "$work/ledger-1" || fail "the ledger restored through --share differs"
echo "PASS"
