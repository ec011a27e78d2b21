// `ovpack check --release`: whether a package can ship, beyond what a check
// of work in progress asks. Its RIZezuvu.exe must be the release build,
// sealed to this package and unchanged since (package_seal_tool.h), and
// carry an Authenticode signature whose digest is the program's own, by the
// expected publisher when one is named, and time-stamped. Reads the
// program's bytes; the cryptographic check of the signature and its chain is
// osslsigncode verify's (tools/release.sh runs both).
#pragma once

#include <string>

#include "ovpack/package_check.h"

struct ReleaseOptions {
    // When set: the signer's certificate must name it as its common name.
    std::string publisher;
    // Accepts a signature without a time-stamp (a trial release signed with
    // a test certificate, where no time-stamp server is at hand).
    bool allowUnstamped = false;
};

// Adds an error for everything that keeps the package from shipping.
void CheckRelease(const std::string& packageFolder, const PackageContents& package,
                  const ReleaseOptions& options, CheckReport& report);
