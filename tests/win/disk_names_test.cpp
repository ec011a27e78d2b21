// Names as Windows holds them, on real folders and the real registry: a
// name the ANSI code page can't show exactly is listed, checked and moved
// under its own name, shown in the log marked as such, and the list of
// removals at the next start is read to its end whatever comes first.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/journal_files_win.h"
#include "platform/code_page.h"
#include "platform/file_system_win.h"
#include "platform/restart_removal_win.h"
#include "test_support.h"

namespace {

using testing_support::TempFolder;

// "fw-ā.bin" (a best fit of the code page would read it "fw-a.bin") and
// "fw-中.bin" (which no ANSI call can open), in UTF-8.
const std::string kBestFitName = "fw-\xC4\x81.bin";
const std::string kNoAnsiName = "fw-\xE4\xB8\xAD.bin";

// Writes `text` to the file at `path` (UTF-8), made anew.
bool WriteText(const std::string& path, const std::string& text) {
    std::wstring wide;
    if (!platform::WideFromUtf8(path, wide)) return false;
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return written == text.size();
}

bool MakeFileW(const std::string& utf8Path) { return WriteText(utf8Path, "image"); }

TEST(DiskNamesTest, ANameWithoutAnExactAnsiFormIsListedAndMovedUnderItsOwnName) {
    TempFolder folder;
    for (const std::string& name : {kBestFitName, kNoAnsiName, std::string("old.bin")})
        ASSERT_TRUE(MakeFileW(folder / name)) << ::GetLastError();
    WindowsJournalFiles files;
    std::vector<std::string> images;
    ASSERT_TRUE(files.ListFilesEndingIn(folder.Path(), ".bin", images));
    std::sort(images.begin(), images.end());
    ASSERT_EQ(images, (std::vector<std::string>{kBestFitName, kNoAnsiName, "old.bin"}));
    for (const std::string& name : images) {
        // Nobody holds it: the check before any change finds it free.
        EXPECT_TRUE(files.CanReplace(folder / name)) << name << " " << ::GetLastError();
        EXPECT_EQ(files.Probe(folder / name), JournalFiles::Kind::File) << name;
        JournalFiles::Kind kind = JournalFiles::Kind::Unknown;
        std::string finalPath;
        ASSERT_TRUE(files.LookToReplace(folder / name, kind, &finalPath)) << ::GetLastError();
        EXPECT_EQ(kind, JournalFiles::Kind::File) << name;
        ASSERT_GE(finalPath.size(), name.size());
        EXPECT_EQ(finalPath.substr(finalPath.size() - name.size()), name);
        ASSERT_TRUE(files.Move(folder / name, folder / (name + ".kept"))) << name;
        EXPECT_EQ(files.Probe(folder / name), JournalFiles::Kind::Missing) << name;
        ASSERT_TRUE(files.Move(folder / (name + ".kept"), folder / name)) << name;
    }
}

// The one look before a file is replaced answers as its separate looks
// would: what is there, and whether a handle of another program's denies
// deleting it, whatever else that handle shares.
TEST(DiskNamesTest, TheLookBeforeAReplacementTellsKindAndHold) {
    TempFolder folder;
    const std::string file = folder / "codecs.dat";
    ASSERT_TRUE(MakeFileW(file)) << ::GetLastError();
    WindowsJournalFiles files;
    JournalFiles::Kind kind = JournalFiles::Kind::Unknown;
    EXPECT_TRUE(files.LookToReplace(folder.Path(), kind, nullptr)) << ::GetLastError();
    EXPECT_EQ(kind, JournalFiles::Kind::Folder);
    EXPECT_FALSE(files.LookToReplace(folder / "missing.dat", kind, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(files.LookToReplace(folder / "missing\\a.dat", kind, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    struct Hold {
        DWORD share;
        bool free;
    } holds[] = {{0, false},
                 {FILE_SHARE_READ, false},
                 {FILE_SHARE_READ | FILE_SHARE_WRITE, false},
                 {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}};
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.share);
        std::wstring wide;
        ASSERT_TRUE(platform::WideFromUtf8(file, wide));
        HANDLE held = ::CreateFileW(wide.c_str(), GENERIC_READ, hold.share, nullptr, OPEN_EXISTING,
                                    0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
        kind = JournalFiles::Kind::Unknown;
        EXPECT_EQ(files.LookToReplace(file, kind, nullptr), hold.free);
        if (hold.free) {
            EXPECT_EQ(kind, JournalFiles::Kind::File);
        } else {
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        ::CloseHandle(held);
    }
}

// The code an open of `path` by another program (sharing everything) meets;
// 0 when it opens.
DWORD OpenedByAnother(const std::string& path) {
    std::wstring wide;
    if (!platform::WideFromUtf8(path, wide)) return ERROR_INVALID_NAME;
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(file);
    return 0;
}

// A step's look keeps its handle for the second name, and a copy made ahead
// keeps its own for the rename into place: each serves that next call, and
// any other call lets it go, so the program never finds a name held against
// itself. While the copy's is kept, nobody else can open the copy; through
// it the rename fails as one by name would.
TEST(DiskNamesTest, HandlesKeptBetweenAStepsCallsServeOnlyTheNextOne) {
    TempFolder folder;
    const std::string target = folder / "codecs.dat";
    const std::string linked = folder / "1.linked";
    const std::string fresh = folder / "1.new";
    const std::string source = folder / "source.dat";
    ASSERT_TRUE(WriteText(target, "old")) << ::GetLastError();
    ASSERT_TRUE(WriteText(source, "new")) << ::GetLastError();
    WindowsJournalFiles files;
    // A copy made ahead (once its thread has begun it: one not begun yet is
    // left to its turn).
    files.StartCopy(source, fresh);
    for (int tries = 0; tries < 500 && files.Probe(fresh) != JournalFiles::Kind::File; ++tries)
        ::Sleep(10);
    JournalFiles::Kind kind = JournalFiles::Kind::Unknown;
    ASSERT_TRUE(files.LookToReplace(target, kind, nullptr)) << ::GetLastError();
    EXPECT_EQ(kind, JournalFiles::Kind::File);
    bool makeAgain = false;
    ASSERT_TRUE(files.FinishCopy(fresh, makeAgain)) << ::GetLastError();
    EXPECT_EQ(OpenedByAnother(fresh), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(files.Link(target, linked)) << ::GetLastError();
    ASSERT_TRUE(files.Replace(fresh, target)) << ::GetLastError();
    std::string text;
    ASSERT_TRUE(files.ReadAll(target, text));
    EXPECT_EQ(text, "new");
    ASSERT_TRUE(files.ReadAll(linked, text));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(files.Probe(fresh), JournalFiles::Kind::Missing);
    EXPECT_EQ(OpenedByAnother(target), 0u);

    // Let go by any other call: the file looked at is removed by name, and
    // so is a copy made at its turn.
    ASSERT_TRUE(files.LookToReplace(linked, kind, nullptr)) << ::GetLastError();
    EXPECT_TRUE(files.Remove(linked)) << ::GetLastError();
    EXPECT_EQ(files.Probe(linked), JournalFiles::Kind::Missing);
    ASSERT_TRUE(files.Copy(source, fresh)) << ::GetLastError();
    EXPECT_EQ(OpenedByAnother(fresh), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(files.Remove(fresh)) << ::GetLastError();
    EXPECT_EQ(files.Probe(fresh), JournalFiles::Kind::Missing);

    // A copy renamed to a new name through its handle; one whose name is
    // taken fails with the code a rename by name gets, and stays.
    ASSERT_TRUE(files.Copy(source, fresh)) << ::GetLastError();
    EXPECT_TRUE(files.Move(fresh, folder / "added.dat")) << ::GetLastError();
    EXPECT_EQ(files.Probe(folder / "added.dat"), JournalFiles::Kind::File);
    ASSERT_TRUE(files.Copy(source, fresh)) << ::GetLastError();
    EXPECT_FALSE(files.Move(fresh, target));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(OpenedByAnother(fresh), 0u);
    ASSERT_TRUE(files.ReadAll(target, text));
    EXPECT_EQ(text, "new");
}

TEST(DiskNamesTest, TheLogShowsANameAsItConvertsMarkedWhenNotExact) {
    EXPECT_EQ(platform::AnsiForDisplay("C:\\Orvexa\\old.bin"), "C:\\Orvexa\\old.bin");
    const std::string shown = platform::AnsiForDisplay("C:\\Orvexa\\" + kNoAnsiName);
    EXPECT_EQ(shown.compare(0, 13, "C:\\Orvexa\\fw-"), 0) << shown;
    EXPECT_NE(shown.find(platform::kInexactNameMark), std::string::npos) << shown;
    // Never a best fit: that would name another file, one that may exist.
    const std::string bestFit = platform::AnsiForDisplay(kBestFitName);
    EXPECT_NE(bestFit.compare(0, 8, "fw-a.bin"), 0) << bestFit;
    EXPECT_NE(bestFit.find(platform::kInexactNameMark), std::string::npos) << bestFit;
    // Text of the code page comes back as it was.
    std::string utf8;
    ASSERT_TRUE(platform::Utf8FromAnsi("Orvexa \xE9", utf8));
    EXPECT_EQ(platform::AnsiForDisplay(utf8), "Orvexa \xE9");
}

// The removals asked for the next start, kept and put back around each case.
class PendingRemovals {
public:
    PendingRemovals() {
        DWORD bytes = 0;
        had_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr,
                              nullptr, &bytes) == ERROR_SUCCESS;
        if (had_) {
            saved_.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            had_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr,
                                  saved_.data(), &bytes) == ERROR_SUCCESS;
            saved_.resize(bytes / sizeof(wchar_t));
        }
    }
    ~PendingRemovals() {
        if (had_) {
            Set(saved_);
        } else {
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
        }
    }
    PendingRemovals(const PendingRemovals&) = delete;
    PendingRemovals& operator=(const PendingRemovals&) = delete;

    // Pairs as the system writes them: the source ("\??\" form), then the
    // destination, empty for a removal; the list ends with one more null.
    static bool Set(const std::vector<std::wstring>& names) {
        std::vector<wchar_t> data;
        for (const std::wstring& name : names) {
            data.insert(data.end(), name.begin(), name.end());
            data.push_back(L'\0');
        }
        data.push_back(L'\0');
        return Set(data);
    }

private:
    static bool Set(const std::vector<wchar_t>& data) {
        return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue, REG_MULTI_SZ, data.data(),
                                 static_cast<DWORD>(data.size() * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }
    static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";
    bool had_ = false;
    std::vector<wchar_t> saved_;
};

TEST(DiskNamesTest, EveryRemovalAskedCountsWhateverComesFirst) {
    PendingRemovals kept;
    const std::wstring journal = L"\\??\\C:\\Program Files\\Orvexa\\.RIZezuvu-journal";
    // Another program's removal first, as installers and scanners ask them
    // all the time; then a finished update's kept copy, its folders last.
    ASSERT_TRUE(
        PendingRemovals::Set({L"\\??\\C:\\foreign-pending.tmp", L"", journal + L"\\0\\1.linked",
                              L"", journal + L"\\0", L"", journal, L""}));
    EXPECT_TRUE(platform::RemovalAskedUnder("C:\\Program Files\\Orvexa\\.RIZezuvu-journal"));
    EXPECT_TRUE(platform::RemovalAskedUnder("c:\\program files\\orvexa\\.rizezuvu-JOURNAL\\"));
    EXPECT_TRUE(platform::RemovalAskedUnder("C:\\foreign-pending.tmp"));
    EXPECT_FALSE(platform::RemovalAskedUnder("C:\\Program Files\\Orvexa\\.RIZezuvu-journal-2"));
    EXPECT_FALSE(platform::RemovalAskedUnder("C:\\Program Files\\Orvexa\\.RIZezuvu-journa"));
}

}  // namespace
