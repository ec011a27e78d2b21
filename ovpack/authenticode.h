// What ovpack reads of a program's Authenticode signature, for
// `ovpack check --release`: the certificate table's layout, the digest the
// signature vouches for (and whether it is this file's), the signer's
// certificate and name, the certificates it carries, and whether a
// time-stamp countersigns it. It reads the structure only: it
// does not check the signature's cryptography or the certificate's chain
// (osslsigncode verify does, in tools/release.sh). The bytes are untrusted:
// every length is checked against what holds it (tests/fuzz/fuzz_authenticode.cpp).
#pragma once

#include <string>
#include <vector>

#include "ovpack/pe_image.h"

struct AuthenticodeSignature {
    // False: the program carries no signature at all (the rest is unset).
    bool present = false;
    // Empty when the signature is laid out as Authenticode's is; otherwise
    // why it is not (the rest is then unset).
    std::string fault;
    // The SHA-256 digest that the signature vouches for is the one of this
    // file's bytes: nothing changed since it was signed.
    bool digestMatches = false;
    // The signer's certificate (DER), found by the issuer and serial number
    // the signer names, and the common name (CN) in its subject.
    std::string signerCertificate;
    std::string signerName;
    // Every certificate the signature carries (DER), the signer's among
    // them: the chain it offers towards an authority.
    std::vector<std::string> certificates;
    // A time-stamp countersignature (RFC 3161, or Authenticode's older one)
    // in the signer's unsigned attributes.
    bool timeStamped = false;
};

// `image` is `bytes` parsed.
AuthenticodeSignature ReadAuthenticode(const std::string& bytes, const PeImage& image);
