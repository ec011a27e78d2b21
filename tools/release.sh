#!/bin/bash
# A release in one command: builds the release program and a plain ovpack,
# puts the program into the package, seals it, signs it, verifies the
# signature and runs the final check. Stops at the first failure and says
# what to do next. The package's own files are never changed: only its
# RIZezuvu.exe and OVManifest.txt are written, and the signed program
# replaces the sealed one only once its signature verifies.
#
#   tools/release.sh PACKAGE --cert CERT.pem --key KEY.pem [--pass FILE]
#                    (--timestamp URL | --no-timestamp) [--version X.Y.Z.W]
#                    [--publisher NAME] [--ca CA.pem] [--build-dir DIR]
#
# --timestamp  an RFC 3161 time-stamp server: the signature then outlives the
#              certificate. Without it, --no-timestamp must say so: a trial
#              release (a test certificate), which the final check accepts
#              only as such (ovpack check --release --allow-unstamped).
# --version    the release's version: the program's resources, its log lines
#              and ovpack all carry it (default: res/version.h's).
# --publisher  the name the signer's certificate must carry (its common name).
# --ca         the certificates that the signature's chain (and the time-stamp's)
#              end in, when the system does not trust them (a test certificate:
#              the certificate itself).
# The final check is told the certificate signed with, by its SHA-256 (the one
# of --cert that --key belongs to; --cert may hold its chain too), and --ca.
# --build-dir  where the builds go (default: build-release/ in the repository).
#
# The output: the package, with the release program sealed and signed; the
# program's symbols in PACKAGE-symbols/ beside it; the SHA-256 of the program
# as built (the same from the same sources, in any folder) and as shipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
package="" cert="" key="" pass="" timestamp="" stampless=0 version="" publisher="" ca=""
build="$root/build-release"
usage() {
  echo "usage: tools/release.sh PACKAGE --cert CERT.pem --key KEY.pem [--pass FILE]" >&2
  echo "                        (--timestamp URL | --no-timestamp) [--version X.Y.Z.W]" >&2
  echo "                        [--publisher NAME] [--ca CA.pem] [--build-dir DIR]" >&2
  exit 64
}
while [ $# -gt 0 ]; do
  case "$1" in
    --cert|--key|--pass|--timestamp|--version|--publisher|--ca|--build-dir) [ $# -ge 2 ] || usage ;;&
    --cert) cert="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --pass) pass="$2"; shift 2 ;;
    --timestamp) timestamp="$2"; shift 2 ;;
    --no-timestamp) stampless=1; shift ;;
    --version) version="$2"; shift 2 ;;
    --publisher) publisher="$2"; shift 2 ;;
    --ca) ca="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    -*) echo "release.sh: unknown option $1" >&2; usage ;;
    *) [ -z "$package" ] || usage; package="$1"; shift ;;
  esac
done
[ -n "$package" ] && [ -n "$cert" ] && [ -n "$key" ] || usage
step=0
say() { step=$((step + 1)); echo "== $step. $1"; }
# The reason, and what to do next; exit 1.
fail() { echo "release.sh: stopped at step $step: $1" >&2; echo "   next: $2" >&2; exit 1; }
refuse() { echo "release.sh: $1" >&2; exit 64; }

if [ -n "$timestamp" ] && [ "$stampless" = 1 ]; then refuse "--timestamp and --no-timestamp: choose one"; fi
if [ -z "$timestamp" ] && [ "$stampless" = 0 ]; then
  refuse "no --timestamp URL: a signature without a time-stamp stops being valid when the certificate expires. Name the certificate authority's time-stamp server, or say --no-timestamp for a trial release"
fi
[ -d "$package" ] || refuse "no such package folder: $package (start one with: ovpack init FOLDER)"
package="$(cd "$package" && pwd)"
for file in "$cert" "$key" ${pass:+"$pass"} ${ca:+"$ca"}; do
  [ -r "$file" ] || refuse "can't read $file"
