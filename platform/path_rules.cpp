/*
 * Paths are handled as byte strings, and an optional lead-byte predicate lets each walk step over
 * a double-byte character whole, so its trail byte is never read as a backslash.
 * IsContainedRelativePath and then IsPlainRelativePath screen a relative name before
 * JoinContainedPath resolves its "." and ".." under a base folder. FolderItself and FolderOfPath
 * use IsRootWithoutSeparator so that a root keeps its separator. Every function works on text
 * alone, with no shared state.
 */
#include "platform/path_rules.h"

#include "platform/text_rules.h"

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithBackslashes(const std::string& path) {
    std::string unified = path;
    for (char& c : unified) {
        if (c == '/') c = '\\';
    }
    return unified;
}

std::string WithTrailingBackslash(const std::string& folder) {
    if (!folder.empty() && folder.back() == '\\') return folder;
    return folder + '\\';
}

std::string WithoutTrailingBackslashes(const std::string& path) {
    size_t length = path.size();
    while (length > 0 && path[length - 1] == '\\') --length;
    return path.substr(0, length);
}

namespace {

// Where `path` ends once the separators at its end are dropped, stepping
// over double-byte characters (whose trail byte may be 0x5C).
size_t EndWithoutTrailingSeparators(const std::string& path, LeadBytePredicate isLeadByte) {
    // One past the last byte that is kept. Example: "C:\a\\" gives 4, which cuts the path to
    // "C:\a"; a path made only of backslashes gives 0.
    size_t end = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < path.size()) {
            // The pair counts as text even when its trail byte is 0x5C, so the end moves past both
            // bytes; a lead byte in the last position is judged as a single byte.
            end = ++i + 1;
        } else if (c != '\\') {
            end = i + 1;
        }
    }
    return end;
}

// True for "X:", "\\server\share" and their "\\?\" forms: a root once
// its trailing separator is gone.
bool IsRootWithoutSeparator(const std::string& path) {
    std::string rest = path;
    // "\\?\UNC\srv\sh" becomes "\\srv\sh" and "\\?\C:" becomes "C:", so both forms go through the
    // same checks below.
    if (rest.compare(0, 4, "\\\\?\\") == 0) {
        rest.erase(0, 4);
        if (rest.size() >= 4 && EqualIgnoringCase(rest.substr(0, 4).c_str(), "UNC\\")) {
            rest = "\\\\" + rest.substr(4);
        }
    }
    if (rest.size() == 2 && rest[1] == ':') return true;
    if (rest.compare(0, 2, "\\\\") != 0) return false;
    // "\\server\share": two names after the leading pair, none empty.
    size_t slash = rest.find('\\', 2);
    // Example: "\\srv\sh" passes. "\\srv\" fails because nothing follows the slash, and
    // "\\srv\sh\x" fails because it has a third name.
    return slash != std::string::npos && slash > 2 && slash + 1 < rest.size() &&
           rest.find('\\', slash + 1) == std::string::npos;
}

}  // namespace

std::string FolderItself(const std::string& folder, LeadBytePredicate isLeadByte) {
    std::string itself = folder.substr(0, EndWithoutTrailingSeparators(folder, isLeadByte));
    // "C:\\" cuts to "C:", a root, and so becomes "C:\"; "C:\a\" cuts to "C:\a" and stays that
    // way.
    return IsRootWithoutSeparator(itself) ? itself + '\\' : itself;
}

std::string JoinName(const std::string& folder, const std::string& name,
                     LeadBytePredicate isLeadByte) {
    // A folder that already ends in a backslash gets none added, and an empty folder gives the
    // name alone.
    if (folder.empty() || EndWithoutTrailingSeparators(folder, isLeadByte) < folder.size())
        return folder + name;
    return folder + '\\' + name;
}

std::string FolderInOneForm(const std::string& folder, LeadBytePredicate isLeadByte) {
    const std::string unified = WithBackslashes(folder);
    // The head that keeps its separators as they are.
    size_t head = 0;
    // The head is 8 bytes for "\\?\UNC\", 4 for "\\?\" and 2 for "\\". Collapsing these would turn
    // the leading pair into one backslash. Example: "C:\\a//b" gives "C:\a\b".
    if (unified.compare(0, 4, "\\\\?\\") == 0) {
        head = 4;
        if (unified.size() >= 8 && EqualIgnoringCase(unified.substr(4, 4).c_str(), "UNC\\"))
            head = 8;
    } else if (unified.compare(0, 2, "\\\\") == 0) {
        head = 2;
    }
    std::string one = unified.substr(0, head);
    bool afterSeparator = false;
    for (size_t i = head; i < unified.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(unified[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < unified.size()) {
            one += unified[i];
            one += unified[++i];
            afterSeparator = false;
        } else if (c == '\\') {
            if (!afterSeparator) one += '\\';
            afterSeparator = true;
        } else {
            one += static_cast<char>(c);
            afterSeparator = false;
        }
    }
    return one;
}

bool MakePlanBase(const std::string& folder, std::string& base) {
    // Example: a 259-character folder without a trailing backslash becomes 260 characters and
    // fails; the same folder ending in a backslash fits.
    std::string made = WithTrailingBackslash(folder.substr(0, kMaxPathText));
    if (made.size() > kMaxPathText) return false;
    base = made;
    return true;
}

std::vector<std::string> SplitPathComponents(const std::string& path,
                                             LeadBytePredicate isLeadByte) {
    // Starts with one empty part, so an empty path gives {""}, "a\\b" gives "a", "", "b", and a
    // trailing backslash adds an empty last part.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < path.size()) {
            parts.back() += path[i];
            parts.back() += path[++i];
        } else if (c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(c);
        }
    }
    return parts;
}

