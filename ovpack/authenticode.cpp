#include "ovpack/authenticode.h"

#include <cstdint>
#include <cstring>

#include "platform/sha256.h"

namespace {

// A run of bytes inside the file; reading takes from its front.
struct Bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    bool Equals(const unsigned char* other, size_t otherSize) const {
        return size == otherSize && (size == 0 || std::memcmp(data, other, size) == 0);
    }
    bool Equals(const Bytes& other) const { return Equals(other.data, other.size); }
};

// The DER tags this reader meets.
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kObjectId = 0x06;
constexpr unsigned char kUtf8String = 0x0c;
constexpr unsigned char kPrintableString = 0x13;
constexpr unsigned char kTeletexString = 0x14;
constexpr unsigned char kIa5String = 0x16;
constexpr unsigned char kBmpString = 0x1e;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kContext0 = 0xa0;  // [0], constructed
constexpr unsigned char kContext1 = 0xa1;  // [1], constructed

// The object identifiers, as their encoded contents.
constexpr unsigned char kSignedDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
constexpr unsigned char kIndirectDataOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                              0x82, 0x37, 0x02, 0x01, 0x04};
constexpr unsigned char kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr unsigned char kCommonNameOid[] = {0x55, 0x04, 0x03};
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

template <size_t N>
bool IsOid(const Bytes& oid, const unsigned char (&expected)[N]) {
    return oid.Equals(expected, N);
}

// Takes one element (tag, length, contents) from the front of `in`: its
// contents in `contents`, the whole element in `whole` when asked. DER only:
// one-byte tags, definite lengths of at most four bytes, each within `in`.
bool Take(Bytes& in, unsigned char tag, Bytes& contents, Bytes* whole = nullptr) {
    if (in.size < 2 || in.data[0] != tag) return false;
    size_t header = 2;
    size_t length = in.data[1];
    if (length & 0x80) {
        size_t count = length & 0x7f;
        if (count == 0 || count > 4 || in.size - 2 < count) return false;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | in.data[2 + i];
        header += count;
    }
    if (in.size - header < length) return false;
    contents = {in.data + header, length};
    if (whole != nullptr) *whole = {in.data, header + length};
    in.data += header + length;
    in.size -= header + length;
    return true;
}

// Takes one element whatever its tag.
bool Skip(Bytes& in) {
    Bytes ignored;
    return in.size > 0 && Take(in, in.data[0], ignored);
}

// The common name in a Name (RDNSequence), as text: the string types a
// certificate uses; a BMPString only when it is ASCII.
bool CommonName(Bytes name, std::string& text) {
    while (name.size > 0) {
        Bytes rdn;
        if (!Take(name, kSet, rdn)) return false;
        while (rdn.size > 0) {
            Bytes pair, oid;
            if (!Take(rdn, kSequence, pair) || !Take(pair, kObjectId, oid)) return false;
            if (!IsOid(oid, kCommonNameOid) || pair.size < 2) continue;
            unsigned char tag = pair.data[0];
            Bytes value;
            if (!Take(pair, tag, value)) return false;
            if (tag == kUtf8String || tag == kPrintableString || tag == kTeletexString ||
                tag == kIa5String) {
                text.assign(reinterpret_cast<const char*>(value.data), value.size);
                return true;
            }
            if (tag == kBmpString && value.size % 2 == 0) {
                text.clear();
                for (size_t i = 0; i < value.size; i += 2) {
                    if (value.data[i] != 0 || value.data[i + 1] >= 0x80) return false;
                    text.push_back(static_cast<char>(value.data[i + 1]));
                }
                return true;
            }
            return false;
        }
    }
    return false;
}

// The subject's common name of the certificate in `certificates` whose
// issuer and serial number are the signer's.
bool SignerName(Bytes certificates, const Bytes& issuer, const Bytes& serial, std::string& name) {
    while (certificates.size > 0) {
        Bytes certificate, tbs, version, ignored, certificateSerial, certificateIssuer, subject;
        if (certificates.data[0] != kSequence) {
            // Attribute certificates and the like: not the signer's.
            if (!Skip(certificates)) return false;
            continue;
        }
        if (!Take(certificates, kSequence, certificate) || !Take(certificate, kSequence, tbs))
            return false;
        if (tbs.size > 0 && tbs.data[0] == kContext0 && !Take(tbs, kContext0, version))
            return false;
        if (!Take(tbs, kInteger, certificateSerial) || !Take(tbs, kSequence, ignored) ||
            !Take(tbs, kSequence, ignored, &certificateIssuer) || !Take(tbs, kSequence, ignored) ||
            !Take(tbs, kSequence, subject)) {
            return false;
        }
        if (certificateSerial.Equals(serial) && certificateIssuer.Equals(issuer))
            return CommonName(subject, name);
    }
    return false;
}

