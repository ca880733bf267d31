// SPDX-License-Identifier: MIT
#pragma once
// Host look-ups, IPv4 only, with Windows Sockets error numbers (11001 host not found,
// 11002 try again, 11003 no recovery, 11004 no data). Replaceable, so a test can answer
// "try again" twenty times without a resolver.
//   platform::HostAddresses a = platform::Resolver().LookupName("login.example");
//   if (a.ok) for (auto& ip : a.addresses) ...

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Ipv4 = std::array<std::uint8_t, 4>;  // network byte order

struct HostAddresses {
  bool ok = false;
  int error = 0;     // socket error number when !ok
  bool ipv4 = true;  // address family 2, address length 4
  std::vector<Ipv4> addresses;
};

class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual HostAddresses LookupName(const std::string& name) = 0;
  // The reverse look-up of an address; on success the result holds that address.
  virtual HostAddresses LookupAddress(const Ipv4& address) = 0;
};

// The process-wide resolver (the system's unless a test replaced it).
HostResolver& Resolver();
void SetResolver(HostResolver* resolver);  // nullptr restores the system's; not owned

// "a.b.c.d" with four numbers 0..255; nothing else.
std::optional<Ipv4> ParseDottedIpv4(const std::string& text);
std::string DottedText(const Ipv4& address);

}  // namespace platform
