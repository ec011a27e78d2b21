/*
 * Checks a package's OVConfig.xml text and its file list for problems it would cause once
 * installed, and collects each one as an error or warning tied to a configuration line. A Checker
 * runs in a fixed order. First come case collisions among file and folder names and the code-page
 * warnings. Then, only if the configuration was found, stays within the size, depth and attribute
 * limits and parses, come the Version, message and entry checks. Entries are walked with the same
 * planning routine the installation uses, so the faults it would stop on become findings; with a
 * product id, the steps for that id are also kept as a dry-run plan. The report is rendered as
 * text lines or as one JSON object, and its counts give the exit status.
 */
#include "ovpack/package_check.h"

#include "config/message_keys.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "config/config_document.h"
#include "config/package_names.h"
#include "config/package_seal.h"
#include "config/config_limits.h"
#include "platform/text_rules.h"
#include "product/version_fields.h"
#include "tinyxml.h"

namespace {

// Windows matches file names without regard to case.
std::string FoldName(const std::string& name) {
    // Folding goes first and resolving second, so "Skins\.\A.PNG" and "skins\a.png" end up as one
    // key. When JoinContainedPath refuses the name, the folded spelling is used as it stands, so
    // the name still takes part in the lookups.
    std::string out = FoldedName(WithBackslashes(name));
    // "a\.\b" and "a\..\b" name what the program would open.
    std::string resolved;
    if (!JoinContainedPath("", out, resolved, nullptr)) return out;
    return resolved;
}

// "1 MiB", "512 KiB" or "100 bytes".
std::string SizeText(size_t bytes) {
    // Takes the largest unit that divides exactly: 1048576 gives "1 MiB", 2048 gives "2 KiB" and
    // 1500 gives "1500 bytes". Zero passes the first test and reads "0 MiB".
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// A log text may hold one "%s" and "%%", nothing else that printf would read.
bool LogTextIsSafe(const std::string& text) {
    // Traces: "copied %s (100%%)" counts one %s and passes; "%d" fails at once; "%s %s" counts 2
    // and fails; a lone trailing "%" has no next character and falls into the failing branch.
    int strings = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == 's') {
            ++strings;
            ++i;
        } else {
            return false;
        }
    }
    return strings <= 1;
}

bool IsFourNumericFields(const std::string& version) {
    std::vector<std::string> fields;
    if (SplitFields(version, '.', fields) != 4) return false;
    for (const std::string& field : fields) {
        if (field.empty()) return false;
        for (char c : field) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        }
    }
    return true;
}

// Holds references to the caller's package and options, so both must outlive it. Parse fills
// document_, which every later check reads, and every check appends to report_.
class Checker {
public:
    Checker(const PackageContents& package, const CheckOptions& options)
        : package_(package), options_(options) {}

    // The collision and code-page findings need no configuration, so they come before the early
    // returns. CheckVersion, CheckMessages and CheckEntries dereference RootElement() without
    // testing it, and only Parse's success guarantees that it is non-null.
    CheckReport Run() {
        CheckNamesDifferingOnlyInCase();
        for (const std::string& name : options_.namesOutsideCodePage) {
            Warning(0, "the file name " + name + " has characters that code page " +
                           std::to_string(options_.codePage) +
                           " can't hold: on such a system the program can't open it");
        }
        if (!package_.configFound) {
            Error(0, "OVConfig.xml is missing: every run ends in the failure report");
            return report_;
        }
        if (!Parse()) return report_;
        CheckVersion();
        CheckMessages();
        CheckEntries();
        return report_;
    }

private:
    // Only errors carry a Kind; Warning leaves the member at its default kOther.
    void Error(int line, const std::string& message, Finding::Kind kind = Finding::Kind::kOther) {
        report_.findings.push_back({Finding::Severity::kError, line, message, kind});
    }
    void Warning(int line, const std::string& message) {
        report_.findings.push_back({Finding::Severity::kWarning, line, message});
    }

