/*
 * Builds the insertion strings of a run's Application event log entry from a RunReport. The first
 * line gives the outcome's words and exit code, looked up through FactsOf. Each later line is
 * added only for a fact the report holds, in a fixed order. The list is then padded to
 * kEventStringCount entries.
 */
#include "app/event_text.h"

namespace {

// Leaves out a fact the run never learned, since an empty text means unknown; otherwise the line
// is the label followed by the value.
void AddIf(std::vector<std::string>& lines, const std::string& value, const char* label) {
    if (!value.empty()) lines.push_back(label + value);
}

}  // namespace

std::vector<std::string> EventStrings(const RunReport& report) {
    const OutcomeFacts& facts = FactsOf(report.outcome);
    std::vector<std::string> lines;
    lines.push_back(std::string("Orvexa update: ") + facts.words + " (exit code " +
                    std::to_string(static_cast<int>(facts.exitCode)) + ").");
    // The version is shown only after a known product code; a version without a code gives no
    // line.
    if (!report.productCode.empty()) {
        lines.push_back(
            "Installed product: " + report.productCode +
            (report.productVersion.empty() ? std::string() : ", version " + report.productVersion));
    }
    AddIf(lines, report.packageFolder, "Package folder: ");
    // Only the config digest is tested, because WriteRunEvent sets both digests together from one
    // sealed PackageSeal.
    if (!report.sealedConfigDigest.empty()) {
        lines.push_back("Package seal: OVConfig.xml SHA-256 " + report.sealedConfigDigest +
                        ", manifest SHA-256 " + report.sealedManifestDigest);
    }
    AddIf(lines, report.logPath, "Log: ");
    AddIf(lines, report.logCopyPath, "Log copy (/log): ");
    AddIf(lines, report.badArgument, "Unknown argument: ");
    if (report.failed.Known()) {
        std::string line = std::string("Failed step: ") + report.failed.step;
        if (!report.failed.file.empty()) line += " " + report.failed.file;
        if (!report.failed.to.empty()) line += " to " + report.failed.to;
        lines.push_back(line);
    }
    if (report.systemErrorKnown) {
        lines.push_back("System error " + std::to_string(report.systemCode) +
                        (report.systemText.empty() ? std::string() : ": " + report.systemText));
    }
    if (report.outcome == RunOutcome::kFailedNotUndone) lines.push_back(kNotUndoneNote);
    // Each fact adds at most one line, so there are at most ten lines and this only pads with
    // empty strings.
    lines.resize(kEventStringCount);
    return lines;
}
