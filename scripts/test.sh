#!/usr/bin/env bash
# Fresh machine to green tests: install, configure, build, run every test —
# the Linux build natively, then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# CTest starts the S3 test server of each build before the first test that
# needs it and stops it after the last; a run cut short still stops it here.
stop_s3_servers() {
  for dir in build/ci/s3-server build/windows/s3-server; do
    scripts/s3-test-server.sh stop "$dir" || true
  done
}
trap stop_s3_servers EXIT
scripts/install-deps.sh
scripts/check-layers.sh
scripts/check-format.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci --output-on-failure

scripts/install-windows-deps.sh
cmake --workflow --preset windows
