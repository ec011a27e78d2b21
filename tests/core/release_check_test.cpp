// The final check's judgement of a signer: the vendor's certificate named by
// its fingerprint or by the authority it is issued by, and a common name
// alone never enough; and the certificates it reads for that.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ovpack/certificates.h"
#include "ovpack/release_check.h"

namespace {

// Throw-away certificates (EC P-256, made with openssl; their keys are not
// kept). The vendor's trial certificate and another self-signed one with
// the same common name; a root CA, an issuing CA below it and a code-signing
// certificate below that; another root and a certificate below it with the
// same common name as the vendor's.
const char kVendorPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBpzCCAU6gAwIBAgIUNEOUb3IDNPsiJT2PRH4Tc4R3GKswCgYIKoZIzj0EAwIw
HjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgU2lnbmluZzAgFw0yNjEyMTMwMTQzMTha
GA8yMTI2MTExOTAxNDMxOFowHjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgU2lnbmlu
ZzBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABGGmy8Ha0LBqQysHcY4ldvuNfaS8
/oFrGWyi4LGPf89ab0boz4u5fzpIbf3S5E4tbpFwR/Vwrrq7Ii5SJCIPp0WjaDBm
MB0GA1UdDgQWBBR10oyWRw11jxow5a5ygFueX/H1zjAfBgNVHSMEGDAWgBR10oyW
Rw11jxow5a5ygFueX/H1zjAPBgNVHRMBAf8EBTADAQH/MBMGA1UdJQQMMAoGCCsG
AQUFBwMDMAoGCCqGSM49BAMCA0cAMEQCIF7J4iqARg2R9OU1zqD8w4rznl3gQjvP
y9vIOOqdZFcNAiBOaunX/pJWp+san+H30iAsm86XcEFvjONVSJIe6Z73/Q==
-----END CERTIFICATE-----)";
const char kSameNamePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBqDCCAU6gAwIBAgIUNQRTjAeuEe51yiZ59zVv8+nfg6MwCgYIKoZIzj0EAwIw
HjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgU2lnbmluZzAgFw0yNjEyMTMwMTQzMTha
GA8yMTI2MTExOTAxNDMxOFowHjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgU2lnbmlu
ZzBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABPpQJvLz8JH7hCmlcAnA4KaqLNja
O3kIqfrQ3hgaEzS5NfVFyJ+gq8xZjcd1nKcON9rq6+mOEpTblXIbqaaN5t+jaDBm
MB0GA1UdDgQWBBR28SS4XUO4r2S3DrSXUFKPKZl6IzAfBgNVHSMEGDAWgBR28SS4
XUO4r2S3DrSXUFKPKZl6IzAPBgNVHRMBAf8EBTADAQH/MBMGA1UdJQQMMAoGCCsG
AQUFBwMDMAoGCCqGSM49BAMCA0gAMEUCIQC2sfGSmaGT13gZW5SPUNQ2hw4vDEcq
yqFIjk9Ml63uZAIgCKALBXmRINGJY/vx+y5Rg6UhiDgNr1LMnojQSTQU6ww=
-----END CERTIFICATE-----)";
const char kRootPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBkzCCATmgAwIBAgIUAtA/IXh3DFmb4do2PL+KQpVIHvQwCgYIKoZIzj0EAwIw
HjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgUm9vdCBDQTAgFw0yNjEyMTMwMTQzMTha
GA8yMTI2MTExOTAxNDMxOFowHjEcMBoGA1UEAwwTT3J2ZXhhIFRlc3QgUm9vdCBD
QTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABALWB3nEP4kGr9SeLkLHg3FDX9YQ
wWkUn/40O5MA9ektlt+Rn1lYuq5ZR9ymvRf/FtMEMxf2OfqhFZOyRmthTjWjUzBR
MB0GA1UdDgQWBBQPwB6WMH0B+0fNm3GJqOkIst+glDAfBgNVHSMEGDAWgBQPwB6W
MH0B+0fNm3GJqOkIst+glDAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gA
MEUCIQDz5i5VYJ27wVmBX2MDCCT8r+SGt+GTfeNy2zv036n6NAIgSCtiYuxd/7pk
x0OcEqDUTSGCwCPDMnaRYADR32aHT4o=
-----END CERTIFICATE-----)";
const char kIssuingPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBizCCATGgAwIBAgIJAIvfRURiELBgMAoGCCqGSM49BAMCMB4xHDAaBgNVBAMM
E09ydmV4YSBUZXN0IFJvb3QgQ0EwIBcNMjYxMjEzMDE0MzE5WhgPMjEyNjExMTkw
MTQzMTlaMCExHzAdBgNVBAMMFk9ydmV4YSBUZXN0IElzc3VpbmcgQ0EwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAARPoZKRd/E1MvR3D0WWdUxObaW9uS0hMvfGqPqi
o7JJEMz37GbBJVW9faSLtAoAkZ5AtDencjsCGW1i0nQQsg89o1MwUTAPBgNVHRMB
Af8EBTADAQH/MB0GA1UdDgQWBBQmkzzltUfmxEa2+uOWNFrzUPzgjjAfBgNVHSME
GDAWgBQPwB6WMH0B+0fNm3GJqOkIst+glDAKBggqhkjOPQQDAgNIADBFAiEAlW9L
UHxRZrq5U/bE3kQ95voHhk97QMReqwqMZCXmvhkCICfCVcg5D/MPuorUTsMxkUnI
M8tJa1XKwmfx45UQpd+y
-----END CERTIFICATE-----)";
const char kLeafPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBjTCCATSgAwIBAgIIf3ILzOxjiYUwCgYIKoZIzj0EAwIwITEfMB0GA1UEAwwW
T3J2ZXhhIFRlc3QgSXNzdWluZyBDQTAgFw0yNjEyMTMwMTQzMTlaGA8yMTI2MTEx
OTAxNDMxOVowHjEcMBoGA1UEAwwTT3J2ZXhhIENvZGUgU2lnbmluZzBZMBMGByqG
SM49AgEGCCqGSM49AwEHA0IABEYZgveDdgb0DNf9b1CbPkzaKI6Rm96U6HKkXPlq
x6R98wPUhuBU029HCpvV4xbRMk2VeNT1xSc9bYyLZVPYlJSjVzBVMBMGA1UdJQQM
MAoGCCsGAQUFBwMDMB0GA1UdDgQWBBSn5jyOalhgUj0Dh3uz0hzb4YfdCzAfBgNV
HSMEGDAWgBQmkzzltUfmxEa2+uOWNFrzUPzgjjAKBggqhkjOPQQDAgNHADBEAiAB
DuQOttZfuIwJpIXBv2GRcqPZQep0kAj+9dq3WSIDMgIgKXY66njYnCmIXrg3C2e4
OLwrC7qYtrhYTz7d+wtBYZE=
-----END CERTIFICATE-----)";
const char kOtherRootPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBljCCATugAwIBAgIUOdccxP5uiN0prQ2cgM0m9acQN7IwCgYIKoZIzj0EAwIw
HzEdMBsGA1UEAwwUU29tZW9uZSBFbHNlIFJvb3QgQ0EwIBcNMjYxMjEzMDE0MzIw
WhgPMjEyNjExMTkwMTQzMjBaMB8xHTAbBgNVBAMMFFNvbWVvbmUgRWxzZSBSb290
IENBMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAESb8FjN0FX0qRLyQNU/+iuA6p
451BAJf+LRxr4t+VQGTg+tnHBj3D+8Tpq1+eP3GD2i1UC7NqPQ4c/R3gjeiypaNT
MFEwHQYDVR0OBBYEFAxHuzlSMwxukQ0RAZK0TTSX9WmNMB8GA1UdIwQYMBaAFAxH
uzlSMwxukQ0RAZK0TTSX9WmNMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID
SQAwRgIhALSz/CHmGa8vIgBorXzzZRoNzisn573xgw1v5z4k476bAiEAkwxHixtB
nuYRatY60Ln+uqLzYdx3O9zuDmCPPUlcZAE=
-----END CERTIFICATE-----)";
const char kOtherLeafPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBjTCCATOgAwIBAgIJAO4Kg0IXqZf9MAoGCCqGSM49BAMCMB8xHTAbBgNVBAMM
FFNvbWVvbmUgRWxzZSBSb290IENBMCAXDTI2MTIxMzAxNDMyMFoYDzIxMjYxMTE5
MDE0MzIwWjAeMRwwGgYDVQQDDBNPcnZleGEgQ29kZSBTaWduaW5nMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAEu1u/zVSXH5XtRcEu9YKkRQin5eee9HZb4LvrbO9g
cMY5Mr7iRD0SLi4EylwJCB/8nh8qA8aAk0TM57g6BiB01KNXMFUwEwYDVR0lBAww
CgYIKwYBBQUHAwMwHQYDVR0OBBYEFK35j7ttncs9Gs13igTmji7KDHGxMB8GA1Ud
IwQYMBaAFAxHuzlSMwxukQ0RAZK0TTSX9WmNMAoGCCqGSM49BAMCA0gAMEUCIEKr
vgaphDgkJ75g7MrADBETDk2aQo45S4Qn+LGaHajzAiEA7JedauZwZKsII2DY9IZF
Gyewjtav4rnCm3XANt/fYsk=
-----END CERTIFICATE-----)";

