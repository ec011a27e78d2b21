// Reading DER (the encoding of X.509 certificates and of PKCS #7
// signatures) from untrusted bytes: every length is checked against what
// holds it. One-byte tags and definite lengths of at most four bytes only,
// which is all a certificate or an Authenticode signature uses.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// A run of bytes inside a buffer the caller keeps; reading takes from its front.
struct DerBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    static DerBytes Of(const std::string& bytes) {
        return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
    bool Equals(const unsigned char* other, size_t otherSize) const {
        return size == otherSize && (size == 0 || std::memcmp(data, other, size) == 0);
    }
    bool Equals(const DerBytes& other) const { return Equals(other.data, other.size); }
};

// The DER tags ovpack meets.
namespace der {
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
}  // namespace der

// Takes one element (tag, length, contents) from the front of `in`: its
// contents in `contents`, the whole element in `whole` when asked.
inline bool DerTake(DerBytes& in, unsigned char tag, DerBytes& contents,
                    DerBytes* whole = nullptr) {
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
inline bool DerSkip(DerBytes& in) {
    DerBytes ignored;
    return in.size > 0 && DerTake(in, in.data[0], ignored);
}