bool IsContainedRelativePath(const std::string& relative, LeadBytePredicate isLeadByte) {
    if (relative.empty() || IsPathSeparator(relative[0])) return false;
    // Counts how many levels below the base the path has reached. Example: in "a\..\..\b", "a"
    // makes 1, the first ".." makes 0 and the second makes -1, so the path is refused.
    int depth = 0;
    std::string component;
    auto endComponent = [&]() {
        if (component == "..") {
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        // Names that Windows trims to ".." ("..." or ".. ") are refused outright.
        if (component.size() > 2 && component.find_first_not_of(". ") == std::string::npos)
            return false;
        component.clear();
        return true;
    };
    for (size_t i = 0; i < relative.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(relative[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < relative.size()) {
            component += relative[i];
            component += relative[++i];
            continue;
        }
        // A colon names a drive, a device or an alternate data stream.
        if (c < 0x20 || c == ':') return false;
        if (IsPathSeparator(static_cast<char>(c))) {
            if (!endComponent()) return false;
        } else {
            component += static_cast<char>(c);
        }
    }
    // The last component has no separator after it, so it is checked here. After a trailing
    // separator it is empty and changes no depth.
    return endComponent();
}

bool IsPlainRelativePath(const std::string& path, LeadBytePredicate isLeadByte) {
    if (!IsContainedRelativePath(path, isLeadByte)) return false;
    // IsContainedRelativePath accepts both separators, but the split only breaks at backslashes,
    // so every '/' is converted first.
    std::vector<std::string> parts = SplitPathComponents(WithBackslashes(path), isLeadByte);
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        // An empty part in the middle is a doubled separator. An empty last part is one trailing
        // separator, allowed after a name ("a\") but not after "." or ".." ("a\..\").
        if (parts[i].empty() && !last) return false;
        // Wine's join reads "..a" as ".." and "a" (and would leave the folder).
        if (parts[i].size() > 2 && parts[i].compare(0, 2, "..") == 0) return false;
        if (last && (parts[i] == "." || parts[i] == "..")) return false;
        if (last && parts[i].empty() && i > 0 && (parts[i - 1] == "." || parts[i - 1] == "..")) {
            return false;
        }
    }
    return true;
}

bool JoinContainedPath(const std::string& folder, const std::string& name, std::string& out,
                       LeadBytePredicate isLeadByte) {
    // The folder is kept as it stands; only the name's components are
    // resolved (containment guarantees that ".." never climbs above it).
    std::vector<std::string> kept;
    std::vector<std::string> parts = SplitPathComponents(name, isLeadByte);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Example: "a\.\b\..\c" keeps "a" and "c", giving folder + "a\c".
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string joined = folder;
    for (size_t i = 0; i < kept.size(); ++i) {
        // The folder already ends in a backslash, so none goes before the first component; an
        // empty last part from "a\" gives "a\".
        if (i > 0) joined += '\\';
        joined += kept[i];
    }
    if (joined.size() > kMaxPathText) return false;
    out = joined;
    return true;
}

std::string LastPathComponent(const std::string& name, LeadBytePredicate isLeadByte) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < name.size()) {
            // Skips the trail byte so it cannot be taken for a separator.
            ++i;
        } else if (IsPathSeparator(static_cast<char>(c))) {
            start = i + 1;
        }
    }
    return name.substr(start);
}

std::string FolderOfPath(const std::string& path, LeadBytePredicate isLeadByte) {
    // The index where the last component starts. Example: "C:\a.dll" gives 3, and "a.dll" alone
    // gives 0, so a path with no separator has an empty folder.
    size_t name = path.size() - LastPathComponent(path, isLeadByte).size();
    if (name == 0) return std::string();
    std::string folder = path.substr(0, name - 1);
    // A root keeps its separator: "C:" alone is the drive's current folder.
    return IsRootWithoutSeparator(folder) ? path.substr(0, name) : folder;
}

bool FinalPathLiesInside(const std::string& finalPath, const std::string& folder, bool orSame) {
    // Trailing backslashes are dropped so "C:\X\" and "C:\X" compare alike. The byte after the
    // prefix must be a backslash, so "C:\Xy" does not lie inside "C:\X", while a root "C:\"
    // becomes "C:" and still contains "C:\a".
    const std::string inside = WithoutTrailingBackslashes(folder);
    if (!StartsWithIgnoringCase(finalPath, inside)) return false;
    // Equal length after a matching prefix means the same object, which counts only with `orSame`.
    if (finalPath.size() == inside.size()) return orSame;
    return finalPath[inside.size()] == '\\';
}
