// The X.509 certificates that `ovpack check --release` compares a signer
// with: a certificate's serial number, issuer and subject, its common name
// and SHA-256 fingerprint (over its DER, as `openssl x509 -fingerprint
// -sha256` and Windows' certificate dialog show it), the certificates of a
// PEM file, and whether a certificate leads to one of a set by name. Reads
// structure only, from untrusted bytes: no signature of a certificate is
// checked here (osslsigncode verify does that, in tools/release.sh).
#pragma once

#include <string>
#include <vector>

#include "platform/sha256.h"

struct CertificateFields {
    std::string serial;   // the INTEGER's contents
    std::string issuer;   // the whole Name element, DER
    std::string subject;  // the whole Name element, DER
};

// False when `der` is not one certificate laid out as X.509's.
bool ReadCertificateFields(const std::string& der, CertificateFields& fields);

// The common name (CN) in a Name (the whole element, DER) as text, for the
// string types a certificate uses (a BMPString only when it is ASCII);
// false when it has none that reads.
bool ReadCommonName(const std::string& name, std::string& text);

Sha256Digest CertificateFingerprint(const std::string& der);

// Every "-----BEGIN CERTIFICATE-----" block of PEM text, decoded to DER;
// other blocks and text around them are passed over. False when a
// certificate block is not base64 or not a certificate.
bool ReadPemCertificates(const std::string& text, std::vector<std::string>& certificates);

// A SHA-256 fingerprint as people copy it: 64 hexadecimal digits in either
// case, or the 32 pairs with a colon between every two.
bool ParseFingerprint(const std::string& text, Sha256Digest& digest);

// Whether `certificate` leads to one of `anchors`: it is one of them, byte
// for byte; or it is not self-issued and its issuer is, by name (the DER of
// the Name, byte for byte), an anchor's subject or a certificate of
// `carried` (what the signature carries besides) that leads to an anchor in
// turn, within a chain of kMaxChainLength. A self-issued certificate (a
// self-signed one) is its own authority: only the very certificate is
// trusted, never another one that names the same subject. The issuer's name
// alone is what is compared: that the issuer's key made the signature is
// the cryptographic check's to say.
constexpr int kMaxChainLength = 8;
bool LeadsToAnchor(const std::string& certificate, const std::vector<std::string>& carried,
                   const std::vector<std::string>& anchors);
