/*
 * Walks a signed program's certificate table layer by layer: the WIN_CERTIFICATE header, then the
 * PKCS #7 ContentInfo and SignedData, the indirect data that carries the program's digest, the
 * optional certificates, and the single SignerInfo with its issuer, serial and unsigned
 * attributes. Each layer is taken with DerTake from the contents of the layer above, so no length
 * can reach past what holds it. The first layer that doesn't read sets `fault` and returns. Only
 * when every layer reads does it find the signer's certificate among those carried, read its
 * common name, hash the program as Authenticode does, compare the two digests and look for a
 * time-stamp.
 */
#include "ovpack/authenticode.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ovpack/certificates.h"
#include "ovpack/der_reader.h"
#include "platform/sha256.h"

namespace {

// The object identifiers, as their encoded contents.
constexpr unsigned char kSignedDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
constexpr unsigned char kIndirectDataOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                              0x82, 0x37, 0x02, 0x01, 0x04};
constexpr unsigned char kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// The time-stamps a signer's unsigned attributes may hold: PKCS #9's
// counterSignature (Authenticode's older time-stamp), Microsoft's RFC 3161
// time-stamp (what signtool /tr and osslsigncode -ts write) and CMS's
// id-aa-timeStampToken.
constexpr unsigned char kCounterSignatureOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                  0x0d, 0x01, 0x09, 0x06};
constexpr unsigned char kMsTimeStampOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                             0x82, 0x37, 0x03, 0x03, 0x01};
constexpr unsigned char kTimeStampTokenOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                                                0x01, 0x09, 0x10, 0x02, 0x0e};

// Compares an identifier's contents with one of the tables above. N comes from the array's type,
// and Equals checks the sizes first, so a shorter or longer identifier never matches.
template <size_t N>
bool IsOid(const DerBytes& oid, const unsigned char (&expected)[N]) {
    return oid.Equals(expected, N);
}

// The certificates a signature carries (DER), and among them the one whose
// issuer and serial number are the signer's.
bool Certificates(DerBytes certificates, const DerBytes& issuer, const DerBytes& serial,
                  std::vector<std::string>& all, std::string& signer) {
    // Walks the certificates field one element at a time. Every certificate that reads is
    // collected, and the first whose issuer Name and serial match the signer's, byte for byte,
    // becomes the signer. An element that is a SEQUENCE but not a certificate fails the whole
    // walk. An empty field, from a signature that carries no certificates, yields false.
    while (certificates.size > 0) {
        DerBytes contents, whole;
        if (certificates.data[0] != der::kSequence) {
            // Attribute certificates and the like: not the signer's.
            if (!DerSkip(certificates)) return false;
            continue;
        }
        if (!DerTake(certificates, der::kSequence, contents, &whole)) return false;
        CertificateFields fields;
        if (!ReadCertificateFields(whole.Text(), fields)) return false;
        all.push_back(whole.Text());
        // `signer.empty()` keeps the first match when several carried certificates share one
        // issuer and serial.
        if (signer.empty() && issuer.Equals(DerBytes::Of(fields.issuer)) &&
            serial.Equals(DerBytes::Of(fields.serial))) {
            signer = whole.Text();
        }
    }
    return !signer.empty();
}

// Whether the signer's unsigned attributes hold a time-stamp.
bool HasTimeStamp(DerBytes attributes) {
    // Each attribute is a SEQUENCE of an identifier and a SET of values. A time-stamp identifier
    // counts only when it has at least one value. Any attribute that doesn't read ends the search
    // with false, and with no unsigned attributes the loop never runs.
    while (attributes.size > 0) {
        DerBytes attribute, oid, values;
        if (!DerTake(attributes, der::kSequence, attribute) ||
            !DerTake(attribute, der::kObjectId, oid) || !DerTake(attribute, der::kSet, values)) {
            return false;
        }
        if ((IsOid(oid, kCounterSignatureOid) || IsOid(oid, kMsTimeStampOid) ||
             IsOid(oid, kTimeStampTokenOid)) &&
            values.size > 0) {
            return true;
        }
    }
    return false;
}

