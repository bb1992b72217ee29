#include <windows.h>

#include <stdexcept>
#include <string>

#include "file_system_place.h"
#include "files/file_system_win32.h"
#include "text/wide_text_win32.h"

namespace {

// A fresh folder under the user's temporary folder, removed with its files at the end.
class Win32Place final : public Place {
 public:
  Win32Place() {
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0) throw std::runtime_error("no temporary folder");
    for (unsigned attempt = 0;; ++attempt) {
      folder_wide_ = std::wstring(temporary, length) + L"quorvelt-" +
                     std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
      if (CreateDirectoryW(folder_wide_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no scratch folder");
    }
    folder_ = NarrowToUtf8(folder_wide_);
  }
  ~Win32Place() override {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder_wide_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = folder_wide_ + L"\\" + found.cFileName;
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(name.c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder_wide_.c_str());
  }

  FileSystem& files() override { return files_; }
  std::string folder() const override { return folder_; }
  bool read_only_attribute_only() const override { return true; }
  bool exchanges_names() const override { return false; }
  bool MakeSymlink(std::string_view name, const char* target) override {
    const std::wstring link = folder_wide_ + L"\\" + std::wstring(name.begin(), name.end());
    const std::string target_text(target);
    const std::wstring wide_target(target_text.begin(), target_text.end());
    // Without developer mode or the privilege Windows refuses; Wine reports success and makes
    // nothing. Only a link that is there counts.
    if (!CreateSymbolicLinkW(link.c_str(), wide_target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
      return false;
    }
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

 private:
  std::wstring folder_wide_;
  std::string folder_;
  Win32FileSystem files_;
};

}  // namespace

std::unique_ptr<Place> MakeSystemPlace() { return std::make_unique<Win32Place>(); }
const char* const kSystemPlaceTitle = "Win32";
