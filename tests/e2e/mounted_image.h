#pragma once

#include <string>
#include <vector>

namespace e2e {

// A small image file holding a file system of another kind than the test machine's own,
// mounted on a folder for one test and unmounted when the object goes, whatever the test's
// outcome. Needs root; where the machine cannot mount it, why_not() says why.
class MountedImage {
 public:
  enum class Kind {
    kExfatFuse,  // exFAT through FUSE (exfat-fuse), on a loop device
    kVfat,       // FAT through the kernel's own vfat driver
    kExt4,       // ext4, for figures on it wherever the image lies (in memory under /dev/shm)
  };

  // Makes the image and its mount point inside `scratch`, which must outlive this object.
  MountedImage(Kind kind, const std::string& scratch);
  // Whether this kernel has a driver for the kind, built in or as a module: a kernel built
  // without one (as some virtual machines' are) has nothing to try. FUSE is a driver's own.
  static bool KernelMayMount(Kind kind);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Empty once mounted.
  const std::string& why_not() const { return why_not_; }
  // The mounted file system's root folder.
  const std::string& folder() const { return folder_; }

 private:
  void MountExfatFuse(const std::string& image);
  // Through the kernel's own driver for `type`, on a loop device.
  void MountByKernel(const std::string& image, const std::string& type,
                     std::vector<std::string> make);

  std::string folder_;
  std::string why_not_;
  bool mounted_ = false;
};

}  // namespace e2e