done
# The vendor's key and the packages live outside the repository (or in a
# folder git ignores): nothing here may ever be committed by mistake.
inside_repository() {
  local path
  path="$(realpath "$1")"
  [[ "$path" == "$root"/* ]] && ! git -C "$root" check-ignore -q "$path" 2>/dev/null
}
for file in "$key" ${pass:+"$pass"}; do
  if inside_repository "$file"; then refuse "$file lies in the repository, where git would take it: keep the key outside"; fi
done
if inside_repository "$package"; then refuse "$package lies in the repository, where git would take it: make the package outside (or under build*/)"; fi
symbols="$package-symbols"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

say "set-up: what the build needs"
needed=(cmake ninja x86_64-w64-mingw32-g++-posix osslsigncode openssl c++)
for tool in "${needed[@]}"; do
  if ! command -v "$tool" >/dev/null || [ ! -f "$root/third_party/tinyxml/tinyxml.h" ]; then
    bash "$root/tools/setup.sh" || fail "tools/setup.sh failed" "run it as root on Debian 12 and read its output"
    break
  fi
done

# The certificate the program is signed with: the final check passes no
# other. It is the one of --cert whose public key is --key's.
key_public=$(openssl pkey -in "$key" ${pass:+-passin "file:$pass"} -pubout 2>/dev/null) \
  || fail "openssl can't read the key $key" "check the key${pass:+ and its passphrase in $pass} (PEM)"
certificates="$build/certificates"
rm -rf "$certificates" && mkdir -p "$certificates"
awk -v dir="$certificates" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (dir "/" n ".pem") }' "$cert"
signer_sha256=""
for one in "$certificates"/*.pem; do
  [ -e "$one" ] || break
  if [ "$(openssl x509 -in "$one" -noout -pubkey 2>/dev/null)" = "$key_public" ]; then
    signer_sha256=$(openssl x509 -in "$one" -outform DER | sha256sum | cut -d' ' -f1)
    signer_subject=$(openssl x509 -in "$one" -noout -subject)
    break
  fi
done
rm -rf "$certificates"
[ -n "$signer_sha256" ] || fail "no certificate in $cert belongs to the key $key" \
  "name the certificate made for this key (PEM, with its chain if any) with --cert"
echo "   signing certificate: $signer_subject, SHA-256 $signer_sha256"

say "building the release program${version:+ $version} (x86_64, in $build/windows)"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DRIZEZUVU_VERSION="$version" > "$build/windows-configure.log" 2>&1 \
  || { grep -A3 "CMake Error" "$build/windows-configure.log" >&2; fail "the build could not be configured" "read the reason above (a --version is X.Y.Z.W, cmake/version.cmake)"; }
cmake --build "$build/windows" -j "$jobs" --target RIZezuvu_release > "$build/windows-build.log" 2>&1 \
  || { tail -40 "$build/windows-build.log" >&2; fail "the release program did not build" "read $build/windows-build.log"; }
program="$build/windows/RIZezuvu-release.exe"
built_sha=$(sha256sum "$program" | cut -d' ' -f1)
echo "   built: $program"
echo "   SHA-256 as built: $built_sha"

say "building ovpack (plain: no sanitizers, in $build/host)"
cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIZEZUVU_SANITIZE=OFF \
  -DRIZEZUVU_VERSION="$version" > "$build/host-configure.log" 2>&1 \
  || { cat "$build/host-configure.log" >&2; fail "ovpack's build could not be configured" "read the output above"; }
cmake --build "$build/host" -j "$jobs" --target ovpack > "$build/host-build.log" 2>&1 \
  || { tail -40 "$build/host-build.log" >&2; fail "ovpack did not build" "read $build/host-build.log"; }
ovpack="$build/host/ovpack"
tool_version=$("$ovpack" --version | sed -n 's/^ovpack //p')
expected_version="${version:-$tool_version}"
[ "$tool_version" = "$expected_version" ] \
  || fail "ovpack is $tool_version, the release $expected_version" "remove $build and run again"
grep -aq "version=\"$expected_version\"" "$program" \
  || fail "the release program's manifest does not carry version $expected_version" "remove $build and run again"
echo "   $("$ovpack" --version)"

say "putting the release program into the package, its symbols beside it"
cp "$program" "$package/.RIZezuvu.exe.new"
mv -f "$package/.RIZezuvu.exe.new" "$package/RIZezuvu.exe"
mkdir -p "$symbols"
cp "$program.debug" "$symbols/"
echo "   $package/RIZezuvu.exe, symbols in $symbols/$(basename "$program").debug"

say "checking the package (ovpack check)"
set +e
"$ovpack" check "$package" > "$build/check.txt" 2>&1
status=$?
set -e
sed 's/^/   /' "$build/check.txt"
[ "$status" -lt 2 ] || fail "the package has errors" "fix each error above in $package, then run this again"

say "sealing the package (ovpack seal)"
"$ovpack" seal "$package" | sed 's/^/   /' || fail "ovpack seal refused" "read its reason above"
echo "   SHA-256 sealed, before signing: $(sha256sum "$package/RIZezuvu.exe" | cut -d' ' -f1)"

say "signing the program${timestamp:+, time-stamped by $timestamp}"
mkdir -p "$build/signed"
rm -f "$build/signed/RIZezuvu.exe"
bash "$root/tools/sign.sh" --cert "$cert" --key "$key" ${pass:+--pass "$pass"} ${timestamp:+--timestamp "$timestamp"} \
  --in "$package/RIZezuvu.exe" --out "$build/signed/RIZezuvu.exe" | sed 's/^/   /' \
  || fail "signing failed; the package keeps the sealed, unsigned program" \
          "check the certificate, the key (and --pass) and the time-stamp server, then run this again"

say "verifying the signature (osslsigncode verify)"
verify=(verify -in "$build/signed/RIZezuvu.exe")
[ -n "$ca" ] && verify+=(-CAfile "$ca")
if ! osslsigncode "${verify[@]}" > "$build/verify.txt" 2>&1; then
  sed 's/^/   /' "$build/verify.txt" >&2
  fail "the signature does not verify; the package keeps the sealed, unsigned program" \
       "a test certificate needs --ca (the certificate itself); otherwise the chain must reach a certificate authority the system trusts"
fi
grep -E "^(Signer's certificate|\s+Subject:|Timestamp|Signature verification)" "$build/verify.txt" | head -4 | sed 's/^/   /' || true
cp "$build/signed/RIZezuvu.exe" "$package/.RIZezuvu.exe.new"
mv -f "$package/.RIZezuvu.exe.new" "$package/RIZezuvu.exe"

say "the final check (ovpack check --release)"
final=(check "$package" --release --signer-sha256 "$signer_sha256")
[ -n "$ca" ] && final+=(--ca "$ca")
[ -n "$publisher" ] && final+=(--publisher "$publisher")
[ "$stampless" = 1 ] && final+=(--allow-unstamped)
echo "   ovpack$(printf ' %q' "${final[@]}")"
set +e
"$ovpack" "${final[@]}" > "$build/final.txt" 2>&1
status=$?
set -e
sed 's/^/   /' "$build/final.txt"
[ "$status" -lt 2 ] || fail "the package can't ship" "fix each error above, then run this again"

echo "== released: $package"
echo "   RIZezuvu.exe $expected_version, SHA-256 as built $built_sha,"
echo "   as shipped $(sha256sum "$package/RIZezuvu.exe" | cut -d' ' -f1); symbols in $symbols/"
if [ "$stampless" = 1 ]; then
  echo "   not time-stamped (--no-timestamp): for trying only; a release to ship names --timestamp URL"
fi
