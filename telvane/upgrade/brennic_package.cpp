/*
 * Decides from a package's file name alone whether a Brennic firmware package suits a device: the
 * base name's first two underscore-separated parts are matched as prefixes of the version text.
 */
#include "telvane/upgrade/brennic_package.h"

namespace telvane {

std::string packageBaseName(std::string_view path) {
  size_t start = path.rfind('\\');
  if (start == std::string_view::npos) start = path.rfind('/');
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view name = path.substr(start);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

bool brennicPackageFits(std::string_view packagePath, std::string_view firmwareVersion) {
  const std::string base = packageBaseName(packagePath);
  std::string_view first, second;
  const size_t u1 = base.find('_');
  if (u1 != std::string::npos) {
    first = std::string_view(base).substr(0, u1);
    const size_t u2 = base.find('_', u1 + 1);
    // The second part counts only when a further underscore closes it: "X1_2.3" leaves it empty,
    // while "X1_2.3_r" gives "2.3".
    if (u2 != std::string::npos) second = std::string_view(base).substr(u1 + 1, u2 - u1 - 1);
  }
  const size_t plus = firmwareVersion.find('+');
  const std::string_view tail = plus == std::string_view::npos ? firmwareVersion : firmwareVersion.substr(plus + 1);
  // Example: "X1_2.3_r" against "2.3.1+X1abc" gives the tail "X1abc", which starts with "X1", and
  // the version starts with "2.3", so the package fits.
  return tail.starts_with(first) && firmwareVersion.starts_with(second);
}

}  // namespace telvane
