#include "e2e/mounted_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "e2e/child_process.h"
#include "scratch_dir.h"

namespace e2e {

namespace {

// Large enough for some dozens of runs' files, small enough to make in an instant.
constexpr off_t kImageBytes = 8 << 20;

// The system tools live in the administrator's folders, which a user's PATH may leave out.
std::string Tool(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs a tool to its end: "" when it succeeded, else what it said.
std::string Run(std::vector<std::string> argv, std::string* output = nullptr) {
  ProcessRequest request;
  request.argv = std::move(argv);
  const ProcessResult result = RunProcess(request, std::chrono::seconds(30));
  if (output != nullptr) *output = result.output;
  if (result.ExitedWith(0)) return "";
  std::string said = result.errors.empty() ? result.output : result.errors;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said.empty() ? "it failed without a word" : said;
}

bool KernelHas(const std::string& file_system) {
  std::ifstream known("/proc/filesystems");
  for (std::string line; std::getline(known, line);) {
    if (line.substr(line.find_last_of(" \t") + 1) == file_system) return true;
  }
  return false;
}

std::string MakeImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot make the image: ") + std::strerror(errno);
  const bool sized = ::ftruncate(fd, kImageBytes) == 0;
  ::close(fd);
  return sized ? "" : std::string("cannot size the image: ") + std::strerror(errno);
}

}  // namespace

bool MountedImage::KernelMayMount(Kind kind) {
  if (kind == Kind::kExfatFuse) return true;
  const std::string type = kind == Kind::kVfat ? "vfat" : "ext4";
  if (KernelHas(type)) return true;
  struct utsname system {};
  if (::uname(&system) != 0) return false;
  std::error_code none;
  const std::filesystem::path modules = std::filesystem::path("/lib/modules") / system.release;
  for (auto entry = std::filesystem::recursive_directory_iterator(modules, none);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(none)) {
    if (entry->path().filename().string().starts_with(type + ".ko")) return true;
  }
  return false;
}

MountedImage::MountedImage(Kind kind, const std::string& scratch) : folder_(scratch + "/mounted") {
  if (::geteuid() != 0) {
    why_not_ = "mounting an image takes root";
    return;
  }
  if (!KernelMayMount(kind)) {
    why_not_ = std::string("this kernel has no ") + (kind == Kind::kVfat ? "vfat" : "ext4") +
               " driver, built in or as a module";
    return;
  }
  const std::string image = scratch + "/image";
  if (std::string failed = MakeImage(image); !failed.empty()) {
    why_not_ = failed;
    return;
  }
  MakeFolder(folder_);
  if (kind == Kind::kExfatFuse) {
    MountExfatFuse(image);
  } else if (kind == Kind::kVfat) {
    MountByKernel(image, "vfat", {"mkfs.vfat"});
  } else {
    MountByKernel(image, "ext4", {"mkfs.ext4", "-q", "-F"});
  }
}

void MountedImage::MountExfatFuse(const std::string& image) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = std::string("no FUSE here: /dev/fuse: ") + std::strerror(errno);
    return;
  }
  const std::string make = Tool("mkfs.exfat");
  const std::string mount = Tool("mount.exfat-fuse");
  const std::string loop = Tool("losetup");
  if (make.empty() || mount.empty() || loop.empty()) {
    why_not_ = "mkfs.exfat, mount.exfat-fuse or losetup is missing (tests/run installs them)";
    return;
  }
  if (std::string failed = Run({make, image}); !failed.empty()) {
    why_not_ = "mkfs.exfat failed: " + failed;
    return;
  }
  // As root exfat-fuse mounts only a block device.
  std::string device;
  if (std::string failed = Run({loop, "--find", "--show", image}, &device); !failed.empty()) {
    why_not_ = "no loop device for the exFAT image: " + failed;
    return;
  }
  while (!device.empty() && device.back() == '\n') device.pop_back();
  const std::string refused = Run({mount, device, folder_});
  // Detached at once: the device goes by itself once the mount has gone, even where this
  // process does not live to unmount it.
  (void)Run({loop, "--detach", device});
  if (!refused.empty()) {
    why_not_ = "mount.exfat-fuse refused the image: " + refused;
    return;
  }
  mounted_ = true;
}

void MountedImage::MountByKernel(const std::string& image, const std::string& type,
                                 std::vector<std::string> make) {
  const std::string mount = Tool("mount");
  const std::string tool = make[0];
  make[0] = Tool(tool);
  if (make[0].empty() || mount.empty()) {
    why_not_ = tool + " or mount is missing (tests/run installs what the tests use)";
    return;
  }
  make.push_back(image);
  if (std::string failed = Run(make); !failed.empty()) {
    why_not_ = tool + " failed: " + failed;
    return;
  }
  // A kernel without the driver may still load it as a module when asked.
  if (const std::string refused = Run({mount, "-t", type, "-o", "loop", image, folder_});
      !refused.empty()) {
    why_not_ = std::string(KernelHas(type) ? "" : "this kernel lists no " + type + ", and ") +
               "mount -t " + type + " refused the image: " + refused;
    return;
  }
  mounted_ = true;
}

MountedImage::~MountedImage() {
  if (!mounted_) return;
  // fusermount for a FUSE mount, umount for any; lazily as the last resort, so that the
  // scratch folder can go even while something still holds the mount.
  for (const std::vector<std::string>& unmount :
       {std::vector<std::string>{Tool("fusermount3"), "-u", folder_},
        std::vector<std::string>{Tool("fusermount"), "-u", folder_},
        std::vector<std::string>{Tool("umount"), folder_},
        std::vector<std::string>{Tool("umount"), "--lazy", folder_}}) {
    if (!unmount[0].empty() && Run(unmount).empty()) return;
  }
}

}  // namespace e2e
