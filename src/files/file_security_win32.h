#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The parts of a file's security descriptor that a sorted file takes over from the old one.
enum class SecurityPart : std::uint8_t { kOwner, kGroup, kAccessList };

// Whether the volume keeps security descriptors at all (NTFS does, FAT and exFAT do not).
bool KeepsSecurity(HANDLE file);

// The part as a self-relative security descriptor that holds only it. ERANGE when it does not
// fit into value.
int ReadSecurity(HANDLE file, SecurityPart part, std::span<std::uint8_t> value,
                 std::size_t& length);

// Gives the file the part held in value, as ReadSecurity gave it. The owner and group need a
// right the handle may lack, and are set through a handle of their own.
int WriteSecurity(HANDLE file, SecurityPart part, std::span<const std::uint8_t> value);
