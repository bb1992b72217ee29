// Prints the console's input and output modes and code pages, so that a test can compare them
// before and after a run of the program in the same console. Its own output may be redirected:
// it asks the console itself.
#include <windows.h>

#include <cstdio>

namespace {

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int main() {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  const bool input = GetConsoleMode(OpenConsole(L"CONIN$"), &input_mode);
  const bool output = GetConsoleMode(OpenConsole(L"CONOUT$"), &output_mode);
  std::printf("input %d %lx, output %d %lx, code pages %u %u\n", input, input_mode, output,
              output_mode, GetConsoleCP(), GetConsoleOutputCP());
  return 0;
}
