# What the off-site shell tests share, sourced: the run's S3 test server from
# the file VELTORA_TEST_S3_ENV names (the CTest fixture s3_server starts it),
# and signed requests to it with curl --aws-sigv4, whose keys reach curl on
# its standard input, never its command line. curl 7.88 signs a request only
# with x-amz-content-sha256 given, and a value-less sub-resource written as
# "?versioning=".

# A test that cannot run here skips, except where skips are not allowed (CI).
skip_or_fail() {
  if [ -n "${VELTORA_TEST_DISALLOW_SKIP:-}" ]; then
    echo "FAIL: $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 0
}

s3_env=${VELTORA_TEST_S3_ENV:?the S3 test server is named in VELTORA_TEST_S3_ENV (CTest fixture s3_server)}
s3_env=${s3_env#Z:}  # as the Windows tests are told it
if [ ! -s "$s3_env" ]; then
  skip_or_fail "the S3 test server is not there: $(cat "$(dirname "$s3_env")/why-not" 2>/dev/null ||
    echo "no $s3_env")"
fi
s3_value() { sed -n "s/^$1=//p" "$s3_env"; }
s3_endpoint=$(s3_value endpoint)
s3_region=$(s3_value region)
s3_access_key=$(s3_value access_key)
s3_secret_key=$(s3_value secret_key)

# s3 METHOD PATH_AND_QUERY [curl options...]: the body on standard output,
# then a line with the HTTP status.
s3() {
  local method=$1 path=$2
  shift 2
  printf 'user = "%s:%s"\n' "$s3_access_key" "$s3_secret_key" |
    curl -sS -K - --max-time 60 --aws-sigv4 "aws:amz:$s3_region:s3" \
      -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -X "$method" -w '\n%{http_code}\n' "$@" \
      "$s3_endpoint$path"
}
s3_status() { s3 "$@" -o /dev/null | tail -n 1; }
# A key as it goes in a request's path: curl sends the path's bytes as
# given, and the signature covers them, so non-ASCII names are encoded here.
url_path() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }

# A bucket of this run with Object Lock (and so versioning) enabled.
make_lock_bucket() {
  [ "$(s3_status PUT "/$1" -H "x-amz-bucket-object-lock-enabled: true")" = 200 ] ||
    fail "cannot create the bucket $1"
}

# The version ids of the key $2 in bucket $1, one a line.
versions_of() {
  local prefix=${2%/*}/
  s3 GET "/$1?prefix=${prefix//\//%2F}&versions=" | tr '<' '\n' |
    awk -v key="$2" '/^Key>/ { k = substr($0, 5) } /^VersionId>/ && k == key { print substr($0, 11) }'
}