// The SHA-256 digest Authenticode takes of a program: every byte before the
// certificate table but the header checksum and the security directory's entry.
Sha256Digest ProgramDigest(const std::string& bytes, const PeImage& image) {
    Sha256 hash;
    size_t checksum = image.ChecksumOffset();
    size_t entry = image.SecurityEntryOffset();
    size_t end = image.SignatureOffset();
    // The three updates cover [0, checksum), [checksum+4, entry) and [entry+8, end), leaving out
    // the four checksum bytes and the directory entry's offset and size, which signing rewrites.
    // For example, with checksum 216, entry 408 and end 4096, they hash 216, then 188, then 3680
    // bytes. The caller has already checked that checksum+4 <= entry and entry+8 <= end, so no
    // length can go negative.
    hash.Update(bytes.data(), checksum);
    hash.Update(bytes.data() + checksum + 4, entry - (checksum + 4));
    hash.Update(bytes.data() + entry + 8, end - (entry + 8));
    return hash.Finish();
}

// The WIN_CERTIFICATE header: its length, revision 2.0 and type PKCS #7 SignedData.
constexpr size_t kCertificateHeader = 8;
constexpr uint16_t kCertificateRevision = 0x0200;
constexpr uint16_t kCertificateTypePkcs7 = 0x0002;

}  // namespace

