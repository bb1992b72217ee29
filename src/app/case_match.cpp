#include "app/case_match.h"

#include "console/ascii_upper.h"

namespace {

class CaseMatcher final : public FolderVisitor {
 public:
  CaseMatcher(std::string_view name, CaseMatch& match) : name_(name), match_(match) {}

  bool Visit(std::string_view found) override {
    if (!AsciiEqualInAnyCase(found, name_)) return true;
    if (++match_.count == 1) (void)match_.first.Assign(found);
    return match_.count < 2;
  }

 private:
  std::string_view name_;
  CaseMatch& match_;
};

}  // namespace

int FindInAnyCase(FileSystem& files, const char* folder, std::string_view name, CaseMatch& match) {
  match.count = 0;
  match.first.Clear();
  CaseMatcher matcher(name, match);
  return files.ListFolder(folder, matcher);
}
