#include "app/file_system_win32.h"

#include <climits>
#include <memory>

#include "app/error_numbers.h"
#include "app/file_errors_win32.h"
#include "console/ascii_upper.h"
#include "console/wide_text_win32.h"

namespace {

// Every share a reader or writer of the user's file may need: the directory file and the
// backup are renamed while open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The work file shares nothing but renaming and deleting, which only this run does while it
// holds it: no other run can open it, and that is the lock.
constexpr DWORD kShareWork = FILE_SHARE_DELETE;
// Deletion with POSIX semantics (Windows 10 on): the name goes at once, not at the last close.
// Not named by every set of Windows headers.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct FileDispositionInfoEx {
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
// A few tries at making the work file; beyond that something is racing us.
constexpr int kWorkTries = 8;

[[noreturn]] void Raise(Operation operation, int error_number) {
  throw SystemRunError(operation, error_number);
}

[[noreturn]] void RaiseLast(Operation operation) {
  Raise(operation, ErrorNumberOf(GetLastError()));
}

const wchar_t* Widen(Operation operation, const std::string& path, std::span<wchar_t> target) {
  if (!WidenUtf8(path.c_str(), target)) Raise(operation, ENOENT);
  return target.data();
}

HANDLE OpenForLookUp(const wchar_t* path, bool follow_links) {
  // Backup semantics: a folder opens too. No access: its attributes and identity only.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOfName(const std::string& path, bool follow_links,
                                           std::span<wchar_t> wide) {
  if (!WidenUtf8(path.c_str(), wide)) return std::nullopt;
  const HANDLE file = OpenForLookUp(wide.data(), follow_links);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

// Deletes a file nobody holds: opening it with no sharing fails while another run has it.
// False when the name went away meanwhile.
bool RemoveUnheld(Operation operation, const wchar_t* path) {
  const HANDLE file =
      CreateFileW(path, DELETE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return false;
    Raise(operation, ErrorNumberOf(error));
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  const bool removed =
      SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!removed) Raise(operation, ErrorNumberOf(error));
  return true;
}

}  // namespace

// Room for the wide forms of two names, made before any file call so that none allocates.
Win32FileSystem::Win32FileSystem() : names_(new wchar_t[2 * kMaxWideName]) {}

Win32FileSystem::~Win32FileSystem() { CloseAll(); }

std::span<wchar_t> Win32FileSystem::FirstName() { return {names_.get(), kMaxWideName}; }
std::span<wchar_t> Win32FileSystem::SecondName() {
  return {names_.get() + kMaxWideName, kMaxWideName};
}

FileSystem::Handle Win32FileSystem::Remember(Operation operation, HANDLE file) {
  for (int slot = 0; slot < kMaxOpen; ++slot) {
    if (open_[slot] == INVALID_HANDLE_VALUE) {
      open_[slot] = file;
      return slot;
    }
  }
  CloseHandle(file);
  Raise(operation, EMFILE);
}

HANDLE Win32FileSystem::At(Handle file) const {
  return file >= 0 && file < kMaxOpen ? open_[file] : INVALID_HANDLE_VALUE;
}

FileSystem::Handle Win32FileSystem::OpenExisting(Operation operation, const std::string& path,
                                                 unsigned& permissions) {
  const wchar_t* wide = Widen(operation, path, FirstName());
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD first_error = ERROR_SUCCESS;
  // Read-write, else write-only, else read-only: a read-only file can still be sorted.
  for (const DWORD access :
       {DWORD{GENERIC_READ | GENERIC_WRITE}, DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ}}) {
    file = CreateFileW(wide, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (first_error == ERROR_SUCCESS) first_error = error;
    if (error != ERROR_ACCESS_DENIED) break;
  }
  if (file == INVALID_HANDLE_VALUE) Raise(operation, ErrorNumberOf(first_error));
  BY_HANDLE_FILE_INFORMATION info{};
  // A device (CON, NUL, a port) is no file to sort.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    Raise(operation, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EINVAL);
  }
  permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  return Remember(operation, file);
}

FileSystem::Handle Win32FileSystem::OpenWork(Operation operation, const std::string& path) {
  const wchar_t* wide = Widen(operation, path, FirstName());
  for (int attempt = 0; attempt < kWorkTries; ++attempt) {
    // Always a file of our own making: a left-over could be another file's name or be held
    // open by another run.
    const HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE | DELETE, kShareWork,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return Remember(operation, file);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      Raise(operation, ErrorNumberOf(error));
    RemoveUnheld(operation, wide);
  }
  Raise(operation, EBUSY);
}

// Windows gives a new file to its creator, and no user may give a file away.
void Win32FileSystem::CopyOwnership(Handle, Handle) {}

