#pragma once
// Builds zip archives byte by byte, so tests can say things a well-behaved writer never would:
// names with NUL bytes, repeated names, sizes and checksums that lie, flags on plain data.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlari::testing {

struct RawEntry {
  std::string name;
  std::string data;  // written as is, whatever the method says
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint8_t system = 3;  // Unix
  std::uint32_t attributes = 0100644u << 16;
  std::optional<std::uint32_t> crc;            // default: the CRC-32 of data
  std::optional<std::uint32_t> declared_size;  // default: the size of data
  std::string central_extra;

  RawEntry& with_flags(std::uint16_t value) {
    flags = value;
    return *this;
  }
  RawEntry& with_crc(std::uint32_t value) {
    crc = value;
    return *this;
  }
  RawEntry& with_declared_size(std::uint32_t value) {
    declared_size = value;
    return *this;
  }
  RawEntry& made_by(std::uint8_t creating_system, std::uint32_t external_attributes) {
    system = creating_system;
    attributes = external_attributes;
    return *this;
  }
  RawEntry& with_central_extra(std::string value) {
    central_extra = std::move(value);
    return *this;
  }
};

inline std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  const auto put16 = [](std::string& to, std::uint32_t v) {
    to.push_back(static_cast<char>(v & 0xFF));
    to.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto put32 = [&](std::string& to, std::uint32_t v) {
    put16(to, v & 0xFFFF);
    put16(to, v >> 16);
  };
  std::string central;
  for (const auto& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
    const auto stored = static_cast<std::uint32_t>(e.data.size());
    const std::uint32_t size = e.declared_size.value_or(stored);
    const auto name_length = static_cast<std::uint32_t>(e.name.size());
    out += "PK\x03\x04";
    put16(out, 20), put16(out, e.flags), put16(out, e.method), put16(out, 0), put16(out, 0x21);
    put32(out, crc), put32(out, stored), put32(out, size);
    put16(out, name_length), put16(out, 0);
    out += e.name;
    out += e.data;

    central += "PK\x01\x02";
    put16(central, (static_cast<std::uint32_t>(e.system) << 8) | 20u), put16(central, 20);
    put16(central, e.flags), put16(central, e.method), put16(central, 0), put16(central, 0x21);
    put32(central, crc), put32(central, stored), put32(central, size);
    put16(central, name_length), put16(central, static_cast<std::uint32_t>(e.central_extra.size()));
    put16(central, 0), put16(central, 0), put16(central, 0);
    put32(central, e.attributes), put32(central, offset);
    central += e.name;
    central += e.central_extra;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace quenlari::testing
