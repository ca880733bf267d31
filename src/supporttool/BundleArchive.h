// SPDX-License-Identifier: MIT
#pragma once
// A gzip-compressed tar file of named texts under one top folder, written whole or not
// at all, and readable by its owner only: the archive is made in memory, written beside
// its target under a temporary name created with mode 0600, and renamed into place.
//   BundleArchive a("velmora-support-20260101-120000"); a.Add("system.txt", text);
//   if (!a.Write("/home/me/velmora-support.tar.gz", written, error)) ...

#include <string>
#include <utility>
#include <vector>

namespace support {

class BundleArchive {
 public:
  explicit BundleArchive(std::string folder) : m_folder(std::move(folder)) {}
  void Add(std::string name, std::string bytes) { m_members.emplace_back(std::move(name), std::move(bytes)); }
  const std::vector<std::pair<std::string, std::string>>& Members() const { return m_members; }
  const std::string& Folder() const { return m_folder; }
  // The compressed archive's bytes.
  bool Build(std::string& bytes, std::string& error) const;
  // Builds and writes it; written gets the archive's bytes (for its size and digest).
  bool Write(const std::string& path, std::string& written, std::string& error) const;

 private:
  std::string m_folder;
  std::vector<std::pair<std::string, std::string>> m_members;
};

}  // namespace support
