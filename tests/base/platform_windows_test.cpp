// Loading libraries on Windows (built by cmake/mingw, run under Wine or on Windows). Beside this
// executable lies quorvel_probe.dll, exporting quorvel_probe_answer() == 4711.
#include "base/platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path executable_dir() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int probe_answer(void* library) {
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(base::find_symbol(library, "quorvel_probe_answer"));
    return answer ? answer() : -1;
}

// A fresh directory holding a copy of the probe under `file_name`; the current directory is put
// back and the directory removed afterwards.
class CopiedProbe : public ::testing::Test {
protected:
    void copy_probe(const fs::path& dir_name, const std::wstring& file_name) {
        dir = fs::temp_directory_path() / dir_name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        copy = dir / file_name;
        fs::copy_file(executable_dir() / L"quorvel_probe.dll", copy);
    }
    void TearDown() override {
        fs::current_path(before);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path before = fs::current_path();
    fs::path dir;
    fs::path copy;
};

TEST(LoadLibraryOnWindows, FindsADllBesideTheExecutableByName) {
    void* probe = base::load_library("quorvel_probe.dll");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe_answer(probe), 4711);
    EXPECT_EQ(base::find_symbol(probe, "no_such_function_here"), nullptr);
}

TEST(LoadLibraryOnWindows, FindsASystemDllByName) {
    void* kernel = base::load_library("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    using ProcessId = DWORD(WINAPI*)();
    auto id = reinterpret_cast<ProcessId>(base::find_symbol(kernel, "GetCurrentProcessId"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id(), GetCurrentProcessId());
}

// The working directory is where the program keeps its files, and anyone who can write there must
// not get code of theirs loaded in place of libcurl.dll.
TEST_F(CopiedProbe, ADllInTheCurrentDirectoryIsNotLoadedByName) {
    copy_probe(L"quorvel-planted", L"quorvel_planted.dll");
    fs::current_path(dir);
    try {
        void* planted = base::load_library("quorvel_planted.dll");
        FAIL() << "loaded from the current directory, answer " << probe_answer(planted);
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("quorvel_planted.dll"), std::string::npos) << error.what();
    }
    // By its full path the same file loads.
    EXPECT_EQ(probe_answer(base::load_library(utf8(copy))), 4711);
}

// The path comes in UTF-8 and reaches Windows as UTF-16: a Korean folder name must arrive whole.
TEST_F(CopiedProbe, LoadsByAFullPathWithKoreanLetters) {
    copy_probe(L"quorvel-\uC0C1\uC810", L"\uD0D0\uCE68.dll"); // 상점, 탐침
    void* probe = base::load_library(utf8(copy));
    EXPECT_EQ(probe_answer(probe), 4711);
}

TEST(LoadLibraryOnWindows, AMissingFileFailsNamingItAndTheReason) {
    try {
        base::load_library("C:\\nonexistent\\quorvel_missing.dll");
        FAIL() << "a missing library loaded";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("quorvel_missing.dll"), std::string::npos) << what;
        EXPECT_NE(what.find("error 126"), std::string::npos) << what; // ERROR_MOD_NOT_FOUND
    }
}

} // namespace
