#!/bin/bash
# Signs RIZezuvu.exe with the vendor's code-signing certificate (Authenticode,
# SHA-256) using Debian's osslsigncode, so the elevation prompt names the
# publisher instead of "Unknown publisher".
#
#   tools/sign.sh --cert CERT.pem --key KEY.pem [--pass FILE] [--timestamp URL]
#                 --in PROGRAM.exe --out SIGNED.exe
#
# CERT is the certificate (PEM, with its chain); KEY its private key (PEM);
# --pass a file holding the key's passphrase; --timestamp an RFC 3161
# time-stamp server, so the signature stays valid after the certificate
# expires (the one thing here that needs the network). The signed program is
# a new file: --out must not be --in, and the input is never changed. The
# signed file appears under its name only once signing succeeded.
# tools/release.sh signs a package's program this way, after sealing it.
set -euo pipefail
in="" out="" cert="" key="" pass="" timestamp=""
usage() { echo "usage: tools/sign.sh --cert CERT.pem --key KEY.pem [--pass FILE] [--timestamp URL] --in PROGRAM.exe --out SIGNED.exe" >&2; exit 64; }
while [ $# -gt 0 ]; do
  case "$1" in
    --cert|--key|--pass|--timestamp|--in|--out) [ $# -ge 2 ] || usage ;;&
    --cert) cert="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --pass) pass="$2"; shift 2 ;;
    --timestamp) timestamp="$2"; shift 2 ;;
    --in) in="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "sign.sh: unknown argument $1" >&2; usage ;;
  esac
done
[ -n "$cert" ] && [ -n "$key" ] && [ -n "$in" ] && [ -n "$out" ] || usage
refuse() { echo "sign.sh: $1" >&2; exit 64; }
for file in "$cert" "$key" ${pass:+"$pass"}; do
  [ -r "$file" ] || refuse "can't read $file"
done
[ -f "$in" ] || refuse "no program to sign: $in"
[ -d "$(dirname "$out")" ] || refuse "the folder of --out does not exist: $(dirname "$out")"
if [ -e "$out" ] && [ "$(realpath "$in")" = "$(realpath "$out")" ]; then
  refuse "--out is --in ($in): the signed program is written as a new file; name another one"
fi
args=(sign -certs "$cert" -key "$key" -h sha256 -n "Orvexa Update" -in "$in")
[ -n "$pass" ] && args+=(-readpass "$pass")
[ -n "$timestamp" ] && args+=(-ts "$timestamp")
fresh="$out.signing.$$"
trap 'rm -f "$fresh" "$fresh.log"' EXIT
if ! osslsigncode "${args[@]}" -out "$fresh" > "$fresh.log" 2>&1; then
  echo "sign.sh: osslsigncode could not sign $in (nothing written); its output:" >&2
  cat "$fresh.log" >&2
  rm -f "$fresh.log"
  exit 1
fi
rm -f "$fresh.log"
mv -f "$fresh" "$out"
echo "signed: $out"
