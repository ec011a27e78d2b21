#!/bin/bash
# The release command end to end, with throw-away certificates and no
# time-stamp server (--no-timestamp): tools/release.sh builds the release
# program in a fresh folder (whose bytes must be those of BUILD's own
# RIZezuvu-release.exe: the build is reproducible), seals, signs, verifies
# and passes the final check; then the cases the final check must refuse,
# sign.sh's refusal to overwrite its input, a release that stops when the
# signature does not verify, a time-stamped release (from a time-stamp
# authority started here), a release signed by a certificate that a CA
# issued, and a release that names its version. The final check passes only
# the vendor's certificate: never another with the vendor's common name.
#   check_release.sh BUILD     (BUILD: the x86_64 Windows build, with ovpack.exe)
set -uo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ok() { echo "ok: $1"; }
bad() { echo "FAILED: $1"; failed=1; }
expect() {  # description, expected status, command...
  local description="$1" expected="$2"
  shift 2
  "$@" > "$work/out.txt" 2>&1
  local status=$?
  if [ "$status" = "$expected" ]; then ok "$description"; else
    bad "$description: status $status, expected $expected"; cat "$work/out.txt"; fi
}
certificate() {  # NAME, common name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/$1-key.pem" -out "$work/$1-cert.pem" 2>/dev/null
}
certificate vendor "Orvexa Test Signing"
certificate other "Someone Else"
certificate same-name "Orvexa Test Signing"
fingerprint() { openssl x509 -in "$work/$1-cert.pem" -outform DER | sha256sum | cut -d' ' -f1; }
vendor_sha256=$(fingerprint vendor)
# A code-signing certificate that a CA issued (NAME, common name, the CA's NAME).
issued() {
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$work/$1-key.pem" -out "$work/$1.csr" 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\n' > "$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$3-cert.pem" -CAkey "$work/$3-key.pem" -set_serial 7 -days 2 \
    -extfile "$work/$1.ext" -out "$work/$1-cert.pem" 2>/dev/null
}
sign() {  # NAME (certificate), IN, OUT
  bash "$root/tools/sign.sh" --cert "$work/$1-cert.pem" --key "$work/$1-key.pem" --in "$2" --out "$3" >/dev/null
}
"${WINE:-wine}" "$build/ovpack.exe" init "$work/package" >/dev/null || { echo "FAILED: ovpack init"; exit 1; }
cp -r "$work/package" "$work/pristine"

release=(bash "$root/tools/release.sh" "$work/package" --cert "$work/vendor-cert.pem" --key "$work/vendor-key.pem"
         --ca "$work/vendor-cert.pem" --publisher "Orvexa Test Signing" --build-dir "$work/release")
expect "a release without --timestamp or --no-timestamp is refused" 64 "${release[@]}"
[ ! -e "$work/release" ] && [ ! -e "$work/package/RIZezuvu.exe" ] || bad "a refused release built or wrote"

started=$SECONDS
expect "the release command makes a release (no time-stamp server: --no-timestamp)" 0 "${release[@]}" --no-timestamp
echo "   (the release's two builds took $((SECONDS - started)) s)"
cp "$work/out.txt" "$work/release.txt"
ovpack="$work/release/host/ovpack"
built=$(sed -n 's/^ *SHA-256 as built: //p' "$work/release.txt")
expected=$(sha256sum "$build/RIZezuvu-release.exe" | cut -d' ' -f1)
[ -n "$built" ] && [ "$built" = "$expected" ] && ok "a release built in a fresh folder is byte for byte the build's RIZezuvu-release.exe" \
  || bad "not reproducible: the release built $built, the build has $expected"
[ -s "$work/package-symbols/RIZezuvu-release.exe.debug" ] && ok "the symbols are kept beside the package" || bad "no symbols file"
"$ovpack" --version | grep -q "^ovpack " && ! grep -q "AddressSanitizer\|__asan" "$ovpack" \
  && ok "the release's ovpack is the plain build" || bad "the release's ovpack is not the plain build"
expect "the final check passes a trial release as such" 0 "$ovpack" check "$work/package" --release \
  --signer-sha256 "$vendor_sha256" --publisher "Orvexa Test Signing" --allow-unstamped
grep -q -- "--signer-sha256 $vendor_sha256" "$work/release.txt" \
  && ok "  ... to which the release command named the certificate it signed with" \
  || bad "the release command did not name its certificate to the final check"
expect "the final check without the vendor's certificate is refused" 2 "$ovpack" check "$work/package" \
  --release --publisher "Orvexa Test Signing" --allow-unstamped
