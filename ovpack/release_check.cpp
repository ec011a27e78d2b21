/*
 * Decides whether a package can ship. CheckRelease first requires options to name the vendor, then
 * finds the program file in the package's list and runs the seal check as required. It then reads
 * the program's bytes and parses them as PE, and checks in turn the build mark section, the
 * signature's presence, soundness and digest, the signer through CheckSigner, and the time-stamp.
 * Each problem becomes an error finding in the shared CheckReport. The check returns early only
 * where later steps would have nothing to examine.
 */
#include "ovpack/release_check.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/release_build.h"
#include "config/package_names.h"
#include "ovpack/authenticode.h"
#include "ovpack/certificates.h"
#include "ovpack/package_seal_tool.h"
#include "ovpack/pe_image.h"

namespace fs = std::filesystem;

namespace {

// What the program's build mark section says it is.
enum class BuildKind { kRelease, kDevelopment, kUnknown };

// FindSection has already kept the raw bytes inside the file. Requiring both sizes to be at least
// kBuildMarkBytes lets the mark be read at fileOffset without further checks.
BuildKind ReadBuildKind(const std::string& bytes, const PeImage& image) {
    PeSection section;
    if (!image.FindSection(bytes, kBuildMarkSectionName, section) ||
        section.fileSize < kBuildMarkBytes || section.virtualSize < kBuildMarkBytes) {
        return BuildKind::kUnknown;
    }
    const char* mark = bytes.data() + section.fileOffset;
    // Matches only when the first `size` bytes equal `expected` and every byte after them, up to
    // kBuildMarkBytes, is zero. A mark followed by other data is unknown.
    auto is = [mark](const char* expected, size_t size) {
        // The mark, then zeros to the section's end of it.
        if (std::memcmp(mark, expected, size) != 0) return false;
        for (size_t i = size; i < kBuildMarkBytes; ++i) {
            if (mark[i] != '\0') return false;
        }
        return true;
    };
    if (is(kReleaseBuildMark, sizeof kReleaseBuildMark)) return BuildKind::kRelease;
    if (is(kDevelopmentBuildMark, sizeof kDevelopmentBuildMark)) return BuildKind::kDevelopment;
    return BuildKind::kUnknown;
}

void AddError(CheckReport& report, const std::string& text,
              Finding::Kind kind = Finding::Kind::kOther) {
    report.findings.push_back({Finding::Severity::kError, 0, text, kind});
}

}  // namespace

void CheckSigner(const std::string& programFile, const AuthenticodeSignature& signature,
                 const ReleaseOptions& options, CheckReport& report) {
    // Each message names the signer by its quoted name and its certificate's fingerprint in hex.
    Sha256Digest fingerprint = CertificateFingerprint(signature.signerCertificate);
    const std::string signer =
        "\"" + signature.signerName + "\" (SHA-256 " + DigestHex(fingerprint) + ")";
    // The three tests run independently and each is skipped when its option is unset, so one
    // signer can draw up to three errors.
    if (options.haveSignerFingerprint && fingerprint != options.signerFingerprint) {
        AddError(report,
                 programFile + " is signed by " + signer +
                     ", not by the vendor's certificate (SHA-256 " +
                     DigestHex(options.signerFingerprint) + ")",
                 Finding::Kind::kNotTheVendorCertificate);
    }
    // The test uses caCertificates; caFile only switches it on and is named in the message.
    if (!options.caFile.empty() && !LeadsToAnchor(signature.signerCertificate,
                                                  signature.certificates, options.caCertificates)) {
        AddError(report,
                 programFile + " is signed by " + signer +
                     ", which is not issued by a certificate of " + options.caFile,
                 Finding::Kind::kNotIssuedByTheCa);
    }
    // An exact, case-sensitive comparison with the signer's name.
    if (!options.publisher.empty() && signature.signerName != options.publisher) {
        AddError(report,
                 programFile + " is signed by \"" + signature.signerName + "\", not by \"" +
                     options.publisher + "\"",
                 Finding::Kind::kNotThePublisher);
    }
}

void CheckRelease(const std::string& packageFolder, const PackageContents& package,
                  const ReleaseOptions& options, CheckReport& report) {
    auto error = [&report](const std::string& text) { AddError(report, text); };
    // This error does not stop the check, so every other problem is still reported alongside it.
    if (!options.haveSignerFingerprint && options.caFile.empty()) {
        AddError(report,
                 "the final check needs the vendor's certificate: --signer-sha256 HEX (the "
                 "signer certificate's SHA-256 fingerprint: openssl x509 -in CERT.pem -noout "
                 "-fingerprint -sha256), or --ca CA.pem (the certificates it is issued by), or "
                 "both",
                 Finding::Kind::kNoVendorCertificate);
    }
    // Found without regard to case; the result keeps the package's own spelling, with backslashes.
    std::string programFile = FindPackageFile(package.files, kProgramFileName);
    if (programFile.empty()) {
        error(std::string("the package has no ") + kProgramFileName + ": nothing can run it");
        return;
    }
    // With sealRequired, an unsealed package is an error rather than a warning. This call also
    // reports a program that cannot be read, which is why a failed open below adds nothing.
    CheckPackageSeal(packageFolder, package, report, true);

    // std::filesystem treats a backslash as a separator only on Windows, so the package path is
    // turned into forward slashes for every platform.
    std::string native = programFile;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    std::ifstream in(fs::path(packageFolder) / fs::path(native), std::ios::binary);
    if (!in) return;  // the seal's check said why
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    PeImage image;
    // Without a parsed layout there is no build mark or signature to examine, so the check ends
    // here.
    if (in.bad() || !image.Parse(bytes)) return;

    // A build that is not the release build is an error, but the signature checks still run.
    switch (ReadBuildKind(bytes, image)) {
        case BuildKind::kRelease:
            break;
        case BuildKind::kDevelopment:
            error(programFile +
                  " is the development build, which runs any package beside it: put the release "
                  "build in (tools/release.sh builds it)");
            break;
        case BuildKind::kUnknown:
            error(programFile + " carries no release build's mark: it is not a release build");
            break;
    }

    AuthenticodeSignature signature = ReadAuthenticode(bytes, image);
    // An unsigned program or an unsound signature leaves no signer to check, so both end the
    // check. A digest mismatch does not: the signer and the time-stamp are still checked.
    if (!signature.present) {
        error(programFile +
              " is not signed: Windows names no publisher when it asks to elevate it (sign it "
              "after sealing: tools/sign.sh)");
        return;
    }
    if (!signature.fault.empty()) {
        error(programFile + "'s signature is not sound: " + signature.fault);
        return;
    }
    if (!signature.digestMatches) {
        error(programFile + " has changed since it was signed: its signature no longer holds");
    }
    CheckSigner(programFile, signature, options, report);
    // allowUnstamped waives only this error.
    if (!signature.timeStamped && !options.allowUnstamped) {
        error(programFile +
              "'s signature has no time-stamp: it stops being valid when the certificate "
              "expires (sign with --timestamp URL)");
    }
}
