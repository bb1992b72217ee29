/*
 * Builds the rewrite's paths in fixed buffers and tracks where the last component of the directory
 * and backup names begins. Split() needs the path that was written through Resolving(). Respell()
 * has to precede MakeBackup(), which derives the backup from the current spelling, and
 * FindBackup() reuses that backup's folder part.
 */
#include "rewrite/rewrite_names.h"

#include "rewrite/backup_name.h"

namespace {

std::size_t LastComponentAt(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

PathText& RewriteNames::Resolving() {
  last_at_ = 0;
  return directory_;
}

void RewriteNames::Split() {
  const std::string_view name = directory_.view();
  // "/a/B.DIR" gives offset 3 and folder "/a"; "/B.DIR" gives 1, where cutting before the slash
  // would leave an empty folder.
  last_at_ = LastComponentAt(name);
  // A part of a name that fits fits as well.
  if (last_at_ == 0) {
    (void)folder_.Assign(".");
  } else {
    (void)folder_.Assign(last_at_ == 1 ? std::string_view("/") : name.substr(0, last_at_ - 1));
  }
  split_ = true;
}

bool RewriteNames::Respell(std::string_view last) {
  // The folder part stays, so last_at_ and folder_ still hold.
  directory_.Truncate(last_at_);
  return directory_.Append(last);
}

Status RewriteNames::MakeBackup() {
  const Status made = MakeBackupName(directory_.view(), backup_);
  backup_last_at_ = made.ok() ? LastComponentAt(backup_.view()) : 0;
  return made;
}

bool RewriteNames::FindBackup(std::string_view last) {
  const bool found =
      found_backup_.Assign(backup_.view().substr(0, backup_last_at_)) && found_backup_.Append(last);
  if (found) shown_ = Shown::kFound;
  return found;
}

bool RewriteNames::AdoptFoundBackup() {
  shown_ = Shown::kMade;
  if (!backup_.Assign(found_backup_.view())) return false;
  backup_last_at_ = LastComponentAt(backup_.view());
  return true;
}

const char* RewriteNames::shown_backup() const {
  switch (shown_) {
    case Shown::kNone:
      return nullptr;
    case Shown::kMade:
      return backup_.c_str();
    case Shown::kFound:
      return found_backup_.c_str();
  }
  return nullptr;
}