// Their SHA-256 fingerprints, as openssl x509 -outform DER | sha256sum gives them.
const char kVendorSha256[] = "2936c3aff9896ffe9df07226234fe52ed7326246cec1b121a713dd257bf51d1d";
const char kSameNameSha256[] = "fe927508fbed416cca4b66acb9cf892004883e2e49716d9351e3bd0d9d7698a5";
const char kRootSha256[] = "9f158c8b314b20f1a1a33158f4d74e293811f1dcb9d7f35c20eac209242611ca";
const char kIssuingSha256[] = "229dc18bed930b57a49d143af05fd7a0767c639449917623910d309786a315d2";
const char kLeafSha256[] = "3071a63716da1f27f2353ab71dbbcc6e8bb36127da41378223d974879e5469e8";
const char kOtherRootSha256[] = "0c16b05684d630e745d4faa497cefeefcaa06e354a9b75771be00996d7f8911d";
const char kOtherLeafSha256[] = "7b592fc4e1b4577f013dcda96ecc78f904b7bcfa33322d280772b625c2b593bf";

std::string Der(const char* pem) {
    std::vector<std::string> certificates;
    EXPECT_TRUE(ReadPemCertificates(pem, certificates));
    EXPECT_EQ(certificates.size(), 1u);
    return certificates.empty() ? std::string() : certificates[0];
}