AuthenticodeSignature ReadAuthenticode(const std::string& bytes, const PeImage& image) {
    AuthenticodeSignature signature;
    if (!image.IsSigned()) return signature;
    signature.present = true;
    // For a file of 5000 bytes whose table starts at 4096, the table's size must be exactly 904. A
    // size of 900 would leave four trailing bytes that are neither hashed nor signed.
    size_t offset = image.SignatureOffset();
    size_t size = image.SignatureSize();
    // The table must be the file's last bytes (nothing added after signing
    // escapes the digest) and lie after the headers the digest skips parts of.
    if (offset > bytes.size() || bytes.size() - offset != size ||
        offset < static_cast<size_t>(image.SecurityEntryOffset()) + 8 ||
        image.SecurityEntryOffset() < image.ChecksumOffset() + 4) {
        signature.fault = "its certificate table is not the end of the file";
        return signature;
    }
    // `at` is the table's first byte. The header's fields are little-endian, as everywhere in the
    // PE format.
    auto at = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    if (size < kCertificateHeader) {
        signature.fault = "its certificate table is too short";
        return signature;
    }
    // dwLength counts the 8-byte header too. For a table of 904 bytes, a length of 904 or of 900
    // (with 4 bytes of padding) passes. A length of 896 leaves 8 bytes over and fails, as does any
    // length above 904 or below 8.
    size_t length = static_cast<size_t>(at[0]) | static_cast<size_t>(at[1]) << 8 |
                    static_cast<size_t>(at[2]) << 16 | static_cast<size_t>(at[3]) << 24;
    uint16_t revision = static_cast<uint16_t>(at[4] | at[5] << 8);
    uint16_t type = static_cast<uint16_t>(at[6] | at[7] << 8);
    // One certificate, padded to eight bytes at most.
    if (length < kCertificateHeader || length > size || size - length >= 8) {
        signature.fault = "its certificate table does not hold one certificate";
        return signature;
    }
    if (revision != kCertificateRevision || type != kCertificateTypePkcs7) {
        signature.fault = "its certificate is not an Authenticode (PKCS #7) signature";
        return signature;
    }
    // The DER starts after the header and ends at dwLength, so the padding is never read as DER.
    DerBytes in{at + kCertificateHeader, length - kCertificateHeader};
    const std::string unreadable = "its PKCS #7 signature can't be read";
    DerBytes contentInfo, oid, wrapped, signedData, ignored, encapsulated, indirect, indirectData,
        digestInfo, algorithm, digest, certificates, signerInfos, signerInfo, issuerAndSerial,
        issuer, issuerContents, serial, unsignedAttributes;
    // ContentInfo must name SignedData and wrap it in [0]. The version and the digest algorithms
    // are read past, and the encapsulated content's identifier is left in `oid` for the next test.
    if (!DerTake(in, der::kSequence, contentInfo) || !DerTake(contentInfo, der::kObjectId, oid) ||
        !IsOid(oid, kSignedDataOid) || !DerTake(contentInfo, der::kContext0, wrapped) ||
        !DerTake(wrapped, der::kSequence, signedData) ||
        !DerTake(signedData, der::kInteger, ignored) || !DerTake(signedData, der::kSet, ignored) ||
        !DerTake(signedData, der::kSequence, encapsulated) ||
        !DerTake(encapsulated, der::kObjectId, oid)) {
        signature.fault = unreadable;
        return signature;
    }
    // The encapsulated content must be indirect data. Its first SEQUENCE is passed over, and its
    // DigestInfo yields the algorithm's identifier and the program's digest.
    if (!IsOid(oid, kIndirectDataOid) || !DerTake(encapsulated, der::kContext0, indirect) ||
        !DerTake(indirect, der::kSequence, indirectData) ||
        !DerTake(indirectData, der::kSequence, ignored) ||
        !DerTake(indirectData, der::kSequence, digestInfo) ||
        !DerTake(digestInfo, der::kSequence, algorithm) ||
        !DerTake(algorithm, der::kObjectId, oid) ||
        !DerTake(digestInfo, der::kOctetString, digest)) {
        signature.fault = "its signature is not Authenticode's (no digest of the program)";
        return signature;
    }
    // Requiring exactly the size of Sha256Digest makes the later comparison cover the whole
    // digest.
    if (!IsOid(oid, kSha256Oid) || digest.size != sizeof(Sha256Digest)) {
        signature.fault = "its signature's digest is not SHA-256";
        return signature;
    }
    // The certificates [0] and the CRLs [1] are both optional and come in that order, so each is
    // recognised by its first byte. With no [0], `certificates` stays empty and the signer can't
    // be found.
    if (signedData.size > 0 && signedData.data[0] == der::kContext0 &&
        !DerTake(signedData, der::kContext0, certificates)) {
        signature.fault = unreadable;
        return signature;
    }
    if (signedData.size > 0 && signedData.data[0] == der::kContext1 && !DerSkip(signedData)) {
        signature.fault = unreadable;
        return signature;
    }
    // Authenticode has exactly one signer.
    if (!DerTake(signedData, der::kSet, signerInfos) ||
        !DerTake(signerInfos, der::kSequence, signerInfo) || signerInfos.size != 0 ||
        !DerTake(signerInfo, der::kInteger, ignored) ||
        !DerTake(signerInfo, der::kSequence, issuerAndSerial) ||
        !DerTake(issuerAndSerial, der::kSequence, issuerContents, &issuer) ||
        !DerTake(issuerAndSerial, der::kInteger, serial) ||
        !DerTake(signerInfo, der::kSequence, ignored)) {
        signature.fault = unreadable;
        return signature;
    }
    // The signed attributes, the signature's algorithm and the signature itself.
    if ((signerInfo.size > 0 && signerInfo.data[0] == der::kContext0 && !DerSkip(signerInfo)) ||
        !DerTake(signerInfo, der::kSequence, ignored) ||
        !DerTake(signerInfo, der::kOctetString, ignored)) {
        signature.fault = unreadable;
        return signature;
    }
    // Anything left after the signature must be the unsigned attributes [1]. When nothing is left,
    // `unsignedAttributes` stays empty and no time-stamp is found.
    if (signerInfo.size > 0 && !DerTake(signerInfo, der::kContext1, unsignedAttributes)) {
        signature.fault = unreadable;
        return signature;
    }
    std::vector<std::string> carried;
    std::string signer;
    CertificateFields signerFields;
    // The issuer is compared as the whole Name element, tag and length included, which is the form
    // ReadCertificateFields keeps. The serial is compared as the INTEGER's contents on both sides.
    if (!Certificates(certificates, issuer, serial, carried, signer) ||
        !ReadCertificateFields(signer, signerFields)) {
        signature.fault = "its signer's certificate is not in the signature";
        return signature;
    }
    std::string signerName;
    if (!ReadCommonName(signerFields.subject, signerName)) {
        signature.fault = "its signer's certificate names no one (no common name)";
        return signature;
    }
    signature.signerName = signerName;
    signature.signerCertificate = signer;
    signature.certificates = carried;
    // The digest is taken only after the whole signature has read. A mismatch shows in
    // `digestMatches`, not in `fault`, so for a program changed after signing the caller still
    // gets the signer and the certificates.
    Sha256Digest actual = ProgramDigest(bytes, image);
    signature.digestMatches = digest.Equals(actual.data(), actual.size());
    signature.timeStamped = HasTimeStamp(unsignedAttributes);
    return signature;
}
