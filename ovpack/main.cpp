// ovpack: the package checker for the people who build update packages.
//
//   ovpack check PACKAGE-FOLDER [--product-id ID] [--install-dir PATH] [--json]
//                [--release [--signer-sha256 HEX] [--ca CA.pem] [--publisher NAME]
//                           [--allow-unstamped]]
//   ovpack init FOLDER
//   ovpack seal PACKAGE-FOLDER
//
// check reports every problem a package would cause on a user's machine
// (exit 0 clean, 1 warnings only, 2 errors), and with --release everything
// that keeps it from shipping (release_check.h); init writes the sample package;
// seal fixes the package's files into its RIZezuvu.exe before it is signed.
// Builds natively and as a Windows console program.
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "config/package_names.h"
#include "ovpack/certificates.h"
#include "ovpack/package_check.h"
#include "ovpack/package_seal_tool.h"
#include "ovpack/release_check.h"
#include "ovpack/sample_package.h"
#include "platform/path_rules.h"
#include "res/version.h"

namespace fs = std::filesystem;

namespace {

// The status for a command line that isn't understood. It is also returned when an option's value
// can't be used: a bad fingerprint, an unreadable CA file, an unknown code page or a missing
// folder.
constexpr int kUsage = 64;

// The usage text: on standard output when asked for (--help), on standard
// error with status 64 for a command line not understood.
int Usage(std::FILE* to = stderr) {
    std::fputs(
        "usage: ovpack check PACKAGE-FOLDER [--product-id ID] [--install-dir PATH] [--codepage N]\n"
        "                    [--json] [--release [--signer-sha256 HEX] [--ca CA.pem]\n"
        "                                    [--publisher NAME] [--allow-unstamped]]\n"
        "       ovpack init FOLDER\n"
        "       ovpack seal PACKAGE-FOLDER\n"
        "\n"
        "check  reports every problem the package would cause (exit 0 clean, 1 warnings,\n"
        "       2 errors). --product-id lists what an installation with that id gets;\n"
        "       --install-dir is the installation folder: a Windows path (C:\\...) sets the\n"
        "       folder the path lengths are checked for (default C:\\Program Files "
        "(x86)\\Orvexa\\),\n"
        "       a folder on this machine is a sample installation whose group folders\n"
        "       must exist; --codepage is the ANSI code page of the systems the package\n"
        "       is for (default 1252): a file name it can't hold is a warning; --json\n"
        "       writes one JSON object.\n"
        "       A sealed package that changed since is an error, an unsealed one a warning.\n"
        "       --release: the package as it ships. Errors unless RIZezuvu.exe is the\n"
        "       release build, sealed to this package and unchanged, signed by the\n"
        "       vendor's certificate and time-stamped (--allow-unstamped: a trial\n"
        "       release, no time-stamp). The vendor's certificate, one or both:\n"
        "       --signer-sha256 HEX, the SHA-256 of the signer certificate's DER (64 hex\n"
        "       digits, colons between pairs allowed: openssl x509 -in CERT.pem -noout\n"
        "       -fingerprint -sha256); --ca CA.pem, the certificates it must be issued\n"
        "       by (by name, through those the signature carries; a self-signed one\n"
        "       only as itself). --publisher NAME: the signer's common name must be NAME\n"
        "       too. The signature's cryptography is osslsigncode verify's to check.\n"
        "init   writes the sample package into FOLDER (new or empty).\n"
        "seal   writes OVManifest.txt (size and SHA-256 of every file a File names) and\n"
        "       the SHA-256 of it and of OVConfig.xml into the package's RIZezuvu.exe,\n"
        "       which must not be signed yet: sign it after sealing. Exit 0 sealed,\n"
        "       2 refused (nothing written).\n"
        "\n"
        "ovpack --help | --version\n",
        to);
    // With --help the text goes to standard output and the status is 0; every other call writes to
    // standard error.
    return to == stdout ? 0 : kUsage;
}

// True when code page `codePage` can hold every character of the UTF-8
// `name`; false also when the code page is unknown here (`known` says so).
bool FitsCodePage(const std::string& name, int codePage, bool* known) {
#ifdef _WIN32
    *known = ::IsValidCodePage(static_cast<UINT>(codePage)) != FALSE;
    // The code page is tested before any conversion, so an unknown one is reported through `known`
    // and never converted to.
    if (!*known) return false;
    // This first call, with no buffer, only measures. MB_ERR_INVALID_CHARS makes it fail on bytes
    // that aren't UTF-8, and then only an empty name counts as fitting.
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                       static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) return name.empty();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &wide[0], length);
    // WC_NO_BEST_FIT_CHARS stops a character from being replaced by a look-alike, so a character
    // the code page lacks takes the default character and sets this flag. The call has no buffer
    // and only measures.
    BOOL usedDefault = FALSE;
    // UTF-7 and UTF-8 take no default character; they hold everything.
    if (codePage == CP_UTF8 || codePage == CP_UTF7) return true;
    ::WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, wide.c_str(), length,
                          nullptr, 0, nullptr, &usedDefault);
    return usedDefault == FALSE;
