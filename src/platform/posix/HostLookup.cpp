// SPDX-License-Identifier: MIT
#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// Both lookups report failures through this mapping. Codes without a case of their own, such as
// EAI_MEMORY or EAI_SYSTEM, end up as 11003.
int FromGai(int e) {
  switch (e) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    default: return 11003;
  }
}

class SystemResolver : public HostResolver {
 public:
  HostAddresses LookupName(const std::string& name) override {
    HostAddresses out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once per type, and
    // out.addresses would hold duplicates.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
      out.error = FromGai(rc);
      return out;
    }
    for (addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
      const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      Ipv4 ip;
      // sin_addr is in network byte order, so ip[0] is the first number of the dotted form, as
      // DottedText expects.
      std::memcpy(ip.data(), &sa->sin_addr, 4);
      out.addresses.push_back(ip);
    }
    freeaddrinfo(res);
    out.ok = !out.addresses.empty();
    // A lookup that succeeded but left no IPv4 entry still counts as a failure and needs its own
    // code, since rc was 0.
    if (!out.ok) out.error = 11004;
    return out;
  }

  HostAddresses LookupAddress(const Ipv4& address) override {
    HostAddresses out;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, address.data(), 4);
    char host[NI_MAXHOST];
    // NI_NAMEREQD turns a missing name into an error; otherwise the call would succeed with the
    // address as text.
    int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
      out.error = FromGai(rc);
      return out;
    }
    out.ok = true;
    out.addresses.push_back(address);
    return out;
  }
};

SystemResolver g_system;
std::atomic<HostResolver*> g_resolver{nullptr};

}  // namespace

HostResolver& Resolver() {
  HostResolver* r = g_resolver.load();
  return r ? *r : g_system;
}

// Null brings back g_system. The pointer is not owned, so the resolver must outlive its use.
void SetResolver(HostResolver* resolver) { g_resolver.store(resolver); }

std::optional<Ipv4> ParseDottedIpv4(const std::string& text) {
  Ipv4 ip{};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t start = pos;
    unsigned v = 0;
    // Three digits at most keep v under 1000. In "1234.5.6.7" the loop stops before the 4, which
    // then fails the dot check. Leading zeros stay decimal: "010" gives 10.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      v = v * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || v > 255) return std::nullopt;
    ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  if (pos != text.size()) return std::nullopt;
  return ip;
}

std::string DottedText(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}  // namespace platform
