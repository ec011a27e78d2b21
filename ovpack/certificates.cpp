/*
 * Reads X.509 certificates from DER without checking any signature: a certificate's serial, issuer
 * and subject, a Name's common name, PEM files decoded from base64, and fingerprints typed in hex.
 * ReadCertificateFields is the test every other function relies on: PEM blocks, chain links and
 * name-comparable anchors are used only when it reads them. LeadsToAnchor then links certificates
 * by comparing an issuer Name with a subject Name, byte for byte, in the whole-element form those
 * fields keep.
 */
#include "ovpack/certificates.h"

#include "ovpack/der_reader.h"

namespace {

constexpr unsigned char kCommonNameOid[] = {0x55, 0x04, 0x03};

// The value of one base64 character; -1 for any other.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 with line breaks and spaces anywhere, '=' padding only at the end.
bool DecodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    unsigned int bits = 0;
    int held = 0;
    size_t padding = 0;
    size_t digits = 0;
    // Each digit adds six bits, and a byte comes out whenever eight are held. For "TWE=", the
    // three digits give 18 bits, two bytes come out and 2 bits are left over; the digit and
    // padding count is 4, a multiple of four. A digit after '=' fails, and so do more than two
    // '='.
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = Base64Value(c);
        if (value < 0 || padding > 0) return false;
        ++digits;
        bits = (bits << 6) | static_cast<unsigned int>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xff));
        }
    }
    return padding <= 2 && (digits + padding) % 4 == 0;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool ReadCertificateFields(const std::string& der, CertificateFields& fields) {
    DerBytes in = DerBytes::Of(der);
    DerBytes certificate, tbs, version, serial, ignored, issuer, subject;
    // `in.size != 0` rejects bytes after the certificate. Inside it only the TBSCertificate is
    // read; the signature algorithm and value after it are not.
    if (!DerTake(in, der::kSequence, certificate) || in.size != 0 ||
        !DerTake(certificate, der::kSequence, tbs)) {
        return false;
    }
    // The version [0] is optional (without it the certificate is version 1), so it is taken only
    // when its tag comes first.
    if (tbs.size > 0 && tbs.data[0] == der::kContext0 && !DerTake(tbs, der::kContext0, version))
        return false;
    // After the serial come the signature algorithm, issuer, validity and subject. The issuer and
    // subject are kept as whole elements, tag and length included.
    if (!DerTake(tbs, der::kInteger, serial) || !DerTake(tbs, der::kSequence, ignored) ||
        !DerTake(tbs, der::kSequence, ignored, &issuer) || !DerTake(tbs, der::kSequence, ignored) ||
        !DerTake(tbs, der::kSequence, ignored, &subject)) {
        return false;
    }
    fields.serial = serial.Text();
    fields.issuer = issuer.Text();
    fields.subject = subject.Text();
    return true;
}

bool ReadCommonName(const std::string& nameDer, std::string& text) {
    DerBytes whole = DerBytes::Of(nameDer);
    DerBytes name;
    if (!DerTake(whole, der::kSequence, name)) return false;
    // A Name is a SEQUENCE of SETs, each holding type-and-value pairs. The first CN pair with at
    // least two bytes after its identifier decides the result. A text string type returns its
    // bytes, a BMPString returns only when it is ASCII, and any other type returns false without
    // searching further.
    while (name.size > 0) {
        DerBytes rdn;
        if (!DerTake(name, der::kSet, rdn)) return false;
        while (rdn.size > 0) {
            DerBytes pair, oid;
            if (!DerTake(rdn, der::kSequence, pair) || !DerTake(pair, der::kObjectId, oid))
                return false;
            if (!oid.Equals(kCommonNameOid, sizeof kCommonNameOid) || pair.size < 2) continue;
            unsigned char tag = pair.data[0];
            DerBytes value;
            if (!DerTake(pair, tag, value)) return false;
            if (tag == der::kUtf8String || tag == der::kPrintableString ||
                tag == der::kTeletexString || tag == der::kIa5String) {
                text = value.Text();
                return true;
            }
            // A BMPString is big-endian UTF-16. For "Ab" the bytes are 00 41 00 62: each high byte
            // must be zero and each low byte below 0x80. An odd length falls to the final false.
            if (tag == der::kBmpString && value.size % 2 == 0) {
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

Sha256Digest CertificateFingerprint(const std::string& der) { return Sha256::Of(der); }

bool ReadPemCertificates(const std::string& text, std::vector<std::string>& certificates) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    certificates.clear();
    // Each search resumes after the previous END marker, so text between blocks is never decoded,
    // and a BEGIN without its END fails the whole read. `certificates` is cleared first, so after
    // a failure it may still hold the blocks read before it.
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        size_t start = at + kBegin.size();
        size_t end = text.find(kEnd, start);
        if (end == std::string::npos) return false;
        std::string der;
        CertificateFields fields;
        if (!DecodeBase64(text.substr(start, end - start), der) ||
            !ReadCertificateFields(der, fields)) {
            return false;
        }
        certificates.push_back(der);
        at = end + kEnd.size();
    }
    return true;
}

bool ParseFingerprint(const std::string& text, Sha256Digest& digest) {
    // The colon form has 95 characters: 64 digits and 31 colons. Positions 2, 5, 8 and so on must
    // be colons; the digits are gathered and parsed like the plain form.
    if (text.size() == 64) return ParseDigestHex(text, digest);
    // "AB:CD:...": a colon after every pair but the last.
    if (text.size() != 32 * 3 - 1) return false;
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != ':') return false;
        } else {
            if (!IsHexDigit(text[i])) return false;
            hex.push_back(text[i]);
        }
    }
    return ParseDigestHex(hex, digest);
}

bool LeadsToAnchor(const std::string& certificate, const std::vector<std::string>& carried,
                   const std::vector<std::string>& anchors) {
    // An anchor that doesn't read as a certificate can still match byte for byte, but it offers no
    // subject to compare with an issuer.
    std::vector<CertificateFields> anchorFields;
    for (const std::string& anchor : anchors) {
        CertificateFields fields;
        if (ReadCertificateFields(anchor, fields)) anchorFields.push_back(fields);
    }
    // Breadth first, each carried certificate taken at most once: a
    // signature's bytes may hold loops or many certificates of one name.
    std::vector<bool> taken(carried.size(), false);
    std::vector<std::string> level{certificate};
    // Each pass goes one link further from `certificate`, and after kMaxChainLength passes the
    // search gives up. A self-issued certificate that isn't itself an anchor ends its branch, so a
    // self-signed anchor is trusted only as itself.
    for (int step = 0; step < kMaxChainLength && !level.empty(); ++step) {
        std::vector<std::string> next;
        for (const std::string& current : level) {
            for (const std::string& anchor : anchors) {
                if (current == anchor) return true;
            }
            CertificateFields fields;
            if (!ReadCertificateFields(current, fields) || fields.issuer == fields.subject)
                continue;
            for (const CertificateFields& anchor : anchorFields) {
                if (anchor.subject == fields.issuer) return true;
            }
            // `taken` is shared by every branch and level, so a carried certificate is followed
            // only from the first certificate that reaches it. Carried certificates that don't
            // read are never followed.
            for (size_t i = 0; i < carried.size(); ++i) {
                CertificateFields issuer;
                if (!taken[i] && carried[i] != current &&
                    ReadCertificateFields(carried[i], issuer) && issuer.subject == fields.issuer) {
                    taken[i] = true;
                    next.push_back(carried[i]);
                }
            }
        }
        level.swap(next);
    }
    return false;
}