#else
    // iconv is given the code page as "CP" followed by its number, as in CP1252. If iconv_open
    // doesn't know that name it fails, and that sets `known` to false.
    iconv_t converter = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    *known = converter != reinterpret_cast<iconv_t>(-1);
    if (!*known) return false;
    std::string in = name;
    // Four output bytes for each input byte, plus 16, leaves ample room, so a failure comes from a
    // character that can't be converted rather than from lack of space.
    std::string out(in.size() * 4 + 16, '\0');
    char* from = &in[0];
    char* to = &out[0];
    size_t left = in.size();
    size_t room = out.size();
    bool fits = iconv(converter, &from, &left, &to, &room) != static_cast<size_t>(-1);
    iconv_close(converter);
    return fits;
#endif
}

// Matches a path such as C:\Orvexa or c:/x: a letter, a colon and a slash of either kind. "C:"
// alone is too short.
bool IsWindowsPath(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Every file (or, with `folders`, every folder) under `root`, relative, with
// backslashes; in the system's narrow encoding, or with `utf8` in UTF-8.
std::vector<std::string> List(const fs::path& root, bool folders, bool utf8 = false) {
    std::vector<std::string> names;
    std::error_code error;
    // An error at any entry ends the walk quietly and returns the names found so far. relative()
    // makes each name relative to `root`.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (folders ? !it->is_directory() : !it->is_regular_file()) continue;
        fs::path path = fs::relative(it->path(), root);
        names.push_back(WithBackslashes(utf8 ? path.generic_u8string() : path.generic_string()));
    }
    return names;
}

int Check(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Usage();
    std::string packageFolder;
    CheckOptions options;
    bool json = false;
    bool release = false;
    // Every option that only --release uses sets this flag, so that such an option without
    // --release shows the usage instead of being silently ignored.
    bool releaseOption = false;
    ReleaseOptions releaseOptions;
    // Options may come in any order around the package folder. The first argument that doesn't
    // start with '-' is the folder; a second such argument, an unknown option, or an option
    // missing its value (or --publisher with an empty one) shows the usage.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--release") {
            release = true;
        } else if (argument == "--publisher" && i + 1 < arguments.size() &&
                   !arguments[i + 1].empty()) {
            releaseOptions.publisher = arguments[++i];
            releaseOption = true;
        } else if (argument == "--signer-sha256" && i + 1 < arguments.size()) {
            if (!ParseFingerprint(arguments[++i], releaseOptions.signerFingerprint)) {
                std::fprintf(stderr,
                             "ovpack: --signer-sha256 takes the certificate's SHA-256: 64 "
                             "hexadecimal digits, with or without a colon between pairs: %s\n",
                             arguments[i].c_str());
                return kUsage;
            }
            releaseOptions.haveSignerFingerprint = true;
            releaseOption = true;
        } else if (argument == "--ca" && i + 1 < arguments.size()) {
            releaseOptions.caFile = arguments[++i];
            // The CA file is read right away, so a missing or unreadable file, or one with no
            // readable certificate, stops the run before the package is checked.
            std::ifstream in(releaseOptions.caFile, std::ios::binary);
            std::string text(std::istreambuf_iterator<char>(in), {});
            if (!in.is_open() || in.bad() ||
                !ReadPemCertificates(text, releaseOptions.caCertificates) ||
                releaseOptions.caCertificates.empty()) {
                std::fprintf(stderr, "ovpack: %s holds no PEM certificate that can be read\n",
                             releaseOptions.caFile.c_str());
                return kUsage;
            }
            releaseOption = true;
        } else if (argument == "--allow-unstamped") {
            releaseOptions.allowUnstamped = true;
            releaseOption = true;
        } else if (argument == "--codepage" && i + 1 < arguments.size()) {
            char* end = nullptr;
            // The code page must be a whole decimal number from 1 to 65535 that this machine can
            // convert to. FitsCodePage is called on the name "a" only to learn `known`; its result
            // is discarded by the comma.
            long codePage = std::strtol(arguments[++i].c_str(), &end, 10);
            bool known = false;
            if (*end != '\0' || codePage <= 0 || codePage > 65535 ||
                (FitsCodePage("a", static_cast<int>(codePage), &known), !known)) {
                std::fprintf(stderr, "ovpack: no such code page here: %s\n", arguments[i].c_str());
                return kUsage;
            }
            options.codePage = static_cast<int>(codePage);
        } else if (argument == "--product-id" && i + 1 < arguments.size()) {
            options.productId = arguments[++i];
        } else if (argument == "--install-dir" && i + 1 < arguments.size()) {
            // An existing folder becomes a sample installation, and its folders are listed. A path
            // such as C:\... sets installDir for the length checks. Both can apply to one value,
            // and a value that is neither is an error.
            std::string dir = arguments[++i];
            std::error_code error;
            if (fs::is_directory(dir, error)) {
                options.haveSampleInstallation = true;
                options.sampleFolders = List(dir, true);
            }
            if (IsWindowsPath(dir)) options.installDir = dir;
            if (!options.haveSampleInstallation && !IsWindowsPath(dir)) {
                std::fprintf(stderr, "ovpack: no such folder: %s\n", dir.c_str());
                return kUsage;
            }
        } else if (!argument.empty() && argument[0] != '-' && packageFolder.empty()) {
            packageFolder = argument;
        } else {
            return Usage();
        }
    }
    std::error_code error;
    // Checked only after the loop, because --release may come after the options that need it.
    if (packageFolder.empty() || (releaseOption && !release)) return Usage();
    if (!fs::is_directory(packageFolder, error)) {
        std::fprintf(stderr, "ovpack: no such folder: %s\n", packageFolder.c_str());
        return kUsage;
    }
    PackageContents package;
    package.files = List(packageFolder, false);
    // The names are listed twice: in the system's narrow encoding for the package check, and in
    // UTF-8 for the code-page test, which FitsCodePage expects.
    for (const std::string& name : List(packageFolder, false, true)) {
        bool known = false;
        if (!FitsCodePage(name, options.codePage, &known))
            options.namesOutsideCodePage.push_back(name);
    }
    // The program opens OVConfig.xml by that name; on Windows any case matches.
    std::string configFile = FindPackageFile(package.files, kConfigFileName);
    // When no file matches, neither configText nor configFound is set here. configFound is false
    // only when the read failed outright (bad()).
    if (!configFile.empty()) {
        std::ifstream in(fs::path(packageFolder) / configFile, std::ios::binary);
        package.configText.assign(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
        package.configFound = !in.bad();
    }
    CheckReport report = CheckPackage(package, options);
    // The release check runs instead of the seal check, not after it. Either one adds its findings
    // to the same report as CheckPackage.
    if (release) {
        CheckRelease(packageFolder, package, releaseOptions, report);
    } else {
        CheckPackageSeal(packageFolder, package, report);
    }
    std::string out =
        json ? FormatReportJson(report, options, packageFolder) : FormatReportText(report, options);
    // The report always goes to standard output; the exit status (0, 1 or 2, as in the usage text)
    // is what tells the result.
    std::fputs(out.c_str(), stdout);
    return report.exitStatus();
}

