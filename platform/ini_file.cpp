/*
 * Reads and writes INI-style settings made of [section] lines, key=value lines and ';' comments,
 * matching section and key names without regard to case. Each call rereads the whole file and a
 * write rewrites all of it, so no state is kept between calls. Lines are held without their
 * trailing carriage return and written back with CRLF endings.
 */
#include "platform/ini_file.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A missing file yields no lines, so reads fall back to their defaults and a write creates the
// file.
std::vector<std::string> readLines(const std::string& file, bool& exists) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  exists = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// "[name]" gives the section name; anything else gives nothing.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the first ']' is ignored: "[ Net ] x" gives "Net", and "[]" gives an empty name.
  return trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
  std::string_view t = trim(line);
  // Comment lines, section lines and lines without '=' are not key lines.
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // The line splits at the first '=', so "url = a=b" gives key "url" and value "a=b".
  return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::optional<std::string> findValue(const std::string& file, std::string_view section, std::string_view key) {
  bool exists = false;
  std::vector<std::string> lines = readLines(file, exists);
  // Keys before the first section header belong to no section and are never found.
  bool inSection = false;
  for (const std::string& line : lines) {
    if (auto name = sectionName(line)) {
      // A later section with the same name is searched too; the first matching key wins.
      inSection = equalsNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kv = keyLine(line); kv && equalsNoCase(kv->key, key)) return std::string(kv->value);
  }
  return std::nullopt;
}

}  // namespace

int readProfileInt(const std::string& file, std::string_view section, std::string_view key, int defaultValue) {
  std::optional<std::string> value = findValue(file, section, key);
  if (!value) return defaultValue;
  // A value that is present but not a number gives atoi's result, not the default: "12ab" gives 12
  // and "ab" gives 0.
  return std::atoi(value->c_str());
}

std::string readProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
  // The default applies only when the key is missing; "key=" returns an empty string.
  return findValue(file, section, key).value_or(std::string(defaultValue));
}

bool writeProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  bool exists = false;
  std::vector<std::string> lines = readLines(file, exists);
  const std::string entry = std::string(key) + "=" + std::string(value);

  bool inSection = false;
  bool written = false;
  std::optional<size_t> sectionEnd;  // index after the last non-blank line of the section
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (auto name = sectionName(lines[i])) {
      // Only the first section with the wanted name is updated; reaching the next header ends the
      // search.
      if (inSection) break;
      inSection = equalsNoCase(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (auto kv = keyLine(lines[i]); kv && equalsNoCase(kv->key, key)) {
      // The key keeps the spelling it already had in the file.
      lines[i] = std::string(kv->key) + "=" + std::string(value);
      written = true;
    } else if (!trim(lines[i]).empty()) {
      // Comment lines count as content, but blank lines do not, so a new key goes before the blank
      // lines that separate sections. Example: "[a]", "x=1", "", "[b]" gives sectionEnd 2, and y=2
      // becomes the third line.
      sectionEnd = i + 1;
    }
  }
  if (!written) {
    if (sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    } else {
      // When no such section exists, the section is appended with the entry at the end of the
      // file.
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }

  std::ostringstream text;
  // Every line, the last one included, ends in CRLF.
  for (const std::string& line : lines) text << line << "\r\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text.str();
  out.flush();
  // Returns false when the file cannot be opened for writing or when the write or flush fails.
  return static_cast<bool>(out);
}

}  // namespace platform
