#include "platform/restart_manager_win.h"

#include <windows.h>
#include <restartmanager.h>

#include "platform/code_page.h"
#include "platform/file_system_win.h"
#include "platform/system_library_win.h"

namespace platform {

namespace {

// rstrtmgr.dll is not a KnownDLL: it is loaded from System32 when needed,
// never imported, so that no copy beside the program is ever loaded.
constexpr const char* kRestartManager = "rstrtmgr.dll";

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                         LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
using EndSession = DWORD(WINAPI*)(DWORD);

// At most this many holders are named: the log names a file, not a census.
constexpr UINT kMostNamed = 8;

}  // namespace

bool ProgramsHoldingFile(const std::string& path, std::vector<std::string>& programs) {
    LastErrorKeeper keep;
    auto start = SystemFunction<StartSession>(kRestartManager, "RmStartSession");
    auto add = SystemFunction<RegisterResources>(kRestartManager, "RmRegisterResources");
    auto list = SystemFunction<GetList>(kRestartManager, "RmGetList");
    auto end = SystemFunction<EndSession>(kRestartManager, "RmEndSession");
    std::wstring wide;
    if (start == nullptr || add == nullptr || list == nullptr || end == nullptr ||
        !SystemPath(path, wide))
        return false;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS) return false;
    LPCWSTR files[] = {wide.c_str()};
    RM_PROCESS_INFO found[kMostNamed] = {};
    UINT needed = 0;
    UINT count = kMostNamed;
    DWORD reasons = 0;
    DWORD listed = add(session, 1, files, 0, nullptr, 0, nullptr);
    if (listed == ERROR_SUCCESS) listed = list(session, &needed, &count, found, &reasons);
    end(session);
    // ERROR_MORE_DATA: more than kMostNamed hold it; none of them is named then.
    if (listed != ERROR_SUCCESS) return false;
    for (UINT i = 0; i < count && i < kMostNamed; ++i) {
        // In UTF-8, as the paths it goes with.
        std::string name;
        Utf8FromWide(found[i].strAppName, name);
        programs.push_back(name + " (process " +
                           std::to_string(found[i].Process.dwProcessId) + ")");
    }
    return true;
}

}  // namespace platform
