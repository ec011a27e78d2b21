#include "install/journal_files_win.h"

#include "platform/code_page.h"
#include "platform/text_rules.h"
#include "platform/file_system_win.h"
#include "platform/path_services_win.h"
#include "platform/private_folder_win.h"
#include "platform/restart_manager_win.h"
#include "platform/restart_removal_win.h"

#include <utility>

namespace {

// No real record comes near this; a larger file is not one of ours.
constexpr unsigned long kRecordSizeLimit = 64ul * 1024 * 1024;
// While a step waits for a held file, the status window is served this often.
constexpr ULONGLONG kServeEveryMs = 25;

}  // namespace

JournalFiles::Kind WindowsJournalFiles::Probe(const std::string& path) {
    LetGo();
    unsigned long attributes = 0;
    if (!platform::GetFileAttributesAt(path, attributes)) {
        return platform::IsNotFoundCode(::GetLastError()) ? Kind::Missing : Kind::Unknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

bool WindowsJournalFiles::CreateJournalFolder(const std::string& path) {
    LetGo();
    // Private: the journal holds an elevated run's old files and new copies,
    // so no one else may read it or put a link in it. What is made in it gets
    // the entries of the folder it is made in: for the journal's own folder
    // that is the installation folder, and for a sub-folder the journal's,
    // whose entries for files are the installation's; so a new copy renamed
    // into place carries the installation's access. (The last backslash is
    // the one before the journal's own plain name.)
    std::string parent = path.substr(0, path.rfind('\\') + 1);
    if (!platform::CreatePrivateFolderAt(path, parent)) return false;
    // Hiding it is a courtesy to the user; the journal works without it.
    platform::LastErrorKeeper keep;
    platform::SetFileAttributesAt(path, FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool WindowsJournalFiles::RemoveFolder(const std::string& path) {
    LetGo();
    return platform::RemoveFolderAt(path);
}

bool WindowsJournalFiles::CreateRecord(const std::string& path) {
    LetGo();
    record_ = platform::CreateNewFileAt(path);
    return record_.IsValid();
}

bool WindowsJournalFiles::AppendRecord(const std::string& text) {
    return platform::WriteAll(record_, text.data(), static_cast<unsigned long>(text.size())) &&
           platform::FlushToDisk(record_);
}

void WindowsJournalFiles::CloseRecord() { record_.Reset(); }

bool WindowsJournalFiles::CreateMark(const std::string& path) {
    return platform::CreateNewFileAt(path).IsValid();
}

bool WindowsJournalFiles::ReadAll(const std::string& path, std::string& text) {
    LetGo();
    return platform::ReadWholeFileAt(path, text, kRecordSizeLimit);
}

void WindowsJournalFiles::LetGo() {
    LetGo(lookedAt_);
    LetGo(made_);
}

void WindowsJournalFiles::LetGo(KeptOpen& kept) {
    platform::LastErrorKeeper keep;
    kept = KeptOpen();
}

platform::KernelHandle WindowsJournalFiles::Take(KeptOpen& kept, const std::string& path) {
    platform::LastErrorKeeper keep;
    KeptOpen taken = std::move(kept);
    kept = KeptOpen();
    if (taken.path != path) return platform::KernelHandle();
    return std::move(taken.handle);
}

platform::KernelHandle WindowsJournalFiles::TakeCopyMade(const std::string& from) {
    LetGo(lookedAt_);
    return Take(made_, from);
}

bool WindowsJournalFiles::Move(const std::string& from, const std::string& to) {
    platform::KernelHandle made = TakeCopyMade(from);
    if (made.IsValid()) return platform::RenameOpenFile(made, to, false);
    return platform::MoveTo(from, to);
}

bool WindowsJournalFiles::Link(const std::string& existing, const std::string& link) {
    platform::KernelHandle looked = Take(lookedAt_, existing);
    // A volume, or a system, that refuses the link through a handle opened
    // only to delete the file is asked by name, as it would be otherwise:
    // its answer is the one that counts.
    if (looked.IsValid() && platform::LinkOpenFile(looked, link)) return true;
    looked.Reset();
    return platform::CreateHardLinkAt(link, existing);
}

bool WindowsJournalFiles::Replace(const std::string& from, const std::string& to) {
    platform::KernelHandle made = TakeCopyMade(from);
    if (made.IsValid()) return platform::RenameOpenFile(made, to, true);
    return platform::MoveReplacing(from, to);
}

bool WindowsJournalFiles::TakeFolderAccess(const std::string& path) {
    LetGo();
    return platform::TakeFolderAccess(path);
}

bool WindowsJournalFiles::CanReplace(const std::string& path) {
    LetGo();
    return platform::CanReplaceFileAt(path);
}

bool WindowsJournalFiles::LookToReplace(const std::string& path, Kind& kind,
                                        std::string* finalPath) {
    LetGo();
    // A file opens without the semantics that open a folder, and is then
    // known to be one without asking its attributes. A folder (and a file
    // whose access list refuses the open) is looked at with them, below.
    // The check before any change looks through links, to tell where the
    // file really is. A step's own look, just before it replaces the file,
    // opens the name itself, kept for the file's second name: a link
    // (which may lead to a folder, or nowhere) is let go and looked at as
    // before, through it, and gets its second name by name.
    platform::KernelHandle file = platform::OpenFileToReplace(path, finalPath == nullptr);
    if (file.IsValid()) {
        if (finalPath != nullptr) {
            if (!platform::FinalPathOf(file, *finalPath)) return false;
            kind = Kind::File;
            return true;
        }
        unsigned long attributes = 0;
        if (platform::GetAttributesOf(file, attributes) &&
            (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
            kind = Kind::File;
            lookedAt_.path = path;
            lookedAt_.handle = std::move(file);
            return true;
        }
        file.Reset();
    } else if (::GetLastError() != ERROR_ACCESS_DENIED) {
        return false;
    }
    platform::KernelHandle found = platform::OpenToReplace(path);
    unsigned long attributes = 0;
    if (!found.IsValid() || !platform::GetAttributesOf(found, attributes) ||
        (finalPath != nullptr && !platform::FinalPathOf(found, *finalPath)))
        return false;
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
    return true;
}

bool WindowsJournalFiles::SameFile(const std::string& a, const std::string& b, bool& same) {
    LetGo();
    return platform::AreSameFile(a, b, same);
}

bool WindowsJournalFiles::Copy(const std::string& from, const std::string& to) {
    // The copy made is kept as one made ahead is.
    LetGo();
    platform::KernelHandle made;
    bool copied = false;
    if (observer_ == nullptr) {
        copied = platform::CopyFileDurably(from, to, nullptr, &made);
    } else {
        if (!observer_->Begin(from)) return false;
        CopyObserver* observer = observer_;
        copied = platform::CopyFileDurably(
            from, to,
            [observer](const char* data, unsigned long bytes) {
                return observer->Chunk(data, bytes);
            },
            &made);
        if (!copied) observer_->Failed(from);
    }
    if (copied) {
        made_.path = to;
        made_.handle = std::move(made);
    }
    return copied;
}

void WindowsJournalFiles::StartCopy(const std::string& from, const std::string& to) {
    ahead_.Start(from, to, observer_ != nullptr ? observer_->CheckAhead(from) : nullptr);
}

bool WindowsJournalFiles::FinishCopy(const std::string& to, bool& makeAgain) {
    makeAgain = false;
    std::string from;
    unsigned long long wasted = 0;
    platform::KernelHandle made;
    LetGo(made_);
    switch (ahead_.Finish(
        to, from, wasted, [this]() { Serve(); }, made)) {
        case CopiesAhead::Outcome::kCopied:
            made_.path = to;
            made_.handle = std::move(made);
            Serve();
            return true;
        case CopiesAhead::Outcome::kNotBegun:
            makeAgain = true;
            return false;
        case CopiesAhead::Outcome::kFailed:
            // Failed ahead (perhaps for a moment: a scanner reading the
            // source): made again at its turn, and reported as any copy. The
            // bytes it wrote were shown as progress; the copy made again
            // shows its own, so the bar's whole grows by as much.
            if (observer_ != nullptr) observer_->RedoneAhead(wasted);
            makeAgain = true;
            return false;
        case CopiesAhead::Outcome::kUnknown:
            break;
    }
    platform::SetLastErrorCode(ERROR_INVALID_FUNCTION);
    return false;
}

void WindowsJournalFiles::AwaitCopy(const std::string& to) {
    ahead_.Await(to, [this]() { Serve(); });
}

void WindowsJournalFiles::AbandonCopies() {
    LetGo();
    platform::LastErrorKeeper keep;
    ahead_.Abandon([this]() { Serve(); });
}

void WindowsJournalFiles::Serve() {
    if (observer_ == nullptr) return;
    // (Told as copied: the bar moves with the copies ahead as they go.)
    observer_->CopiedAhead(ahead_.TakeWritten());
}

bool WindowsJournalFiles::Remove(const std::string& path) {
    LetGo();
    if (platform::RemoveFileAt(path)) return true;
    DWORD code = ::GetLastError();
    if (platform::IsNotFoundCode(code)) return true;
    if (code != ERROR_ACCESS_DENIED) return false;
    // Read-only: cleared only now, so that the common case costs one call.
    // The attributes belong to the file, not to the name, and the file may
    // have another name (an old file kept in the journal that is still in
    // place, or a second name elsewhere in the installation): they are
    // cleared through a handle kept across the delete and given back
    // through it, so that every other name keeps them as they were.
    platform::KernelHandle file = platform::OpenForAttributes(path);
    unsigned long attributes = 0;
    if (!file.IsValid() || !platform::GetAttributesOf(file, attributes) ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        platform::SetLastErrorCode(code);
        return false;
    }
    // (Zero would leave the attributes as they are.)
    unsigned long writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (!platform::SetAttributesOf(file, writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL))
        return false;
    bool removed = platform::RemoveFileAt(path);
    platform::LastErrorKeeper keep;
    platform::SetAttributesOf(file, attributes);
    return removed;
}

bool WindowsJournalFiles::FlushFolder(const std::string& folder) {
    if (platform::FlushFolderToDisk(folder)) return true;
    // A file system that won't flush a folder still flushes its volume, for
    // an administrator (which an update's run is). The folder's code is the
    // one reported when both are refused.
    DWORD folderCode = ::GetLastError();
    if (platform::FlushVolumeOf(folder)) return true;
    platform::SetLastErrorCode(folderCode);
    return false;
}

bool WindowsJournalFiles::KeepsNameOrder(const std::string& folder) {
    std::string name;
    if (!platform::FileSystemNameOf(folder, name)) return false;
    return EqualIgnoringCase(name.c_str(), "NTFS") || EqualIgnoringCase(name.c_str(), "ReFS");
}

bool WindowsJournalFiles::SpelledName(const std::string& path, std::string& name) {
    return platform::NameAsSpelled(path, name);
}

bool WindowsJournalFiles::List(const std::string& folder, std::vector<std::string>& names) {
    LetGo();
    if (platform::ListFolder(folder, "*", true, names)) return true;
    return platform::IsNotFoundCode(::GetLastError());
}

bool WindowsJournalFiles::ListFilesEndingIn(const std::string& folder, const std::string& suffix,
                                            std::vector<std::string>& names) {
    LetGo();
    std::vector<std::string> found;
    if (!platform::ListFolder(folder, ("*" + suffix).c_str(), false, found)) return false;
    // The system's wildcard also matches short 8.3 names: "notes.binx" would
    // match "*.bin". Only names that really end so count.
    for (const std::string& name : found) {
        if (EndsWithIgnoringCase(name, suffix)) names.push_back(name);
    }
    return true;
}

bool WindowsJournalFiles::FinalPath(const std::string& path, std::string& finalPath) {
    LetGo();
    // The check before the first copy looks at every existing target: the
    // status window gets its turns meanwhile, as during the copies.
    Serve();
    return platform::FinalPathAt(path, finalPath);
}

bool WindowsJournalFiles::HoldFolder(const std::string& path, std::string& finalPath) {
    LetGo();
    platform::KernelHandle folder = platform::OpenFolderHeld(path);
    if (!folder.IsValid() || !platform::FinalPathOf(folder, finalPath)) return false;
    heldFolders_.push_back(std::move(folder));
    return true;
}

void WindowsJournalFiles::ReleaseFolders() {
    LetGo();
    heldFolders_.clear();
}

uint64_t WindowsJournalFiles::NowMs() { return ::GetTickCount64(); }

void WindowsJournalFiles::Pause(unsigned long ms) {
    platform::LastErrorKeeper keep;
    // In short sleeps, so that the status window answers meanwhile.
    const ULONGLONG until = ::GetTickCount64() + ms;
    for (ULONGLONG now = ::GetTickCount64(); now < until; now = ::GetTickCount64()) {
        Serve();
        ULONGLONG left = until - now;
        ::Sleep(static_cast<DWORD>(left < kServeEveryMs ? left : kServeEveryMs));
    }
    Serve();
}

bool WindowsJournalFiles::IsReadOnly(const std::string& path, bool& readOnly) {
    LetGo();
    unsigned long attributes = 0;
    if (!platform::GetFileAttributesAt(path, attributes)) return false;
    readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

void WindowsJournalFiles::ProgramsHolding(const std::string& path,
                                          std::vector<std::string>& programs) {
    LetGo();
    platform::ProgramsHoldingFile(path, programs);
}

bool WindowsJournalFiles::RemoveAtRestart(const std::string& path) {
    LetGo();
    return platform::RemoveAtNextStart(path);
}

bool WindowsJournalFiles::RemovalAsked(const std::string& folder) {
    LetGo();
    return platform::RemovalAskedUnder(folder);
}

bool WindowsJournalFiles::Utf8FromAnsi(const std::string& ansi, std::string& utf8) {
    return platform::Utf8FromAnsi(ansi, utf8);
}

unsigned long WindowsJournalFiles::LastError() { return ::GetLastError(); }

void WindowsJournalFiles::SetLastError(unsigned long code) { platform::SetLastErrorCode(code); }