    // A zip made on Linux can hold RIZezuvu.exe beside rizezuvu.EXE, or
    // Skins\ beside skins\; Windows' file systems hold one of each, so
    // unpacked there one overwrites the other (or the folders merge) and the
    // package that runs is not the one checked. Every file and every folder
    // on a file's path is compared with the others in its folder: a
    // collision is named once, in the highest folder where it occurs.
    void CheckNamesDifferingOnlyInCase() {
        // Adds every file and every prefix ending before a backslash, so "Skins\a\b.png" also adds
        // "Skins" and "Skins\a" and folders are compared like files. The set removes identical
        // spellings, so only spellings that differ are ever reported.
        std::set<std::string> names;
        for (const std::string& file : package_.files) {
            std::string name = WithBackslashes(file);
            names.insert(name);
            for (size_t at = name.find('\\'); at != std::string::npos;
                 at = name.find('\\', at + 1)) {
                names.insert(name.substr(0, at));
            }
        }
        // Keyed by the folder as spelled and the last name folded: names in
        // folders that themselves collide are left to the folders' finding.
        std::map<std::string, std::string> firstSpelling;
        for (const std::string& name : names) {
            size_t slash = name.rfind('\\');
            size_t last = slash == std::string::npos ? 0 : slash + 1;
            // For "Skins\Logo.png" and "Skins\LOGO.png" both keys are "Skins\" plus the folded
            // "logo.png". "skins\x.png" keys apart from "Skins\x.png" because the folder part
            // keeps its spelling; the clash surfaces once, between "Skins" and "skins".
            std::string key = name.substr(0, last) + FoldedName(name.substr(last));
            // The set is sorted, so the spelling kept is the smallest in byte order. Each later
            // spelling with the same key gives its own error naming that first one, so three
            // spellings give two errors.
            auto inserted = firstSpelling.emplace(key, name);
            if (inserted.second) continue;
            Error(0,
                  inserted.first->second + " and " + name +
                      " differ only in case: unpacked on Windows, one of them takes the "
                      "other's place",
                  Finding::Kind::kNamesDifferOnlyInCase);
        }
    }

    bool Parse() {
        size_t line = 0;
        // The limits are checked on the raw text before the XML parser sees it. Only the depth and
        // attribute faults report the line written into `line`; the size fault is about the whole
        // file.
        switch (CheckConfigLimits(package_.configText, kConfigLimits, &line)) {
            case ConfigLimitFault::kNone:
                break;
            case ConfigLimitFault::kTooLarge:
                Error(0, "OVConfig.xml is larger than " + SizeText(kConfigLimits.maxBytes));
                return false;
            case ConfigLimitFault::kTooDeep:
                Error(static_cast<int>(line), "elements nested deeper than " +
                                                  std::to_string(kConfigLimits.maxDepth) +
                                                  " levels");
                return false;
            case ConfigLimitFault::kTooManyAttributes:
                Error(static_cast<int>(line),
                      "an element with more than " +
                          std::to_string(kConfigLimits.maxAttributesPerElement) + " attributes");
                return false;
        }
        if (!ParseConfigText(package_.configText, document_)) {
            // snprintf cuts the text to fit the 256-byte buffer if the parser's description is
            // long.
            char message[256];
            std::snprintf(message, sizeof message, "not well-formed XML (column %d): %s",
                          document_.ErrorCol(), document_.ErrorDesc());
            Error(document_.ErrorRow(), message);
            return false;
        }
        if (document_.RootElement() == nullptr) {
            Error(0, "no root element");
            return false;
        }
        return true;
    }

    void CheckVersion() {
        const TiXmlElement* version = nullptr;
        // Only direct children of the root count, and the loop keeps overwriting, so with two
        // Version elements the later one is checked.
        for (const TiXmlNode* child = document_.RootElement()->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (ElementNamed(child, config_element::kVersion))
                version = child->ToElement();  // the last one counts
        }
        if (version == nullptr) {
            Error(document_.RootElement()->Row(),
                  "no Version element: every run ends in the failure report");
            return;
        }
        const char* minimum = version->Attribute(config_attribute::kMin);
        const char* maximum = version->Attribute(config_attribute::kMax);
        bool usable = true;
        // Both bounds are tested before returning, so a run reports a missing min and a bad max
        // together; the order comparison runs only when both bounds passed.
        for (const auto& bound : {std::make_pair(config_attribute::kMin, minimum),
                                  std::make_pair(config_attribute::kMax, maximum)}) {
            if (bound.second == nullptr) {
                Error(version->Row(), std::string("Version has no ") + bound.first);
                usable = false;
            } else if (!IsFourNumericFields(bound.second)) {
                Error(version->Row(), std::string("Version ") + bound.first + " '" + bound.second +
                                          "' is not four numeric fields (major.minor.00.build)");
                usable = false;
            }
        }
        // Equal bounds are accepted; only min above max makes the range empty.
        if (usable && CompareVersions(minimum, maximum) > 0) {
            Error(version->Row(), std::string("Version min ") + minimum + " is above max " +
                                      maximum + ": no installation is in range");
        }
    }