grep -q -- "--signer-sha256 HEX" "$work/out.txt" || bad "no word of what to pass"

# The cases the final check must refuse, each a copy of the released package
# changed one way. A case is: name, then what to do to its copy in $copy.
refuse_case() {
  local description="$1"
  shift
  copy="$work/case"
  rm -rf "$copy"
  cp -r "$work/package" "$copy"
  "$@"
  expect "the final check refuses: $description" 2 "$ovpack" check "$copy" --release \
    --signer-sha256 "$vendor_sha256" --publisher "Orvexa Test Signing" --allow-unstamped
}
program_of() {  # EXE, then seal, then sign with NAME (or none)
  cp "$1" "$copy/RIZezuvu.exe"
  rm -f "$copy/OVManifest.txt"
  [ "$2" = seal ] && "$ovpack" seal "$copy" >/dev/null
  if [ "$3" != none ]; then sign "$3" "$copy/RIZezuvu.exe" "$work/signed.exe" && mv "$work/signed.exe" "$copy/RIZezuvu.exe"; fi
}
change_byte() { printf 'X' | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
refuse_case "the development build, sealed and signed" program_of "$build/RIZezuvu.exe" seal vendor
grep -q "development build" "$work/out.txt" || bad "no reason given for the development build"
refuse_case "the release build, signed but not sealed" program_of "$build/RIZezuvu-release.exe" noseal vendor
refuse_case "the release build, sealed but not signed" program_of "$build/RIZezuvu-release.exe" seal none
refuse_case "a payload byte changed" change_byte "$work/case/codecs.dat" 0
refuse_case "a byte of the signed program changed" change_byte "$work/case/RIZezuvu.exe" 4096
refuse_case "signed by another certificate" program_of "$build/RIZezuvu-release.exe" seal other
grep -q "Someone Else" "$work/out.txt" || bad "the other signer is not named"
refuse_case "signed by another self-signed certificate with the vendor's name" \
  program_of "$build/RIZezuvu-release.exe" seal same-name
grep -q "$(fingerprint same-name)" "$work/out.txt" || bad "the other certificate is not named"
expect "  ... also when the vendor's certificate is named as the CA" 2 "$ovpack" check "$copy" --release \
  --ca "$work/vendor-cert.pem" --publisher "Orvexa Test Signing" --allow-unstamped
grep -q "not issued by a certificate of" "$work/out.txt" || bad "no reason given for the CA"
expect "the final check refuses: no time-stamp, without --allow-unstamped" 2 "$ovpack" check "$work/package" \
  --release --signer-sha256 "$vendor_sha256"
grep -q "no time-stamp" "$work/out.txt" || bad "no reason given for the missing time-stamp"
expect "plain ovpack check keeps its meaning: a sealed development build is clean" 0 bash -c \
  "cp -r '$work/pristine' '$work/dev' && cp '$build/RIZezuvu.exe' '$work/dev/' && '$ovpack' seal '$work/dev' && '$ovpack' check '$work/dev'"

# sign.sh never signs a program over itself.
cp "$work/package/RIZezuvu.exe" "$work/same.exe"
cp "$work/same.exe" "$work/same-before.exe"
expect "sign.sh --in X --out X is refused" 64 bash "$root/tools/sign.sh" --cert "$work/vendor-cert.pem" \
  --key "$work/vendor-key.pem" --in "$work/same.exe" --out "$work/same.exe"
cmp -s "$work/same.exe" "$work/same-before.exe" && ok "  ... and X is left as it was" || bad "sign.sh changed X"

# A signature that does not verify stops the release before the package's
# program is replaced: it keeps the sealed, unsigned one.
rm -rf "$work/package2" && cp -r "$work/pristine" "$work/package2"
expect "a release whose signature does not verify stops" 1 bash "$root/tools/release.sh" "$work/package2" \
  --cert "$work/other-cert.pem" --key "$work/other-key.pem" --ca "$work/vendor-cert.pem" --no-timestamp \
  --build-dir "$work/release"
grep -q "stopped at step" "$work/out.txt" || bad "no step named"
expect "  ... leaving the package sealed and unsigned" 2 "$ovpack" check "$work/package2" --release --allow-unstamped
grep -q "is not signed" "$work/out.txt" || bad "the stopped release's program is signed"
expect "  ... and whole" 0 "$ovpack" check "$work/package2"
[ -z "$(find "$work/package2" -name '.*')" ] || bad "a stopped release left a file behind"

# A time-stamped release, from a time-stamp authority on this machine: the
# final check passes it as it ships, without --allow-unstamped.
python3 "$root/tests/helpers/timestamp_server.py" "$work" > "$work/tsa-url.txt" 2>"$work/tsa-err.txt" &
tsa_pid=$!
for _ in $(seq 50); do [ -s "$work/tsa-url.txt" ] && break; sleep 0.1; done
cat "$work/vendor-cert.pem" "$work/tsa-cert.pem" > "$work/trusted.pem" 2>/dev/null
rm -rf "$work/package4" && cp -r "$work/pristine" "$work/package4"
expect "a time-stamped release" 0 bash "$root/tools/release.sh" "$work/package4" \
  --cert "$work/vendor-cert.pem" --key "$work/vendor-key.pem" --ca "$work/trusted.pem" \
  --timestamp "$(cat "$work/tsa-url.txt")" --publisher "Orvexa Test Signing" --build-dir "$work/release"
kill "$tsa_pid" 2>/dev/null; wait "$tsa_pid" 2>/dev/null
expect "  ... passes the final check as it ships" 0 "$ovpack" check "$work/package4" --release \
  --signer-sha256 "$vendor_sha256" --publisher "Orvexa Test Signing"

# A certificate that a CA issued, given with the CA before it in --cert: the
# release command finds the one its key belongs to, and the final check
# passes it through --ca; one with the same name from another CA it refuses.
certificate ca "Orvexa Test CA"
issued signing "Orvexa Code Signing" ca
certificate other-ca "Someone Else's CA"
issued other-signing "Orvexa Code Signing" other-ca
cat "$work/ca-cert.pem" "$work/signing-cert.pem" > "$work/signing-chain.pem"
expect "a release command whose --cert holds no certificate of --key stops before it builds" 1 \
  bash "$root/tools/release.sh" "$work/pristine" --cert "$work/ca-cert.pem" --key "$work/signing-key.pem" \
  --no-timestamp --build-dir "$work/no-build"
grep -q "no certificate in .* belongs to the key" "$work/out.txt" && [ ! -e "$work/no-build/windows" ] \
  || bad "no reason given, or it built"
rm -rf "$work/package5" && cp -r "$work/pristine" "$work/package5"
expect "a release signed by a certificate that a CA issued" 0 bash "$root/tools/release.sh" "$work/package5" \
  --cert "$work/signing-chain.pem" --key "$work/signing-key.pem" --ca "$work/ca-cert.pem" --no-timestamp \
  --build-dir "$work/release"
grep -q -- "--signer-sha256 $(fingerprint signing) --ca $work/ca-cert.pem" "$work/out.txt" \
  || bad "the release command did not name the issued certificate and the CA to the final check"
expect "  ... passes the final check by its CA alone" 0 "$ovpack" check "$work/package5" --release \
  --ca "$work/ca-cert.pem" --allow-unstamped
rm -rf "$work/case" && cp -r "$work/package5" "$work/case" && copy="$work/case"
program_of "$build/RIZezuvu-release.exe" seal other-signing
expect "  ... and refuses one of the same name that another CA issued" 2 "$ovpack" check "$copy" --release \
  --ca "$work/ca-cert.pem" --publisher "Orvexa Code Signing" --allow-unstamped
grep -q "not issued by a certificate of" "$work/out.txt" || bad "no reason given for the other CA"

# A release that names its version: the resources, the log's text and ovpack agree.
rm -rf "$work/package3" && cp -r "$work/pristine" "$work/package3"
expect "a release with --version" 0 bash "$root/tools/release.sh" "$work/package3" --version 1.7.2.5 \
  --cert "$work/vendor-cert.pem" --key "$work/vendor-key.pem" --ca "$work/vendor-cert.pem" --no-timestamp \
  --build-dir "$work/release"
"$ovpack" --version | grep -qx "ovpack 1.7.2.5" && ok "  ... ovpack says it" || bad "ovpack --version: $("$ovpack" --version)"
python3 - "$work/package3/RIZezuvu.exe" <<'PY' && ok "  ... the version resource, the manifest and the log's text carry it" || bad "the program's version"
import sys
data = open(sys.argv[1], "rb").read()
utf16 = lambda text: text.encode("utf-16-le")
assert data.count(utf16("1.7.2.5\0")) == 2, "FileVersion and ProductVersion"
assert b"\x07\x00\x01\x00\x05\x00\x02\x00" in data, "FILEVERSION numbers"
assert b'name="Orvexa.RIZezuvu" version="1.7.2.5"' in data, "manifest"
assert b"\x001.7.2.5\x00" in data, "kToolVersion"
assert b"1.6.0.0" not in data and utf16("1.6.0.0") not in data, "the old version is left"
PY
exit $failed
