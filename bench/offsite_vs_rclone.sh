#!/usr/bin/env bash
# Uploading one large archive to the local S3 test gateway with the program's
# own store (bench/offsite_upload.cpp: one request up to 64 MiB, multipart
# above, Content-MD5 on every request and part, a HEAD to check) against
# `rclone copyto` of the same file, in one run. rclone is told the same
# single-request limit and part size and keeps its checksums (no
# --s3-disable-checksum), so both sides send and prove the same bytes; its
# other settings are Debian's defaults, but --ignore-times: it would
# otherwise skip an upload whose object is already there. Each side writes its own key into a
# bucket without versioning, so a round replaces the last one's object.
# Reports the ratio of median wall times. Needs root (the gateway).
# Usage: bench/offsite_vs_rclone.sh [SIZE_MIB] [BUILD_DIR]
set -euo pipefail
size_mib="${1:-1024}"
build="${2:-build/release}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
upload="$(realpath "$build/bin/offsite_upload")"
work="$(mktemp -d /tmp/veltora-bench-XXXXXX)"
server="$work/s3"
trap '"$source_dir/scripts/s3-test-server.sh" stop "$server"; rm -rf "$work"' EXIT

echo "Starting the S3 test gateway..."
# Room in the OSD's memory for every round's object: a replaced object's data
# waits for the gateway's garbage collection (hours), and a full OSD blocks
# writes rather than refusing them. Memory is taken only as it is used.
VELTORA_S3_TEST_MEMORY_MIB=$((size_mib * 10 + 1024)) \
  "$source_dir/scripts/s3-test-server.sh" start "$server" 0
env_file="$server/s3.env"
value() { sed -n "s/^$1=//p" "$env_file"; }
endpoint=$(value endpoint)
region=$(value region)

# Keys reach curl on its standard input and rclone in its environment, never
# a command line.
printf 'user = "%s:%s"\n' "$(value access_key)" "$(value secret_key)" |
  curl -sSf -K - --aws-sigv4 "aws:amz:$region:s3" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" \
    -X PUT "$endpoint/bench" >/dev/null
export RCLONE_CONFIG_BENCH_TYPE=s3 RCLONE_CONFIG_BENCH_PROVIDER=Ceph \
  RCLONE_CONFIG_BENCH_ENDPOINT="$endpoint" RCLONE_CONFIG_BENCH_REGION="$region" \
  RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE=true
RCLONE_CONFIG_BENCH_ACCESS_KEY_ID=$(value access_key)
RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY=$(value secret_key)
export RCLONE_CONFIG_BENCH_ACCESS_KEY_ID RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY
export RCLONE_CONFIG="$work/rclone.conf"  # none: the variables above are all
: >"$RCLONE_CONFIG"
# The AWS SDK inside rclone loads a CA bundle named here and then refuses
# rclone's own transport; the endpoint is plain HTTP on loopback anyway.
unset AWS_CA_BUNDLE

echo "Making a ${size_mib} MiB archive (random bytes, as a compressed archive is)..."
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/Bench.7z"

rclone_cmd="rclone copyto --ignore-times --s3-upload-cutoff 64M --s3-chunk-size 64M '$work/Bench.7z' bench:bench/rclone/Bench.7z"
veltora_cmd="'$upload' '$env_file' bench veltora/Bench.7z '$work/Bench.7z' >/dev/null 2>>'$work/upload.err'"
hyperfine --runs 3 --export-json "$work/times.json" "$rclone_cmd" "$veltora_cmd" ||
  { cat "$work/upload.err" >&2; exit 1; }

# Both objects hold the file's bytes, or the times mean nothing.
printf 'user = "%s:%s"\n' "$(value access_key)" "$(value secret_key)" |
  curl -sSf -K - --aws-sigv4 "aws:amz:$region:s3" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" \
    -o "$work/back.7z" "$endpoint/bench/veltora/Bench.7z"
cmp "$work/Bench.7z" "$work/back.7z"

python3 - "$work/times.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
rclone, veltora = (r["median"] for r in runs)
ratio = veltora / rclone
print(f"rclone copyto                      median {rclone:8.3f} s")
print(f"the program's upload (S3 store)    median {veltora:8.3f} s")
print(f"ratio program / rclone  {ratio:8.3f}   goal <= 1.20: {'met' if ratio <= 1.20 else 'NOT met'}")
PY
