// The floors for the copy benchmarks: a bare CopyFileA loop over the same
// files the program installs, and nothing else. Times itself where the work
// happens and prints the milliseconds.
//   bare_copy SOURCE-FOLDER TARGET-FOLDER LIST-FILE [flush-each|flush-volume|keep-old|by-name]
// LIST-FILE holds one file name a line. With flush-each every copy's data is
// forced to the disk (the target opened and FlushFileBuffers), as the
// program does before it commits; with flush-volume the volume of the
// target folder is flushed once at the end instead. A second line then
// gives the flushes' own milliseconds.
// keep-old is the floor of an update that can be undone by keeping old
// bytes and rewriting targets in place (which the program no longer does:
// it replaces every file by name), only the steps that writing ahead takes,
// with none of the program's checks. The old bytes of every target go
// first into data files of 8 MiB, flushed together, then one record line is written and flushed,
// and then each target is rewritten in place and flushed. The data files are deleted after the time
// is taken, as the program deletes them after its result.
// by-name is the floor of replacing every file by name, only its unavoidable
// steps: each new copy created under a fresh name in a folder beside the
// targets, written and flushed, on as many threads as the program copies
// with, then each old file given a second name there before the new one is
// renamed over it, and at the end the old copies and the folder deleted. No
// checks, no record, no log. The deletes are timed with the rest: a whole
// update has not finished until its old copies are gone, so a floor without
// them would sit below the job.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "install/copies_ahead_win.h"
#include "install/journal_names.h"

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return (to.QuadPart - from.QuadPart) * 1000.0 / frequency.QuadPart;
}

