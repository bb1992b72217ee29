// Another program beside the one under test, for the Windows end-to-end tests:
//   other_program hold NAME SHARING  opens the file for reading and writing, sharing what
//                                    SHARING holds of r, w and d (read, write, delete; "-" for
//                                    nothing), says "held" and keeps it open until its
//                                    standard input ends, as an editor keeps a file;
//   other_program read NAME          reads the whole file and writes how many bytes it read;
//   other_program access NAME        writes the file's access list as Windows shows it.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace {

int Hold(const char* name, const char* sharing) {
  DWORD share = 0;
  if (std::strchr(sharing, 'r') != nullptr) share |= FILE_SHARE_READ;
  if (std::strchr(sharing, 'w') != nullptr) share |= FILE_SHARE_WRITE;
  if (std::strchr(sharing, 'd') != nullptr) share |= FILE_SHARE_DELETE;
  const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("not held: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  CloseHandle(file);
  return 0;
}

int Read(const char* name) {
  const HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("not opened: error %lu\n", GetLastError());
    return 1;
  }
  unsigned long total = 0;
  char buffer[4096];
  DWORD got = 0;
  BOOL read = FALSE;
  while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got != 0) total += got;
  const DWORD error = read ? 0 : GetLastError();
  CloseHandle(file);
  if (error != 0) {
    std::printf("read %lu bytes, then error %lu\n", total, error);
    return 1;
  }
  std::printf("read %lu bytes\n", total);
  return 0;
}

int Access(const char* name) {
  const HANDLE file =
      CreateFileA(name, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("not opened: error %lu\n", GetLastError());
    return 1;
  }
  alignas(8) static unsigned char descriptor[65536];
  DWORD needed = 0;
  LPSTR text = nullptr;
  const bool shown = GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor,
                                             sizeof descriptor, &needed) &&
                     ConvertSecurityDescriptorToStringSecurityDescriptorA(
                         descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
  CloseHandle(file);
  if (!shown) {
    std::printf("no access list: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("%s\n", text);
  LocalFree(text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "access") == 0) return Access(argv[2]);
  std::fprintf(stderr, "usage: other_program hold NAME SHARING | read NAME | access NAME\n");
  return 2;
}