    void CheckMessages() {
        std::string minimum;
        std::string maximum;
        MessageTable messages;
        // Reads the document as the program would; minimum and maximum are discarded here because
        // CheckVersion already covered them.
        ReadConfigDocument(document_, minimum, maximum, messages);
        if (messages.empty()) {
            Error(document_.RootElement()->Row(),
                  "no message: every run ends in the failure report");
            return;
        }
        int line = MessagesLine();
        if (messages.count(message_key::kAskUser) == 0) {
            Error(line, "no \"askuser\" message: every run ends in the failure report");
        }
        for (const MessageKeyUse& use : kMessageKeyUses) {
            if (messages.count(use.key) == 0) {
                Warning(line, std::string("no \"") + use.key + "\" message: " + use.whenMissing);
            }
        }
        // Only keys present in the table are tested; a missing key here gives no finding of its
        // own.
        for (const char* key : kLogTextKeys) {
            auto found = messages.find(key);
            if (found != messages.end() && !LogTextIsSafe(found->second)) {
                Error(line, std::string("\"") + key + "\" holds a conversion other than one %s: '" +
                                found->second + "'");
            }
        }
    }

    // Returns the row of the first Messages child of the root; any later ones are not looked at.
    int MessagesLine() const {
        for (const TiXmlNode* child = document_.RootElement()->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (ElementNamed(child, config_element::kMessages)) return child->ToElement()->Row();
        }
        return 0;
    }

    void CheckEntries() {
        std::string installBase;
        // When the base can't be made, no entry is checked and no dry-run plan is built.
        if (!MakePlanBase(options_.installDir, installBase)) {
            Error(0, "the installation folder given is too long");
            return;
        }
        // All three sets hold FoldName forms, so lookups ignore case and "." or ".." segments on
        // both sides.
        std::set<std::string> packageFiles;
        for (const std::string& file : package_.files) packageFiles.insert(FoldName(file));
        std::set<std::string> sampleFolders;
        for (const std::string& folder : options_.sampleFolders)
            sampleFolders.insert(FoldName(folder));
        std::set<std::string> named;
        // The files every package holds besides those its File elements name.
        std::set<std::string> packageOwnFiles;
        // These names are exempt from the final "no File names" warning even though no entry
        // copies them.
        for (const char* own :
             {kConfigFileName, kProgramFileName, kProgramDebugFileName, kManifestFileName})
            packageOwnFiles.insert(FoldName(own));

        // The empty id walks every Product entry, whatever installation it is meant for.
        for (const TiXmlElement* entry : ProductEntries(document_, std::string())) {
            if (entry->Attribute(config_attribute::kId) == nullptr) {
                Warning(entry->Row(), "a Product without id: it never applies");
            }
            std::vector<PlanStep> plan;
            // `targets` is rebuilt for each entry, so two entries landing on the same target are
            // not reported; only collisions within one entry are.
            PlanEntry(*entry, installBase, kNominalPackageFolder, plan, nullptr);
            std::map<std::string, int> targets;
            for (const PlanStep& step : plan) {
                std::string where = " (group " + step.group + " of Product '" + step.entryId + "')";
                switch (step.kind) {
                    // The fault's value is appended only when non-empty. Later steps of the same
                    // plan are still examined here.
                    case PlanStep::Kind::kFault:
                        Error(step.line, std::string(DescribePlanFault(step.fault)) +
                                             (step.value.empty() ? "" : " " + step.value) + where);
                        break;
                    case PlanStep::Kind::kPurgeFirmware:
                        break;
                    case PlanStep::Kind::kGroupFolder: {
                        // The relative part follows the install base; the base folder itself gives
                        // an empty string and is never looked up among the sample folders.
                        std::string relative = step.folder.substr(installBase.size());
                        if (options_.haveSampleInstallation && !relative.empty() &&
                            sampleFolders.count(FoldName(relative)) == 0) {
                            Warning(step.line, "the sample installation has no folder " + relative +
                                                   ": the copy would stop there" + where);
                        }
                        break;
                    }
                    case PlanStep::Kind::kCopyFile: {
                        // Recording the folded source in `named` lets the last loop find package
                        // files that no entry copies.
                        std::string source = FoldName(step.name);
                        named.insert(source);
                        if (packageFiles.count(source) == 0) {
                            Error(step.line, "the package has no file " + step.name + where);
                        }
                        // Maps each folded target to the first line that used it, so the second
                        // error can point back to that line.
                        auto inserted = targets.emplace(FoldName(step.target), step.line);
                        if (!inserted.second) {
                            Error(step.line, "two files of this entry land on " + step.target +
                                                 " (the other at line " +
                                                 std::to_string(inserted.first->second) + ")" +
                                                 where);
                        }
                        // The group name is compared ignoring case; the warning's text states the
                        // consequence of a file that isn't an image.
                        if (EqualIgnoringCase(step.group.c_str(), kFirmwareGroupName) &&
                            !IsFirmwareImageName(step.fileName)) {
                            Warning(
                                step.line,
                                "a Firmware group's file " + step.fileName +
                                    " is not a .bin image: the next run's purge won't remove it" +
                                    where);
                        }
                        break;
                    }
                }
            }
        }
        // Reported with the package's own spelling; each file appears at most once, since files
        // are scanned and not names.
        for (const std::string& file : package_.files) {
            std::string folded = FoldName(file);
            if (named.count(folded) != 0 || packageOwnFiles.count(folded) != 0) continue;
            Warning(0, "no File names the package's file " + file);
        }
        // The dry run appends every matching entry's steps to report_.plan in order. Fault steps
        // stay in the plan as steps, because the all-entries walk above has already reported them.
        if (!options_.productId.empty()) {
            for (const TiXmlElement* entry : ProductEntries(document_, options_.productId)) {
                PlanEntry(*entry, installBase, kNominalPackageFolder, report_.plan, nullptr);
            }
        }
    }

