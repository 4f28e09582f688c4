#!/usr/bin/env bash
# The off-site upload of the Windows build: veltora-cli.exe under Wine, in
# the build's Wine prefix, against the run's S3 test server on the host:
#   offsite_win_test.sh SOURCE_DIR BIN_DIR WORK_DIR PREFIX   (VELTORA_TEST_S3_ENV names the server)
# The settings with the secret from standard input, then `backup` with a
# bucket that has Object Lock, lock days 1: exit 0, the object at prefix +
# archive name byte for byte the local archive, locked against its delete, a
# row and a run-log line.
set -euo pipefail

source_dir=$1
bin=$2
work=$3
prefix=$4
rm -rf "$work"
mkdir -p "$work/app" "$work/accounts" "$work/backups"

run_log() { iconv -f GBK -t UTF-8 "$work/app/程序运行日志.txt" 2>/dev/null || true; }
fail() {
  echo "FAIL: $*"
  echo "--- run log:"
  run_log | tail -n 40
  exit 1
}
# shellcheck source=offsite_s3.sh
. "$source_dir/tests/cli/offsite_s3.sh"

windows() { printf 'Z:%s' "${1//\//\\}"; }
# Output goes through a file: Wine's own processes inherit it and outlive
# the program, and a pipe would wait for them.
cli() {
  "$source_dir/scripts/wine-run.sh" "$prefix" "$bin/veltora-cli.exe" --app-dir "$(windows "$work/app")" \
    "$@" >"$work/out" 2>&1
}
expect() {
  local code=$1 rc=0
  shift
  cli "$@" </dev/null || rc=$?
  echo "$(date +%T) veltora-cli.exe $* -> $rc"
  [ "$rc" = "$code" ] || { cat "$work/out"; fail "veltora-cli.exe $* exited $rc, not $code"; }
}

head -c $((2 << 20)) /dev/urandom >"$work/accounts/总账.AIS"
expect 0 init
expect 0 settings set softvernum=0 "accountdir=$(windows "$work/accounts")" \
  "localdir=$(windows "$work/backups")" localuser=backup localpwd=secret rarlevel=最快 \
  --tick 总账.AIS
bucket=e2e-win-$$
make_lock_bucket "$bucket"
key_prefix=office-w/
printf %s "$s3_secret_key" | cli offsite set enabled=1 "endpoint=$s3_endpoint" "region=$s3_region" \
  "bucket=$bucket" "prefix=$key_prefix" "access_key=$s3_access_key" lock_days=1 secret_key=- ||
  fail "the off-site settings were refused"

expect 0 backup
archive=$(ls -t "$work/backups" | grep '\.7z$' | head -n 1)
[ -n "$archive" ] || fail "no local archive"
key=$key_prefix$archive
[ "$(s3_status GET "/$bucket/$(url_path "$key")" -o "$work/downloaded")" = 200 ] ||
  fail "no object $key in the bucket"
cmp "$work/backups/$archive" "$work/downloaded" || fail "the object differs from the archive"
version=$(versions_of "$bucket" "$key" | head -n 1)
[ -n "$version" ] || fail "no version of $key listed"
[ "$(s3_status DELETE "/$bucket/$(url_path "$key")?versionId=$version")" = 403 ] ||
  fail "the server did not refuse to delete the locked version"
rows=$(sqlite3 "$work/app/Setlog.dll" \
  "select count(*) from baklog where bz = '异地备份' and localbakfile like '%$key'")
[ "$rows" = 1 ] || fail "no backup-table row 异地备份 for $key"
run_log | grep -F -- "$archive" | grep -qF 异地 || fail "no run-log line of the off-site copy"
echo "PASS"
