// `ovpack check --release`: whether a package can ship, beyond what a check
// of work in progress asks. Its RIZezuvu.exe must be the release build,
// sealed to this package and unchanged since (package_seal_tool.h), and
// carry an Authenticode signature whose digest is the program's own, by the
// vendor's certificate, and time-stamped. The vendor's certificate is named
// by its fingerprint, or by the certificate authority it leads to, or both:
// a common name alone names no one, since anyone can make a certificate
// that carries it. Reads the program's bytes; the cryptographic check of
// the signature and its chain is osslsigncode verify's (tools/release.sh
// runs both).
#pragma once

#include <string>
#include <vector>

#include "ovpack/authenticode.h"
#include "ovpack/package_check.h"
#include "platform/sha256.h"

struct ReleaseOptions {
    // When set (--signer-sha256): the SHA-256 of the signer certificate's
    // DER must be this one.
    bool haveSignerFingerprint = false;
    Sha256Digest signerFingerprint{};
    // When `caFile` is set (--ca): its certificates (DER), one of which the
    // signer's certificate must lead to (LeadsToAnchor in certificates.h).
    std::string caFile;
    std::vector<std::string> caCertificates;
    // When set: the signer's certificate must name it as its common name
    // too (what Windows shows as the verified publisher).
    std::string publisher;
    // Accepts a signature without a time-stamp (a trial release signed with
    // a test certificate, where no time-stamp server is at hand).
    bool allowUnstamped = false;
};

// Adds an error for each way the signer is not the vendor named in
// `options` (none when they name no vendor: CheckRelease says that).
// `signature` was read without fault.
void CheckSigner(const std::string& programFile, const AuthenticodeSignature& signature,
                 const ReleaseOptions& options, CheckReport& report);

// Adds an error for everything that keeps the package from shipping, and
// one when `options` name neither the vendor's certificate nor a CA.
void CheckRelease(const std::string& packageFolder, const PackageContents& package,
                  const ReleaseOptions& options, CheckReport& report);