Sha256Digest Digest(const char* hex) {
    Sha256Digest digest{};
    EXPECT_TRUE(ParseDigestHex(hex, digest));
    return digest;
}

// A signature as ReadAuthenticode gives it, by `signer`, carrying `chain` too.
AuthenticodeSignature SignedBy(const char* signer, std::vector<const char*> chain = {}) {
    AuthenticodeSignature signature;
    signature.present = true;
    signature.digestMatches = true;
    signature.timeStamped = true;
    signature.signerCertificate = Der(signer);
    CertificateFields fields;
    EXPECT_TRUE(ReadCertificateFields(signature.signerCertificate, fields));
    EXPECT_TRUE(ReadCommonName(fields.subject, signature.signerName));
    signature.certificates.push_back(signature.signerCertificate);
    for (const char* pem : chain) signature.certificates.push_back(Der(pem));
    return signature;
}

std::multiset<Finding::Kind> Kinds(const CheckReport& report) {
    std::multiset<Finding::Kind> kinds;
    for (const Finding& finding : report.findings) {
        EXPECT_EQ(finding.severity, Finding::Severity::kError);
        kinds.insert(finding.kind);
    }
    return kinds;
}

TEST(Certificates, ReadsEachCertificateOfAPemFileAndItsFingerprint) {
    std::string file = std::string("Orvexa Test Root CA\n") + kRootPem + "\n\n" + kIssuingPem +
                       "\r\n-----BEGIN PRIVATE KEY-----\nnot read\n-----END PRIVATE KEY-----\n";
    std::vector<std::string> certificates;
    ASSERT_TRUE(ReadPemCertificates(file, certificates));
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(DigestHex(CertificateFingerprint(certificates[0])), kRootSha256);
    EXPECT_EQ(DigestHex(CertificateFingerprint(certificates[1])), kIssuingSha256);
    for (const auto& known :
         {std::make_pair(kVendorPem, kVendorSha256), std::make_pair(kSameNamePem, kSameNameSha256),
          std::make_pair(kLeafPem, kLeafSha256), std::make_pair(kOtherRootPem, kOtherRootSha256),
          std::make_pair(kOtherLeafPem, kOtherLeafSha256)}) {
        EXPECT_EQ(DigestHex(CertificateFingerprint(Der(known.first))), known.second);
    }
    CertificateFields fields;
    ASSERT_TRUE(ReadCertificateFields(certificates[1], fields));
    std::string issuer, subject;
    ASSERT_TRUE(ReadCommonName(fields.issuer, issuer));
    ASSERT_TRUE(ReadCommonName(fields.subject, subject));
    EXPECT_EQ(issuer, "Orvexa Test Root CA");
    EXPECT_EQ(subject, "Orvexa Test Issuing CA");

    ASSERT_TRUE(ReadPemCertificates("no certificate here", certificates));
    EXPECT_TRUE(certificates.empty());
    std::string broken = kRootPem;
    broken[100] = '*';
    EXPECT_FALSE(ReadPemCertificates(broken, certificates)) << "not base64";
    std::string cut = kRootPem;
    cut.erase(cut.find("-----END"));
    EXPECT_FALSE(ReadPemCertificates(cut, certificates)) << "no end line";
}