int Seal(const std::vector<std::string>& arguments) {
    // seal takes exactly one argument, the folder; anything starting with '-' shows the usage.
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-') return Usage();
    std::error_code error;
    if (!fs::is_directory(arguments[0], error)) {
        std::fprintf(stderr, "ovpack: no such folder: %s\n", arguments[0].c_str());
        return kUsage;
    }
    std::string message;
    // SealPackage's status becomes the exit status. Its message goes to standard output on success
    // and to standard error otherwise.
    int status = SealPackage(arguments[0], List(arguments[0], false), message);
    std::fprintf(status == 0 ? stdout : stderr, "ovpack: %s\n", message.c_str());
    return status;
}

int Init(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return Usage();
    fs::path folder = arguments[0];
    std::error_code error;
    // A folder that doesn't exist is created by the writes below. An existing path must be an
    // empty folder, so no file already there is overwritten.
    if (fs::exists(folder, error) &&
        !(fs::is_directory(folder, error) && fs::is_empty(folder, error))) {
        std::fprintf(stderr, "ovpack: %s is not an empty folder; nothing written\n",
                     arguments[0].c_str());
        return 2;
    }
    for (const SampleFile& file : SamplePackageFiles()) {
        fs::path path = folder / fs::path(file.path);
        // An error while making the folders is not reported here; it shows up as the failed write
        // that follows.
        fs::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        // A failed write stops the command at once with status 2, leaving the files already
        // written in place.
        if (!out) {
            std::fprintf(stderr, "ovpack: can't write %s\n", path.string().c_str());
            return 2;
        }
    }
    std::printf("ovpack: sample package written to %s (add RIZezuvu.exe beside OVConfig.xml)\n",
                arguments[0].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // Everything after the command. argc is at least 2 here, so argv + 2 never goes past argv +
    // argc.
    std::vector<std::string> arguments(argv + 2, argv + argc);
    std::string command = argv[1];
    if (command == "--help" || command == "-h") return Usage(stdout);
    if (command == "--version") {
        std::printf("ovpack %s\n", kToolVersion);
        return 0;
    }
    // Any std::exception thrown by a command is reported as a one-line message with status 2, the
    // status for errors. An unknown command falls through to the usage text.
    try {
        if (command == "check") return Check(arguments);
        if (command == "init") return Init(arguments);
        if (command == "seal") return Seal(arguments);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ovpack: %s\n", failure.what());
        return 2;
    }
    return Usage();
}