// Whether the signer's unsigned attributes hold a time-stamp.
bool HasTimeStamp(Bytes attributes) {
    while (attributes.size > 0) {
        Bytes attribute, oid, values;
        if (!Take(attributes, kSequence, attribute) || !Take(attribute, kObjectId, oid) ||
            !Take(attribute, kSet, values)) {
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
    auto at = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    if (size < kCertificateHeader) {
        signature.fault = "its certificate table is too short";
        return signature;
    }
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
    Bytes in{at + kCertificateHeader, length - kCertificateHeader};
    const std::string unreadable = "its PKCS #7 signature can't be read";
    Bytes contentInfo, oid, wrapped, signedData, ignored, encapsulated, indirect, indirectData,
        digestInfo, algorithm, digest, certificates, signerInfos, signerInfo, issuerAndSerial,
        issuer, issuerContents, serial, unsignedAttributes;
    if (!Take(in, kSequence, contentInfo) || !Take(contentInfo, kObjectId, oid) ||
        !IsOid(oid, kSignedDataOid) || !Take(contentInfo, kContext0, wrapped) ||
        !Take(wrapped, kSequence, signedData) || !Take(signedData, kInteger, ignored) ||
        !Take(signedData, kSet, ignored) || !Take(signedData, kSequence, encapsulated) ||
        !Take(encapsulated, kObjectId, oid)) {
        signature.fault = unreadable;
        return signature;
    }
    if (!IsOid(oid, kIndirectDataOid) || !Take(encapsulated, kContext0, indirect) ||
        !Take(indirect, kSequence, indirectData) || !Take(indirectData, kSequence, ignored) ||
        !Take(indirectData, kSequence, digestInfo) || !Take(digestInfo, kSequence, algorithm) ||
        !Take(algorithm, kObjectId, oid) || !Take(digestInfo, kOctetString, digest)) {
        signature.fault = "its signature is not Authenticode's (no digest of the program)";
        return signature;
    }
    if (!IsOid(oid, kSha256Oid) || digest.size != sizeof(Sha256Digest)) {
        signature.fault = "its signature's digest is not SHA-256";
        return signature;
    }
    if (signedData.size > 0 && signedData.data[0] == kContext0 &&
        !Take(signedData, kContext0, certificates)) {
        signature.fault = unreadable;
        return signature;
    }
    if (signedData.size > 0 && signedData.data[0] == kContext1 && !Skip(signedData)) {
        signature.fault = unreadable;
        return signature;
    }
    // Authenticode has exactly one signer.
    if (!Take(signedData, kSet, signerInfos) || !Take(signerInfos, kSequence, signerInfo) ||
        signerInfos.size != 0 || !Take(signerInfo, kInteger, ignored) ||
        !Take(signerInfo, kSequence, issuerAndSerial) ||
        !Take(issuerAndSerial, kSequence, issuerContents, &issuer) ||
        !Take(issuerAndSerial, kInteger, serial) || !Take(signerInfo, kSequence, ignored)) {
        signature.fault = unreadable;
        return signature;
    }
    // The signed attributes, the signature's algorithm and the signature itself.
    if ((signerInfo.size > 0 && signerInfo.data[0] == kContext0 && !Skip(signerInfo)) ||
        !Take(signerInfo, kSequence, ignored) || !Take(signerInfo, kOctetString, ignored)) {
        signature.fault = unreadable;
        return signature;
    }
    if (signerInfo.size > 0 && !Take(signerInfo, kContext1, unsignedAttributes)) {
        signature.fault = unreadable;
        return signature;
    }
    std::string signerName;
    if (!SignerName(certificates, issuer, serial, signerName)) {
        signature.fault = "its signer's certificate is not in the signature";
        return signature;
    }
    signature.signerName = signerName;
    Sha256Digest actual = ProgramDigest(bytes, image);
    signature.digestMatches = digest.Equals(actual.data(), actual.size());
    signature.timeStamped = HasTimeStamp(unsignedAttributes);
    return signature;
}
