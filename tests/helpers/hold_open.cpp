// Holds a file the way another program would while an update runs:
// "load PATH" maps it as a DLL (LoadLibrary); "open PATH" opens it for
// reading and writing and shares it with no one; "open-read PATH" shares
// it for reading only, as a virus scanner or backup agent does;
// "open-all PATH" shares reading, writing and deleting, as the indexer and
// Explorer's handlers do. Once it holds the file it creates MARKER (given
// third), so that a test waits for that instead of a time. With MS (given
// last) it lets go after that many milliseconds and ends with 0; with a
// path there instead, once a file appears at that path (so that a test
// that drives the program lets go at a step of its own); without either,
// it holds until it is ended. Ends with the system's code, and no marker,
// when it can't hold the file.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 64;
    const char* how = argv[1];
    const char* path = argv[2];
    HMODULE library = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (std::strcmp(how, "load") == 0) {
        library = ::LoadLibraryA(path);
        if (library == nullptr) return static_cast<int>(::GetLastError());
    } else {
        DWORD share = 0;
        if (std::strcmp(how, "open-read") == 0) {
            share = FILE_SHARE_READ;
        } else if (std::strcmp(how, "open-all") == 0) {
            share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        } else if (std::strcmp(how, "open") != 0) {
            return 64;
        }
        // Reading only where others may write: a scanner asks for no more.
        DWORD access = share == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        file = ::CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    }
    HANDLE marker = ::CreateFileA(argv[3], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    ::CloseHandle(marker);
    if (argc == 4) {
        ::Sleep(INFINITE);
        return 0;
    }
    const char* until = argv[4];
    if (until[0] >= '0' && until[0] <= '9') {
        ::Sleep(static_cast<DWORD>(std::strtoul(until, nullptr, 10)));
    } else {
        while (::GetFileAttributesA(until) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
    }
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (library != nullptr) ::FreeLibrary(library);
    return 0;
}