TEST(Certificates, AFingerprintIsReadAsPeopleCopyIt) {
    const Sha256Digest vendor = Digest(kVendorSha256);
    std::string upper = kVendorSha256;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string colons;
    for (size_t i = 0; i < upper.size(); i += 2) colons += (i ? ":" : "") + upper.substr(i, 2);
    struct Case {
        std::string text;
        bool read;
    } cases[] = {
        {kVendorSha256, true},
        {upper, true},
        {colons, true},  // openssl x509 -fingerprint -sha256
        {std::string(kVendorSha256).substr(1), false},
        {std::string(kVendorSha256) + "0", false},
        {colons.substr(0, colons.size() - 3), false},
        {colons.substr(1), false},
        {"sha256 Fingerprint=" + colons, false},
        {std::string(kVendorSha256).replace(10, 1, "g"), false},
        {std::string(colons).replace(2, 1, "-"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Sha256Digest digest{};
        EXPECT_EQ(ParseFingerprint(c.text, digest), c.read);
        if (c.read) {
            EXPECT_EQ(digest, vendor);
        }
    }
}

TEST(ReleaseCheck, OnlyTheVendorsCertificatePasses) {
    using Kind = Finding::Kind;
    struct Case {
        const char* name;
        AuthenticodeSignature signature;
        const char* fingerprint;  // --signer-sha256, or null
        const char* ca;           // --ca's file, or null
        const char* publisher;    // --publisher, or null
        std::multiset<Kind> expected;
    } cases[] = {
        {"the vendor's certificate by fingerprint",
         SignedBy(kVendorPem),
         kVendorSha256,
         nullptr,
         nullptr,
         {}},
        {"a self-signed certificate of the same name, by fingerprint",
         SignedBy(kSameNamePem),
         kVendorSha256,
         nullptr,
         nullptr,
         {Kind::kNotTheVendorCertificate}},
        {"... whose name --publisher accepts",
         SignedBy(kSameNamePem),
         kVendorSha256,
         nullptr,
         "Orvexa Test Signing",
         {Kind::kNotTheVendorCertificate}},
        {"the vendor's self-signed certificate as its own CA",
         SignedBy(kVendorPem),
         nullptr,
         kVendorPem,
         nullptr,
         {}},
        {"a self-signed certificate of the same name, by CA",
         SignedBy(kSameNamePem),
         nullptr,
         kVendorPem,
         "Orvexa Test Signing",
         {Kind::kNotIssuedByTheCa}},
        {"issued below the root, through the issuing CA it carries",
         SignedBy(kLeafPem, {kIssuingPem}),
         nullptr,
         kRootPem,
         nullptr,
         {}},
        {"issued by the CA named", SignedBy(kLeafPem), nullptr, kIssuingPem, nullptr, {}},
        {"the issuing CA not carried",
         SignedBy(kLeafPem),
         nullptr,
         kRootPem,
         nullptr,
         {Kind::kNotIssuedByTheCa}},
        {"the same name issued by another CA",
         SignedBy(kOtherLeafPem, {kOtherRootPem, kIssuingPem}),
         nullptr,
         kRootPem,
         "Orvexa Code Signing",
         {Kind::kNotIssuedByTheCa}},
        {"a root carried is not a root trusted",
         SignedBy(kOtherLeafPem, {kOtherRootPem}),
         nullptr,
         kRootPem,
         nullptr,
         {Kind::kNotIssuedByTheCa}},
        {"fingerprint and CA both",
         SignedBy(kLeafPem, {kIssuingPem}),
         kLeafSha256,
         kRootPem,
         nullptr,
         {}},
        {"fingerprint and CA, both wrong",
         SignedBy(kOtherLeafPem, {kOtherRootPem}),
         kLeafSha256,
         kRootPem,
         nullptr,
         {Kind::kNotTheVendorCertificate, Kind::kNotIssuedByTheCa}},
        {"the right certificate, another publisher named",
         SignedBy(kVendorPem),
         kVendorSha256,
         nullptr,
         "Orvexa",
         {Kind::kNotThePublisher}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseOptions options;
        if (c.fingerprint != nullptr) {
            options.haveSignerFingerprint = true;
            options.signerFingerprint = Digest(c.fingerprint);
        }
        if (c.ca != nullptr) {
            options.caFile = "ca.pem";
            ASSERT_TRUE(ReadPemCertificates(c.ca, options.caCertificates));
        }
        if (c.publisher != nullptr) options.publisher = c.publisher;
        CheckReport report;
        CheckSigner("RIZezuvu.exe", c.signature, options, report);
        EXPECT_EQ(Kinds(report), c.expected) << FormatReportText(report, CheckOptions());
    }
}

TEST(ReleaseCheck, WithoutTheVendorsCertificateNoPackageShips) {
    using Kind = Finding::Kind;
    PackageContents package;  // no RIZezuvu.exe: nothing of the folder is read
    CheckReport unnamed;
    CheckRelease("package", package, ReleaseOptions(), unnamed);
    EXPECT_EQ(unnamed.exitStatus(), 2);
    EXPECT_EQ(Kinds(unnamed).count(Kind::kNoVendorCertificate), 1u);

    ReleaseOptions publisherOnly;
    publisherOnly.publisher = "Orvexa Test Signing";
    CheckReport named;
    CheckRelease("package", package, publisherOnly, named);
    EXPECT_EQ(Kinds(named).count(Kind::kNoVendorCertificate), 1u) << "a name is not a certificate";

    for (bool byFingerprint : {true, false}) {
        ReleaseOptions options;
        if (byFingerprint) {
            options.haveSignerFingerprint = true;
            options.signerFingerprint = Digest(kVendorSha256);
        } else {
            options.caFile = "ca.pem";
            options.caCertificates = {Der(kVendorPem)};
        }
        CheckReport report;
        CheckRelease("package", package, options, report);
        EXPECT_EQ(Kinds(report).count(Kind::kNoVendorCertificate), 0u);
        EXPECT_EQ(report.exitStatus(), 2) << "still no RIZezuvu.exe";
    }
}

}  // namespace