    const PackageContents& package_;
    const CheckOptions& options_;
    TiXmlDocument document_;
    CheckReport report_;
};

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The kind words are padded to one width so the text lines align; the trailing return covers
// values outside the four cases.
std::string DescribeStep(const PlanStep& step) {
    switch (step.kind) {
        case PlanStep::Kind::kPurgeFirmware:
            return "purge  " + step.folder + "*" + kFirmwareImageSuffix;
        case PlanStep::Kind::kGroupFolder:
            return "folder " + step.folder;
        case PlanStep::Kind::kCopyFile:
            return "copy   " + step.name + " -> " + step.target;
        case PlanStep::Kind::kFault:
            return "stop   line " + std::to_string(step.line) + ": " +
                   DescribePlanFault(step.fault) + (step.value.empty() ? "" : " " + step.value);
    }
    return "";
}

}  // namespace

int CheckReport::errors() const {
    int count = 0;
    // The comparison adds 1 for each error and 0 for everything else.
    for (const Finding& finding : findings) count += finding.severity == Finding::Severity::kError;
    return count;
}

// With only two severities, every finding that isn't an error is a warning.
int CheckReport::warnings() const { return static_cast<int>(findings.size()) - errors(); }

// For example, 0 errors and 3 warnings give 1, and any error gives 2 whatever the warnings.
int CheckReport::exitStatus() const { return errors() > 0 ? 2 : (warnings() > 0 ? 1 : 0); }

CheckReport CheckPackage(const PackageContents& package, const CheckOptions& options) {
    // The temporary Checker lives until the statement ends and Run returns its report by value, so
    // its references never dangle.
    return Checker(package, options).Run();
}

std::string FormatReportText(const CheckReport& report, const CheckOptions& options) {
    std::string out;
    for (const Finding& finding : report.findings) {
        out += kConfigFileName;
        if (finding.line > 0) out += ":" + std::to_string(finding.line);
        out += finding.severity == Finding::Severity::kError ? ": error: " : ": warning: ";
        out += finding.message + "\n";
    }
    if (!options.productId.empty()) {
        out += "dry run for product id " + options.productId + ":\n";
        bool stopped = false;
        for (const PlanStep& step : report.plan) {
            out += std::string(stopped ? "  (not reached) " : "  ") + DescribeStep(step) + "\n";
            // The stop note is printed only once, after the first fault.
            if (step.kind == PlanStep::Kind::kFault && !stopped) {
                out += "  (the run stops here, rolls back and shows the failure report)\n";
                stopped = true;
            }
        }
        if (report.plan.empty()) out += "  (nothing applies)\n";
    }
    out += std::to_string(report.errors()) + " error(s), " + std::to_string(report.warnings()) +
           " warning(s)\n";
    return out;
}

// Finding kinds are not emitted. The plan is present only with a product id and holds each step as
// its DescribeStep text.
std::string FormatReportJson(const CheckReport& report, const CheckOptions& options,
                             const std::string& packageFolder) {
    std::string out = "{\"package\":" + Json(packageFolder) +
                      ",\"installDir\":" + Json(options.installDir) +
                      ",\"errors\":" + std::to_string(report.errors()) +
                      ",\"warnings\":" + std::to_string(report.warnings()) + ",\"findings\":[";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& finding = report.findings[i];
        out += std::string(i ? "," : "") + "{\"severity\":" +
               (finding.severity == Finding::Severity::kError ? "\"error\"" : "\"warning\"") +
               ",\"line\":" + std::to_string(finding.line) +
               ",\"message\":" + Json(finding.message) + "}";
    }
    out += "]";
    if (!options.productId.empty()) {
        out += ",\"productId\":" + Json(options.productId) + ",\"plan\":[";
        for (size_t i = 0; i < report.plan.size(); ++i) {
            out += std::string(i ? "," : "") + Json(DescribeStep(report.plan[i]));
        }
        out += "]";
    }
    return out + "}\n";
}
