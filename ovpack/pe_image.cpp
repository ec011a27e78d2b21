/*
 * Reads the layout of a PE image held in a string. Parse finds the PE header through the offset
 * stored at 0x3c and reads the optional header's magic to tell PE32 from PE32+. It then records
 * where the section table, the checksum field and the security directory's entry lie. FindSection
 * and UpdateChecksum work only from those recorded offsets, so Parse must have succeeded on the
 * same bytes first.
 */
#include "ovpack/pe_image.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian read; each byte goes through unsigned char so one of 0x80 or above is not
// sign-extended. For example, bytes 4c 01 00 00 give 0x14c.
uint32_t Read32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

uint16_t Read16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Stores the low byte first: 0x12345678 becomes 78 56 34 12.
void Write32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr size_t kSectionHeaderSize = 40;
// Each data directory entry is 8 bytes (a file offset, then a size), so the security entry lies 32
// bytes into the directories.
constexpr uint32_t kSecurityDirectory = 4;

}  // namespace

bool PeImage::Parse(const std::string& bytes) {
    // The 0x40 bytes cover the DOS header up to the 4-byte field read at 0x3c.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    uint32_t header = Read32(bytes, 0x3c);
    // Comparing `header` with the size first keeps the subtraction from wrapping. The 24 bytes are
    // the 4-byte signature plus the 20-byte file header, so the reads at fileHeader + 2 and + 16
    // stay in range.
    if (header > bytes.size() || bytes.size() - header < 24 ||
        std::memcmp(bytes.data() + header, "PE\0\0", 4) != 0)
        return false;
    uint32_t fileHeader = header + 4;
    sectionCount_ = Read16(bytes, fileHeader + 2);
    uint16_t optionalSize = Read16(bytes, fileHeader + 16);
    uint32_t optional = fileHeader + 20;
    // At least 2 bytes are needed to hold the magic.
    if (bytes.size() - optional < optionalSize || optionalSize < 2) return false;
    uint16_t magic = Read16(bytes, optional);
    // The data directories follow the fields that differ between the two forms.
    uint32_t directories;
    uint32_t directoryCountAt;
    // PE32 has 32-bit fields and an extra base field, so its directories start at 96. PE32+ has
    // 64-bit fields, so they start at 112. The directory count is the 4 bytes just before them.
    if (magic == kPe32Magic) {
        directories = optional + 96;
        directoryCountAt = optional + 92;
    } else if (magic == kPe32PlusMagic) {
        directories = optional + 112;
        directoryCountAt = optional + 108;
    } else {
        return false;
    }
    if (directoryCountAt + 4 > optional + optionalSize) return false;
    // CheckSum lies 64 bytes in, in both forms.
    checksumOffset_ = optional + 64;
    uint32_t directoryCount = Read32(bytes, directoryCountAt);
    // Reset so that a second Parse keeps nothing from an earlier image; a zero size reads as
    // unsigned.
    signatureOffset_ = 0;
    signatureSize_ = 0;
    securityEntry_ = 0;
    // With PE32, optional at 152 and optionalSize 224: directories = 248, entry = 280, and 248 +
    // 40 = 288 <= 376, so the entry is read.
    if (directoryCount > kSecurityDirectory &&
        directories + 8 * (kSecurityDirectory + 1) <= optional + optionalSize) {
        securityEntry_ = directories + 8 * kSecurityDirectory;
        signatureOffset_ = Read32(bytes, securityEntry_);
        signatureSize_ = Read32(bytes, securityEntry_ + 4);
    }
    // The section table follows the declared optional header size, not the computed end of the
    // directories.
    sectionTable_ = optional + optionalSize;
    // Every section header then lies inside `bytes`, so FindSection reads headers without
    // checking.
    if (bytes.size() - sectionTable_ < static_cast<size_t>(sectionCount_) * kSectionHeaderSize)
        return false;
    return true;
}

bool PeImage::FindSection(const std::string& bytes, const char* name, PeSection& section) const {
    // Zero-padded to 8 bytes as section names are stored, so ".text" matches ".text\0\0\0". Longer
    // names are cut to 8.
    char wanted[8] = {};
    std::memcpy(wanted, name, std::min(std::strlen(name), sizeof wanted));
    for (uint16_t i = 0; i < sectionCount_; ++i) {
        size_t header = sectionTable_ + static_cast<size_t>(i) * kSectionHeaderSize;
        if (std::memcmp(bytes.data() + header, wanted, sizeof wanted) != 0) continue;
        section.virtualSize = Read32(bytes, header + 8);
        section.fileSize = Read32(bytes, header + 16);
        section.fileOffset = Read32(bytes, header + 20);
        // The first header with the name decides. Its raw data must lie inside the file, and the
        // subtraction form avoids overflowing offset + size.
        return section.fileOffset <= bytes.size() &&
               section.fileSize <= bytes.size() - section.fileOffset;
    }
    return false;
}

void PeImage::UpdateChecksum(std::string& bytes) const {
    if (Read32(bytes, checksumOffset_) == 0) return;
    // The image checksum: 16-bit words summed with the carries folded back,
    // the checksum field itself counted as zero, plus the file's length.
    uint64_t sum = 0;
    // Bytes are taken in little-endian pairs; an odd last byte counts alone as a low byte.
    for (size_t at = 0; at < bytes.size(); at += 2) {
        // Skips the words that hold the old checksum, so the old value does not count.
        if (at >= checksumOffset_ && at < checksumOffset_ + 4) continue;
        uint32_t word = static_cast<unsigned char>(bytes[at]);
        if (at + 1 < bytes.size())
            word |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        sum += word;
        // Folding at each step keeps the sum within 17 bits.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    // Absorbs the last carry: 0x10003 becomes 0x0004.
    sum = (sum & 0xffff) + (sum >> 16);
    // For example, a folded sum of 0x1234 in a 0x400-byte file stores 0x1634.
    Write32(bytes, checksumOffset_, static_cast<uint32_t>(sum + bytes.size()));
}
