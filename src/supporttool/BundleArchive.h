#pragma once
// A gzip-compressed tar file of named texts, written whole or not at all: the archive is
// made beside its target under a temporary name and renamed into place when complete.
//   BundleArchive a; a.Add("system.txt", text);
//   if (!a.Write("velmora-support.tar.gz", error)) ...

#include <string>
#include <utility>
#include <vector>

namespace support {

class BundleArchive {
 public:
  void Add(std::string name, std::string bytes) { m_members.emplace_back(std::move(name), std::move(bytes)); }
  const std::vector<std::pair<std::string, std::string>>& Members() const { return m_members; }
  bool Write(const std::string& path, std::string& error) const;

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

}  // namespace support
