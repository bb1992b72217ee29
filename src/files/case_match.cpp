#include "files/case_match.h"

#include "text/ascii_upper.h"

namespace {

class CaseMatcher final : public FolderVisitor {
 public:
  CaseMatcher(std::string_view first_name, CaseMatch& first, std::string_view second_name,
              CaseMatch* second)
      : first_name_(first_name), second_name_(second_name), first_(first), second_(second) {}

  bool Visit(std::string_view found) override {
    Count(found, first_name_, first_);
    if (second_ != nullptr) Count(found, second_name_, *second_);
    return !Settled(first_) || (second_ != nullptr && !Settled(*second_));
  }

 private:
  static void Count(std::string_view found, std::string_view name, CaseMatch& match) {
    if (!AsciiEqualInAnyCase(found, name)) return;
    if (++match.count == 1) (void)match.first.Assign(found);
    if (found == name) match.exact = true;
  }
  // Nothing further changes what the caller does with it.
  static bool Settled(const CaseMatch& match) { return match.count >= 2 && match.exact; }

  std::string_view first_name_;
  std::string_view second_name_;
  CaseMatch& first_;
  CaseMatch* second_;
};

void Reset(CaseMatch& match) {
  match.count = 0;
  match.first.Clear();
  match.exact = false;
}

}  // namespace

int FindInAnyCase(FileSystem& files, const char* folder, std::string_view name, CaseMatch& match) {
  Reset(match);
  CaseMatcher matcher(name, match, {}, nullptr);
  return files.ListFolder(folder, matcher);
}

int FindBothInAnyCase(FileSystem& files, const char* folder, std::string_view first_name,
                      CaseMatch& first, std::string_view second_name, CaseMatch& second) {
  Reset(first);
  Reset(second);
  CaseMatcher matcher(first_name, first, second_name, &second);
  return files.ListFolder(folder, matcher);
}
