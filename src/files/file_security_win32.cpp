#include "files/file_security_win32.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "files/file_errors_win32.h"

namespace {

SECURITY_INFORMATION InformationOf(SecurityPart part) {
  switch (part) {
    case SecurityPart::kOwner:
      return OWNER_SECURITY_INFORMATION;
    case SecurityPart::kGroup:
      return GROUP_SECURITY_INFORMATION;
    case SecurityPart::kAccessList:
      break;
  }
  return DACL_SECURITY_INFORMATION;
}

int LastError() { return ErrorNumberOf(GetLastError()); }

// The access list and whether it inherits from the folder: what decides who may do what.
struct AccessList {
  BOOL present = FALSE;
  PACL list = nullptr;
  bool is_protected = false;
};

bool ReadAccessList(PSECURITY_DESCRIPTOR descriptor, AccessList& access) {
  BOOL defaulted = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorDacl(descriptor, &access.present, &access.list, &defaulted) ||
      !GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return false;
  }
  access.is_protected = (control & SE_DACL_PROTECTED) != 0;
  return true;
}

// The rights to change a file's data and names.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | DELETE | FILE_DELETE_CHILD;

// Whether an entry of the current list gives what the wanted one gives and no more, but for
// the owner's right to write: a read-only directory file becomes an ordinary one, which its
// owner may write (Wine shows the read-only attribute as an access list without that right).
bool SameEntry(const ACE_HEADER* current, const ACE_HEADER* wanted, PSID owner) {
  if (current->AceType != wanted->AceType || current->AceFlags != wanted->AceFlags ||
      current->AceSize != wanted->AceSize) {
    return false;
  }
  if (wanted->AceType != ACCESS_ALLOWED_ACE_TYPE) {
    return std::memcmp(current, wanted, wanted->AceSize) == 0;
  }
  const auto* now = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(current);
  const auto* then = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(wanted);
  const std::size_t sid_size = wanted->AceSize - offsetof(ACCESS_ALLOWED_ACE, SidStart);
  if (std::memcmp(&now->SidStart, &then->SidStart, sid_size) != 0) return false;
  if (now->Mask == then->Mask) return true;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): EqualSid only reads.
  const bool owners = owner != nullptr && EqualSid(const_cast<DWORD*>(&now->SidStart), owner);
  return owners && (now->Mask & ~kWriteRights) == (then->Mask & ~kWriteRights) &&
         (now->Mask & then->Mask & kWriteRights) == (then->Mask & kWriteRights);
}

bool SameAccess(const AccessList& current, const AccessList& wanted, PSID owner) {
  if (current.present != wanted.present || current.is_protected != wanted.is_protected) {
    return false;
  }
  if (current.list == nullptr || wanted.list == nullptr) return current.list == wanted.list;
  if (current.list->AceCount != wanted.list->AceCount) return false;
  for (DWORD index = 0; index < wanted.list->AceCount; ++index) {
    void* now = nullptr;
    void* then = nullptr;
    if (!GetAce(current.list, index, &now) || !GetAce(wanted.list, index, &then) ||
        !SameEntry(static_cast<ACE_HEADER*>(now), static_cast<ACE_HEADER*>(then), owner)) {
      return false;
    }
  }
  return true;
}

// Whether the file's access list already gives what the wanted one gives. Most files of a
// folder carry the same inherited list; leaving it alone spares the system's own rendering of
// it (Wine turns a list into permission bits, and gives the group the owner's on the way).
bool AlreadyHas(HANDLE file, const AccessList& wanted) {
  // Room for the lists most files have; a longer one is simply set.
  alignas(8) std::uint8_t room[4096];
  DWORD needed = 0;
  AccessList current;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, room,
                                 sizeof room, &needed) &&
         ReadAccessList(room, current) && GetSecurityDescriptorOwner(room, &owner, &defaulted) &&
         SameAccess(current, wanted, owner);
}

}  // namespace

bool KeepsSecurity(HANDLE file) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS) != 0;
}

int ReadSecurity(HANDLE file, SecurityPart part, std::span<std::uint8_t> value,
                 std::size_t& length) {
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(file, InformationOf(part), value.data(),
                               static_cast<DWORD>(value.size()), &needed)) {
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERANGE : LastError();
  }
  length = GetSecurityDescriptorLength(value.data());
  return 0;
}

int WriteSecurity(HANDLE file, SecurityPart part, std::span<const std::uint8_t> value) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): Windows takes it unchanged.
  const auto descriptor = const_cast<std::uint8_t*>(value.data());
  if (value.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) ||
      !IsValidSecurityDescriptor(descriptor) ||
      GetSecurityDescriptorLength(descriptor) > value.size()) {
    return EINVAL;
  }
  if (part == SecurityPart::kAccessList) {
    AccessList wanted;
    if (!ReadAccessList(descriptor, wanted)) return LastError();
    if (AlreadyHas(file, wanted)) return 0;
    const SECURITY_INFORMATION inheritance = wanted.is_protected
                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION;
    return SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION | inheritance, descriptor)
               ? 0
               : LastError();
  }
  // Taking or giving ownership is a right of its own, which the handle the file was made
  // with does not ask for: creating the file would fail where it is not granted.
  const HANDLE owner_handle =
      ReOpenFile(file, WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (owner_handle == INVALID_HANDLE_VALUE) return LastError();
  const int result =
      SetKernelObjectSecurity(owner_handle, InformationOf(part), descriptor) ? 0 : LastError();
  CloseHandle(owner_handle);
  return result;
}
