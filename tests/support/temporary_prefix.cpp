/*
 * Builds a new prefix with the prefix creator inside a scratch folder and selects it.
 */
#include "tests/support/temporary_prefix.h"

#include "platform/environment.h"

namespace testsupport {

namespace {

std::filesystem::path createdPrefix(const std::filesystem::path& folder, const prefixtool::PrefixOptions& options) {
  prefixtool::CreatePrefix(folder, options);
  return folder;
}

}  // namespace

// Members initialise in declaration order: the scratch folder exists before the prefix is made,
// and the prefix before it is selected.
TemporaryPrefix::TemporaryPrefix(const prefixtool::PrefixOptions& options)
    : userName_(options.userName.empty() ? platform::hostUserName() : options.userName),
      root_(createdPrefix(scratch_.path() / "prefix", options)),
      selection_(root_) {}

}  // namespace testsupport
