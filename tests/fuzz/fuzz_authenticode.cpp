// libFuzzer target: ovpack check --release reads a program's Authenticode
// signature, whose bytes anyone could have made. The input is the
// certificate table of a small PE image (a WIN_CERTIFICATE and what follows);
// any bytes must read safely, and a signature read as sound names its signer,
// whose certificate it carries; the walk from it towards an authority ends
// on whatever certificates the signature carries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovpack/authenticode.h"
#include "ovpack/certificates.h"
#include "ovpack/pe_image.h"

namespace {

void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Headers of a PE32+ image without sections, whose security directory names
// `size` bytes at the end of the headers.
std::string Headers(uint32_t size) {
    constexpr size_t kPe = 0x40, kOptional = kPe + 24, kHeaders = 0x200;
    std::string bytes(kHeaders, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3c, kPe);
    bytes.replace(kPe, 4, std::string("PE\0\0", 4));
    bytes[kPe + 4] = static_cast<char>(0x64);  // x86-64
    bytes[kPe + 5] = static_cast<char>(0x86);
    bytes[kPe + 20] = static_cast<char>(240);  // SizeOfOptionalHeader
    bytes[kOptional] = 0x0b;                   // PE32+
    bytes[kOptional + 1] = 0x02;
    Put32(bytes, kOptional + 108, 16);  // NumberOfRvaAndSizes
    Put32(bytes, kOptional + 112 + 8 * 4, static_cast<uint32_t>(kHeaders));
    Put32(bytes, kOptional + 112 + 8 * 4 + 4, size);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = Headers(static_cast<uint32_t>(size));
    bytes.append(reinterpret_cast<const char*>(data), size);
    PeImage image;
    if (!image.Parse(bytes)) std::abort();
    AuthenticodeSignature signature = ReadAuthenticode(bytes, image);
    if (signature.present != (size != 0)) std::abort();
    if (!signature.fault.empty() &&
        (signature.digestMatches || signature.timeStamped || !signature.signerName.empty()))
        std::abort();
    if (signature.present && signature.fault.empty()) {
        const std::string& signer = signature.signerCertificate;
        bool carried = false;
        for (const std::string& certificate : signature.certificates)
            carried = carried || certificate == signer;
        if (signer.empty() || !carried) std::abort();
        if (LeadsToAnchor(signer, signature.certificates, {}) ||
            !LeadsToAnchor(signer, signature.certificates, {signer}))
            std::abort();
        // An anchor that is none of the carried certificates, reached (or not)
        // through all of them.
        LeadsToAnchor(signer, signature.certificates, {std::string(1, '\x30')});
    }
    return 0;
}