bool Flush(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool flushed = ::FlushFileBuffers(file) != FALSE;
    ::CloseHandle(file);
    return flushed;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    DWORD written = 0;
    return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// Reads the file at `path` whole into `bytes`.
bool ReadWhole(const std::string& path, std::string& bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    DWORD read = 0;
    bool ok = ::GetFileSizeEx(file, &size) != FALSE;
    if (ok) bytes.resize(static_cast<size_t>(size.QuadPart));
    ok = ok && (bytes.empty() ||
                (::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                 read == bytes.size()));
    ::CloseHandle(file);
    return ok;
}

// The write-ahead floor (keep-old); the data files' names in `kept`.
bool KeepOldThenRewrite(const std::string& sources, const std::string& targets,
                        const std::vector<std::string>& names, std::vector<std::string>& kept) {
    const unsigned long long batch = 8ull << 20;
    std::string data, bytes;
    std::vector<HANDLE> unflushed;  // kept open until the one flush of them all
    auto writeBatch = [&]() {
        if (data.empty()) return true;
        kept.push_back(targets + "\\bare-kept-" + std::to_string(kept.size() + 1) + ".dat");
        HANDLE file = ::CreateFileA(kept.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        unflushed.push_back(file);
        bool ok = WriteAll(file, data.data(), data.size());
        data.clear();
        return ok;
    };
    auto flushAll = [&]() {
        bool ok = true;
        for (HANDLE file : unflushed) {
            ok = ::FlushFileBuffers(file) && ok;
            ::CloseHandle(file);
        }
        unflushed.clear();
        return ok;
    };
    bool read = true;
    for (size_t i = 0; read && i < names.size(); ++i) {
        read = ReadWhole(targets + "\\" + names[i], bytes);
        data += bytes;
        if (read && data.size() >= batch) read = writeBatch();
    }
    read = read && writeBatch();
    if (!flushAll() || !read) return false;
    kept.push_back(targets + "\\bare-record.txt");
    HANDLE record = ::CreateFileA(kept.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record == INVALID_HANDLE_VALUE) return false;
    bool declared = WriteAll(record, "declared\n", 9) && ::FlushFileBuffers(record);
    ::CloseHandle(record);
    if (!declared) return false;
    for (const std::string& name : names) {
        if (!ReadWhole(sources + "\\" + name, bytes)) return false;
        HANDLE target = ::CreateFileA((targets + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target == INVALID_HANDLE_VALUE) return false;
        bool ok = WriteAll(target, bytes.data(), bytes.size()) && ::SetEndOfFile(target) &&
                  ::FlushFileBuffers(target);
        ::CloseHandle(target);
        if (!ok) return false;
    }
    return true;
}

// The by-name floor. Its new names go in sub-folders of as many as the journal's hold: under Wine a
// name made in a folder is first looked for through the whole folder.
constexpr size_t kPerFolder = journal_names::kStepsPerFolder;

std::string StagedName(const std::string& staging, size_t i, const char* suffix) {
    return staging + "\\" + std::to_string(i / kPerFolder) + "\\" + std::to_string(i) + suffix;
}

// Writes and flushes the new copies `first`, `first + step`, ... of `names`
// into `staging`, as one of the program's copying threads would.
bool WriteCopies(const std::string& sources, const std::vector<std::string>& names,
                 const std::string& staging, size_t first, size_t step) {
    std::string bytes;
    for (size_t i = first; i < names.size(); i += step) {
        if (!ReadWhole(sources + "\\" + names[i], bytes)) return false;
        HANDLE fresh = ::CreateFileA(StagedName(staging, i, ".new").c_str(), GENERIC_WRITE, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (fresh == INVALID_HANDLE_VALUE) return false;
        bool ok = WriteAll(fresh, bytes.data(), bytes.size()) && ::FlushFileBuffers(fresh);
        ::CloseHandle(fresh);
        if (!ok) return false;
    }
    return true;
}

// The new copies are written and flushed on as many threads as the program
// copies with (CopiesAhead::kThreads), so that the floor's flushes overlap
// as the program's do; then the renames, one by one.
bool ReplaceByName(const std::string& sources, const std::string& targets,
                   const std::vector<std::string>& names, const std::string& staging) {
    if (!::CreateDirectoryA(staging.c_str(), nullptr)) return false;
    for (size_t i = 0; i < names.size(); i += kPerFolder) {
        if (!::CreateDirectoryA((staging + "\\" + std::to_string(i / kPerFolder)).c_str(), nullptr))
            return false;
    }
    const size_t threads = CopiesAhead::kThreads;
    std::vector<char> written(threads, 0);
    std::vector<std::thread> copying;
    for (size_t t = 0; t < threads; ++t) {
        copying.emplace_back(
            [&, t]() { written[t] = WriteCopies(sources, names, staging, t, threads) ? 1 : 0; });
    }
    for (std::thread& thread : copying) thread.join();
    bool ok = true;
    for (char each : written) ok = ok && each != 0;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        std::string target = targets + "\\" + names[i];
        ok = ::CreateHardLinkA(StagedName(staging, i, ".old").c_str(), target.c_str(), nullptr) &&
             ::MoveFileExA(StagedName(staging, i, ".new").c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING);
    }
    return ok;
}

// The by-name floor's last step: every old copy deleted, then its folders.
// After a complete run every new copy has been renamed away, so the old ones
// are all that is left in them.
bool DeleteOldCopies(const std::string& staging, size_t count) {
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = ::DeleteFileA(StagedName(staging, i, ".old").c_str()) != FALSE;
        if (ok && (i % kPerFolder == kPerFolder - 1 || i + 1 == count))
            ok = ::RemoveDirectoryA((staging + "\\" + std::to_string(i / kPerFolder)).c_str()) !=
                 FALSE;
    }
    return ok && ::RemoveDirectoryA(staging.c_str()) != FALSE;
}

// What a by-name run that failed part way left in `staging`, removed so that
// the next run starts from an empty folder; untimed, since the run's figure
// is not printed.
void RemoveLeftovers(const std::string& staging, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ::DeleteFileA(StagedName(staging, i, ".new").c_str());
        ::DeleteFileA(StagedName(staging, i, ".old").c_str());
        if (i % kPerFolder == kPerFolder - 1 || i + 1 == count)
            ::RemoveDirectoryA((staging + "\\" + std::to_string(i / kPerFolder)).c_str());
    }
    ::RemoveDirectoryA(staging.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 64;
    std::string flush = argc == 5 ? argv[4] : "";
    std::vector<std::string> names;
    std::ifstream list(argv[3]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    LARGE_INTEGER start, end, flushStart, flushEnd;
    double flushing = 0;
    ::QueryPerformanceCounter(&start);
    if (flush == "by-name") {
        const std::string staging = std::string(argv[2]) + "\\bare-by-name";
        bool done = ReplaceByName(argv[1], argv[2], names, staging) &&
                    DeleteOldCopies(staging, names.size());
        ::QueryPerformanceCounter(&end);
        if (!done) {
            RemoveLeftovers(staging, names.size());
            return 5;
        }
        std::printf("%.3f\n", Milliseconds(start, end));
        return 0;
    }
    if (flush == "keep-old") {
        std::vector<std::string> kept;
        bool done = KeepOldThenRewrite(argv[1], argv[2], names, kept);
        ::QueryPerformanceCounter(&end);
        for (const std::string& path : kept) ::DeleteFileA(path.c_str());
        if (!done) return 4;
        std::printf("%.3f\n", Milliseconds(start, end));
        return 0;
    }
    for (const std::string& name : names) {
        std::string source = std::string(argv[1]) + "\\" + name;
        std::string target = std::string(argv[2]) + "\\" + name;
        if (!::CopyFileA(source.c_str(), target.c_str(), FALSE)) return 1;
        if (flush == "flush-each") {
            ::QueryPerformanceCounter(&flushStart);
            if (!Flush(target)) return 2;
            ::QueryPerformanceCounter(&flushEnd);
            flushing += Milliseconds(flushStart, flushEnd);
        }
    }
    if (flush == "flush-volume") {
        ::QueryPerformanceCounter(&flushStart);
        std::string volume = std::string("\\\\.\\") + std::string(argv[2]).substr(0, 2);
        if (!Flush(volume)) return 3;
        ::QueryPerformanceCounter(&flushEnd);
        flushing += Milliseconds(flushStart, flushEnd);
    }
    ::QueryPerformanceCounter(&end);
    std::printf("%.3f\n", Milliseconds(start, end));
    if (!flush.empty()) std::printf("%.3f\n", flushing);
    return 0;
}