std::size_t Win32FileSystem::Read(Operation operation, Handle file,
                                  std::span<std::uint8_t> target) {
  std::size_t done = 0;
  while (done < target.size()) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(target.size() - done, INT_MAX));
    if (!ReadFile(At(file), target.data() + done, chunk, &got, nullptr)) RaiseLast(operation);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void Win32FileSystem::Write(Operation operation, Handle file,
                            std::span<const std::uint8_t> source) {
  std::size_t done = 0;
  while (done < source.size()) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(source.size() - done, INT_MAX));
    if (!WriteFile(At(file), source.data() + done, chunk, &put, nullptr)) RaiseLast(operation);
    if (put == 0) Raise(operation, ENOSPC);
    done += put;
  }
}

// The new directory file stays writable whatever the old one was: the read-only attribute is
// the user's hold on the old file, which the backup keeps.
void Win32FileSystem::SetPermissions(Operation, Handle, unsigned) {}

void Win32FileSystem::Sync(Operation operation, Handle file) {
  if (!FlushFileBuffers(At(file))) RaiseLast(operation);
}

void Win32FileSystem::Close(Operation operation, Handle file) {
  const HANDLE handle = At(file);
  if (handle == INVALID_HANDLE_VALUE) return;
  open_[file] = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) RaiseLast(operation);
}

void Win32FileSystem::CloseAll() noexcept {
  for (HANDLE& slot : open_) {
    if (slot != INVALID_HANDLE_VALUE) CloseHandle(slot);
    slot = INVALID_HANDLE_VALUE;
  }
}

void Win32FileSystem::Rename(Operation operation, const std::string& from, const std::string& to) {
  const wchar_t* wide_from = Widen(operation, from, FirstName());
  const wchar_t* wide_to = Widen(operation, to, SecondName());
  // Without MOVEFILE_REPLACE_EXISTING an existing new name fails the call.
  if (!MoveFileExW(wide_from, wide_to, MOVEFILE_WRITE_THROUGH)) RaiseLast(operation);
}

void Win32FileSystem::DeleteWork(Operation operation, const std::string& path) {
  const wchar_t* wide = Widen(operation, path, FirstName());
  if (!RemoveUnheld(operation, wide)) Raise(operation, ENOENT);
}

void Win32FileSystem::DeleteHeld(Operation operation, Handle file, const std::string& path) {
  if (!StillNames(path, file)) return;
  // The name goes at once where the system can; otherwise when the file is closed.
  FileDispositionInfoEx at_once{kDispositionDelete | kDispositionPosixSemantics};
  if (SetFileInformationByHandle(At(file), kFileDispositionInfoEx, &at_once, sizeof at_once)) {
    return;
  }
  FILE_DISPOSITION_INFO on_close{TRUE};
  if (!SetFileInformationByHandle(At(file), FileDispositionInfo, &on_close, sizeof on_close)) {
    RaiseLast(operation);
  }
}

// Windows has no call that flushes a folder's entries; NTFS journals them itself.
void Win32FileSystem::SyncDirectory(Operation, const std::string&) {}

std::optional<FileIdentity> Win32FileSystem::Identify(const std::string& path) {
  return IdentityOfName(path, true, FirstName());
}

bool Win32FileSystem::Exists(const std::string& path) {
  return WidenUtf8(path.c_str(), FirstName()) &&
         GetFileAttributesW(FirstName().data()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::StillNames(const std::string& path, Handle file) {
  const std::optional<FileIdentity> named = IdentityOfName(path, false, FirstName());
  const std::optional<FileIdentity> opened = IdentityOf(At(file));
  return named && opened && *named == *opened;
}

FileSystem::CaseMatch Win32FileSystem::FindInAnyCase(const std::string& directory,
                                                     std::string_view name) {
  CaseMatch match;
  const std::string pattern = directory + "/*";
  if (!WidenUtf8(pattern.c_str(), FirstName())) return match;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(FirstName().data(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return match;
  do {
    const std::string entry = NarrowToUtf8(found.cFileName);
    if (entry == "." || entry == ".." || !AsciiEqualInAnyCase(entry, name)) continue;
    if (++match.count == 1) match.name = entry;
  } while (match.count < 2 && FindNextFileW(search, &found));
  FindClose(search);
  return match;
}

std::optional<std::string> Win32FileSystem::CanonicalDirectory(const std::string& path) {
  if (!WidenUtf8(path.c_str(), FirstName())) return std::nullopt;
  const HANDLE folder = OpenForLookUp(FirstName().data(), true);
  if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::span<wchar_t> final_name = SecondName();
  const DWORD length = GetFinalPathNameByHandleW(folder, final_name.data(), kMaxWideName,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(folder);
  if (length == 0 || length >= kMaxWideName) return std::nullopt;
  return NarrowToUtf8({final_name.data(), length});
}
