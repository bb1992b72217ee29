#include "files/file_system_win32.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/file_errors_win32.h"
#include "files/file_security_win32.h"
#include "text/wide_text_win32.h"

namespace {

// Readers of the user's files share everything: the directory file gets a second name and is
// replaced while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A new file shares only its deletion and renaming: while it is open no other process can open
// it to read or write it.
constexpr DWORD kShareNew = FILE_SHARE_DELETE;
// The attributes the read-only attribute stands beside; Windows wants NORMAL for none at all.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int LastError() { return ErrorNumberOf(GetLastError()); }
int Result(BOOL succeeded) { return succeeded ? 0 : LastError(); }

// A Windows handle's value fits 32 bits, so that 32- and 64-bit processes can share handles.
HANDLE Native(FileSystem::Handle file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number that Windows looks up.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}
FileSystem::Handle Ours(HANDLE file) {
  return static_cast<FileSystem::Handle>(reinterpret_cast<std::intptr_t>(file));
}

bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The reparse tag of a file opened as a reparse point; 0 for an ordinary file.
DWORD ReparseTag(HANDLE file, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

int ReadStatus(HANDLE file, FileStatus& status) {
  const DWORD kind = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (kind != FILE_TYPE_DISK) {
    // A device (NUL, CON, a port) or a pipe: no file of the disk's.
    if (kind == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastError();
    status = FileStatus{};
    status.type = FileType::kOther;
    status.permissions = 0644;
    status.link_count = 1;
    return 0;
  }
  if (!GetFileInformationByHandle(file, &info)) return LastError();
  status.identity = {info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  if (IsLinkTag(ReparseTag(file, info.dwFileAttributes))) {
    status.type = FileType::kSymlink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.type = FileType::kFolder;
  } else {
    status.type = FileType::kRegular;
  }
  status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  status.owner = 0;
  status.group = 0;
  status.link_count = info.nNumberOfLinks;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

int BasicInfo(HANDLE file, FILE_BASIC_INFO& info) {
  return Result(GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info));
}

// Leaves the times as they are (0) and sets the attributes; NORMAL stands for none.
int SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return Result(SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info));
}

// POSIX removes and replaces a name whatever the permissions of the file behind it; Windows
// refuses while that file is read-only. Runs the call with the attribute cleared and puts it
// back on the file, which lives on under another name (or this one, when the call fails).
template <typename Call>
int IgnoringReadOnly(const wchar_t* name, Call call) {
  if (call()) return 0;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(name);
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return ErrorNumberOf(error);
  }
  const HANDLE file =
      CreateFileW(name, FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorNumberOf(error);
  int result = SetAttributes(file, attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL));
  if (result == 0) {
    result = call() ? 0 : LastError();
    (void)SetAttributes(file, attributes & ~FILE_ATTRIBUTE_NORMAL);
  }
  CloseHandle(file);
  return result;
}

// The rename that replaces the name of a file that is open (all of whose handles share its
// deletion), as POSIX renames do: Windows 10 has it from 1709 on, on NTFS. Named by number,
// since the headers for Windows 10 as a whole leave it out.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Where the system lacks that rename (older Windows, FAT, Wine) the plain one serves, which
// refuses a name whose file is open.
BOOL Replace(const wchar_t* source, const wchar_t* target, FILE_RENAME_INFO& info,
             std::size_t name_room) {
  const DWORD length =
      GetFullPathNameW(target, static_cast<DWORD>(name_room), info.FileName, nullptr);
  if (length == 0 || length >= name_room) return FALSE;
  const HANDLE file =
      CreateFileW(source, DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  info.Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info.RootDirectory = nullptr;
  info.FileNameLength = length * sizeof(wchar_t);
  const BOOL renamed = SetFileInformationByHandle(
      file, kFileRenameInfoEx, &info,
      static_cast<DWORD>(offsetof(FILE_RENAME_INFO, FileName) + (length + 1) * sizeof(wchar_t)));
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (renamed) return TRUE;
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_FUNCTION) {
    return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  SetLastError(error);
  return FALSE;
}

// The removal of a name that takes it away at once even while its file is open, as POSIX
// does (Windows 10 from 1709 on, NTFS). Where the system lacks it, the plain one serves,
// which leaves the name of an open file until the file's last handle is closed.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

BOOL Remove(const wchar_t* name) {
  const HANDLE file =
      CreateFileW(name, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD flags = kDispositionDelete | kDispositionPosixSemantics;
  const BOOL removed =
      SetFileInformationByHandle(file, kFileDispositionInfoEx, &flags, sizeof flags);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (removed) return TRUE;
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_FUNCTION) {
    return DeleteFileW(name);
  }
  SetLastError(error);
  return FALSE;
}

// A name that Windows keeps for a device (CON, NUL, AUX, COM1, LPT1, with any extension and in
// any folder) names that device, as the system's own full form of it shows: \\.\CON.
bool NamesDevice(const wchar_t* name, std::span<wchar_t> room) {
  const DWORD length =
      GetFullPathNameW(name, static_cast<DWORD>(room.size()), room.data(), nullptr);
  return length > 0 && length < room.size() &&
         std::wstring_view(room.data(), length).starts_with(L"\\\\.\\");
}

// Whether any handle of the file is open: then no open that shares nothing succeeds.
bool IsOpen(const wchar_t* name) {
  const HANDLE file =
      CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

// The room a FILE_RENAME_INFO with the longest name takes, in units that align it.
constexpr std::size_t kRenameRoomUnits =
    (offsetof(FILE_RENAME_INFO, FileName) + kMaxWideName * sizeof(wchar_t)) /
        sizeof(std::uint64_t) +
    1;
// The name's room in it, in UTF-16 units.
constexpr std::size_t kRenameNameRoom =
    (kRenameRoomUnits * sizeof(std::uint64_t) - offsetof(FILE_RENAME_INFO, FileName)) /
    sizeof(wchar_t);

}  // namespace

// Room for the wide forms of two names and for a rename's request, made before any call.
Win32FileSystem::Win32FileSystem()
    : names_(new wchar_t[2 * kMaxWideName]), rename_room_(new std::uint64_t[kRenameRoomUnits]) {}

std::span<wchar_t> Win32FileSystem::First() { return {names_.get(), kMaxWideName}; }
std::span<wchar_t> Win32FileSystem::Second() { return {names_.get() + kMaxWideName, kMaxWideName}; }

int Win32FileSystem::Open(const char* path, OpenMode mode, Handle& file) {
  if (!WidenUtf8(path, First())) return ENOENT;
  DWORD access = GENERIC_READ;
  DWORD share = kShareAll;
  DWORD disposition = OPEN_EXISTING;
  // Without this, a name of a folder or a device would not open as what it is.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  switch (mode) {
    case OpenMode::kReadExisting:
      // Renaming or removing a name opens its file for deletion, which another program's
      // handle may forbid by sharing no deletion; asking for it here tells that at once.
      access |= DELETE;
      break;
    case OpenMode::kReadNoFollow:
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::kCreateNew:
      // WRITE_DAC: the old file's access list is given to the new one through this handle.
      access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC;
      share = kShareNew;
      disposition = CREATE_NEW;
      flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  HANDLE opened = CreateFileW(First().data(), access, share, nullptr, disposition, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE && mode == OpenMode::kReadExisting &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    // A user may move a name by the folder's permission without the file's: reading will do.
    opened = CreateFileW(First().data(), GENERIC_READ, share, nullptr, disposition, flags, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  if (mode == OpenMode::kReadNoFollow) {
    // The link itself opened: refuse it, as an open that does not follow links does.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(opened, &info) &&
        IsLinkTag(ReparseTag(opened, info.dwFileAttributes))) {
      CloseHandle(opened);
      return ELOOP;
    }
  }
  file = Ours(opened);
  return 0;
}

// Windows' locks guard bytes: one locked byte of the file's data would fail every other
// program's reading of it. The byte locked lies far beyond any end a file reaches, so that
// only another lock of it is kept out.
int Win32FileSystem::Lock(Handle file, OpenMode /*opened*/) {
  OVERLAPPED far_byte{};
  far_byte.Offset = 0;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  return Result(LockFileEx(Native(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                           0, &far_byte));
}

int Win32FileSystem::StatName(const char* path, bool follow_links, FileStatus& status) {
  if (!WidenUtf8(path, First())) return ENOENT;
  if (NamesDevice(First().data(), Second())) {
    // Whether or not the device is there to be opened (LPT1 without a printer port), and
    // whatever it answers an open without access (CON does not open so).
    status = FileStatus{};
    status.type = FileType::kOther;
    return 0;
  }
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // No access asked for: the attributes and identity only, which any sharing allows.
  const HANDLE file = CreateFileW(First().data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const int error = ReadStatus(file, status);
  CloseHandle(file);
  return error;
}

int Win32FileSystem::StatHandle(Handle file, FileStatus& status) {
  return ReadStatus(Native(file), status);
}

int Win32FileSystem::ReadLink(const char* path, std::span<char> target, std::size_t& length) {
  length = 0;
  if (!WidenUtf8(path, First())) return ENOENT;
  const HANDLE link =
      CreateFileW(First().data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const bool described = GetFileInformationByHandle(link, &info) != 0;
  const DWORD tag = described ? ReparseTag(link, info.dwFileAttributes) : 0;
  CloseHandle(link);
  if (!described) return LastError();
  if (!IsLinkTag(tag)) return EINVAL;
  // Windows stores a link's text in a form of its own; the whole name of what it reaches
  // serves instead, since following either reaches the same file. A link that reaches
  // nothing is a missing file either way.
  const HANDLE reached = CreateFileW(First().data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (reached == INVALID_HANDLE_VALUE) return LastError();
  const DWORD count =
      GetFinalPathNameByHandleW(reached, Second().data(), static_cast<DWORD>(kMaxWideName),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(reached);
  if (count == 0) return LastError();
  if (count >= kMaxWideName) return ENAMETOOLONG;
  std::wstring_view name(Second().data(), count);
  // The long-name prefix goes: \\?\C:\x is C:\x, and \\?\UNC\server\x is \\server\x.
  if (name.starts_with(L"\\\\?\\UNC\\")) {
    Second()[6] = L'\\';
    name.remove_prefix(6);
  } else if (name.starts_with(L"\\\\?\\")) {
    name.remove_prefix(4);
  }
  if (name.empty()) return EINVAL;
  const int written = WideCharToMultiByte(
      CP_UTF8, 0, name.data(), static_cast<int>(name.size()), target.data(),
      static_cast<int>(std::min<std::size_t>(target.size(), INT_MAX)), nullptr, nullptr);
  if (written <= 0) {
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : LastError();
  }
  length = static_cast<std::size_t>(written);
  return 0;
}

int Win32FileSystem::Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(target.size(), INT_MAX));
  if (!ReadFile(Native(file), target.data(), wanted, &count, nullptr)) {
    const DWORD error = GetLastError();
    // A handle not opened for reading.
    return error == ERROR_ACCESS_DENIED ? EBADF : ErrorNumberOf(error);
  }
  got = count;
  return 0;
}

int Win32FileSystem::ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
                            std::size_t& got) {
  // On a handle opened for synchronous I/O the offset is taken from here, and the call waits.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(target.size(), INT_MAX));
  if (!ReadFile(Native(file), target.data(), wanted, &count, &at)) {
    const DWORD error = GetLastError();
    // Past the end, as Read's end of file.
    if (error == ERROR_HANDLE_EOF) {
      got = 0;
      return 0;
    }
    return error == ERROR_ACCESS_DENIED ? EBADF : ErrorNumberOf(error);
  }
  got = count;
  return 0;
}

int Win32FileSystem::Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(source.size(), INT_MAX));
  if (!WriteFile(Native(file), source.data(), wanted, &count, nullptr)) {
    const DWORD error = GetLastError();
    // A handle not opened for writing.
    return error == ERROR_ACCESS_DENIED ? EBADF : ErrorNumberOf(error);
  }
  put = count;
  return 0;
}

// Windows keeps one permission of this kind: the read-only attribute, set when the owner may
// not write.
int Win32FileSystem::SetPermissions(Handle file, unsigned permissions) {
  FILE_BASIC_INFO info{};
  if (const int error = BasicInfo(Native(file), info)) return error;
  DWORD attributes = info.FileAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  if ((permissions & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return SetAttributes(Native(file), attributes);
}

// Windows gives a file to its creator and keeps no owner or group numbers.
int Win32FileSystem::SetOwner(Handle, std::uint32_t, std::uint32_t) { return 0; }

// Windows keeps no extended attributes of the POSIX kind. What it keeps beside the read-only
// attribute (which SetPermissions governs) is shown as attributes: hidden, system, archive and
// not indexed as one; where the volume keeps security descriptors, the owner, the group and
// the access list each as one. The access list is a "system." attribute: it decides who may
// read and change the file, and must come over whole. The owner and group come first, while
// the new file's own list still lets its maker change them.
namespace {

struct PseudoAttribute {
  std::string_view name;
  bool needs_security;
  SecurityPart part;
};

constexpr PseudoAttribute kPseudoAttributes[] = {
    {"windows.file-attributes", false, SecurityPart::kOwner},
    {"windows.owner", true, SecurityPart::kOwner},
    {"windows.group", true, SecurityPart::kGroup},
    {"system.dacl", true, SecurityPart::kAccessList},
};

const PseudoAttribute* FindPseudoAttribute(std::string_view name) {
  for (const PseudoAttribute& attribute : kPseudoAttributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

}  // namespace

int Win32FileSystem::ListAttributes(Handle file, std::span<char> names, std::size_t& length) {
  const bool security = KeepsSecurity(Native(file));
  length = 0;
  for (const PseudoAttribute& attribute : kPseudoAttributes) {
    if (attribute.needs_security && !security) continue;
    if (names.size() - length < attribute.name.size() + 1) return ERANGE;
    std::copy(attribute.name.begin(), attribute.name.end(), names.data() + length);
    length += attribute.name.size();
    names[length++] = '\0';
  }
  return 0;
}

int Win32FileSystem::GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                                  std::size_t& length) {
  const PseudoAttribute* attribute = FindPseudoAttribute(name);
  if (attribute == nullptr) return ENODATA;
  if (attribute->needs_security) return ReadSecurity(Native(file), attribute->part, value, length);
  FILE_BASIC_INFO info{};
  if (const int error = BasicInfo(Native(file), info)) return error;
  const DWORD kept = info.FileAttributes & kCopiedAttributes;
  if (value.size() < sizeof kept) return ERANGE;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&kept), sizeof kept, value.data());
  length = sizeof kept;
  return 0;
}

int Win32FileSystem::SetAttribute(Handle file, const char* name,
                                  std::span<const std::uint8_t> value) {
  const PseudoAttribute* attribute = FindPseudoAttribute(name);
  if (attribute == nullptr) return ENOTSUP;
  if (attribute->needs_security) return WriteSecurity(Native(file), attribute->part, value);
  DWORD wanted = 0;
  if (value.size() != sizeof wanted) return EINVAL;
  std::copy_n(value.data(), sizeof wanted, reinterpret_cast<std::uint8_t*>(&wanted));
  FILE_BASIC_INFO target{};
  if (const int error = BasicInfo(Native(file), target)) return error;
  return SetAttributes(Native(file), (target.FileAttributes & FILE_ATTRIBUTE_READONLY) |
                                         (wanted & kCopiedAttributes));
}

// Of the attributes shown here only the access list holds access rules, and every file on a
// volume that keeps security has one: taking it off would leave a file open to everyone.
int Win32FileSystem::RemoveAttribute(Handle, const char*) { return ENOTSUP; }

int Win32FileSystem::Sync(Handle file) {
  if (FlushFileBuffers(Native(file))) return 0;
  // Windows flushes only through a handle that may write; one that may not has written
  // nothing to flush.
  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : LastError();
}

int Win32FileSystem::Close(Handle file) { return Result(CloseHandle(Native(file))); }

int Win32FileSystem::Link(const char* existing, const char* new_name) {
  if (!WidenUtf8(existing, First()) || !WidenUtf8(new_name, Second())) return ENOENT;
  if (CreateHardLinkW(Second().data(), First().data(), nullptr)) return 0;
  return LinkErrorNumberOf(GetLastError());
}

// Windows names a file only by a path.
int Win32FileSystem::LinkHandle(Handle, const char*) { return ENOSYS; }

int Win32FileSystem::Rename(const char* from, const char* to, RenameMode mode) {
  // Windows has no rename that trades two names.
  if (mode == RenameMode::kExchange) return EINVAL;
  if (!WidenUtf8(from, First()) || !WidenUtf8(to, Second())) return ENOENT;
  const wchar_t* const source = First().data();
  const wchar_t* const target = Second().data();
  if (mode == RenameMode::kNoReplace)
    return Result(MoveFileExW(source, target, MOVEFILE_WRITE_THROUGH));
  auto& info = *reinterpret_cast<FILE_RENAME_INFO*>(rename_room_.get());
  const int result = IgnoringReadOnly(
      target, [source, target, &info] { return Replace(source, target, info, kRenameNameRoom); });
  // Windows' own answer for a name whose file is open is the one for a lack of rights.
  if (result == EACCES && IsOpen(target)) return EBUSY;
  return result;
}

// The volume says whether it renames and deletes as POSIX does (NTFS from Windows 10 1709 on).
bool Win32FileSystem::ReplacesNamesOfOpenFiles(const char* path) {
  constexpr DWORD kSupportsPosixUnlinkRename = 0x00000400;
  if (!WidenUtf8(path, First())) return false;
  const HANDLE file =
      CreateFileW(First().data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const BOOL described =
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  CloseHandle(file);
  return described && (flags & kSupportsPosixUnlinkRename) != 0;
}

int Win32FileSystem::Unlink(const char* path) {
  if (!WidenUtf8(path, First())) return ENOENT;
  const wchar_t* const name = First().data();
  return IgnoringReadOnly(name, [name] { return Remove(name); });
}

int Win32FileSystem::ListFolder(const char* path, FolderVisitor& visitor) {
  const std::span<wchar_t> pattern = First();
  if (!WidenUtf8(path, pattern)) return ENOENT;
  std::size_t length = 0;
  while (pattern[length] != L'\0') ++length;
  if (length + 3 > pattern.size()) return ENAMETOOLONG;
  pattern[length] = L'\\';
  pattern[length + 1] = L'*';
  pattern[length + 2] = L'\0';
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(pattern.data(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // Windows calls a file listed as a folder an invalid name; POSIX says what it is.
    std::size_t end = length;
    while (end > 1 && (pattern[end - 1] == L'/' || pattern[end - 1] == L'\\')) --end;
    pattern[end] = L'\0';
    const DWORD attributes = GetFileAttributesW(pattern.data());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return ENOTDIR;
    }
    return error;
  }
  // A name is at most MAX_PATH UTF-16 units, each at most three bytes of UTF-8.
  char name[MAX_PATH * 3 + 1];
  int error = 0;
  for (;;) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr);
    const std::string_view entry(name, size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    if (entry != "." && entry != ".." && !entry.empty() && !visitor.Visit(entry)) break;
    if (!FindNextFileW(search, &found)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
      break;
    }
  }
  FindClose(search);
  return error;
}

// Windows has no call that flushes a folder's entries; NTFS journals them itself.
int Win32FileSystem::SyncFolder(const char*) { return 0; }
