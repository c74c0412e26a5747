#pragma once
// The rules an archive entry must pass before anything of it is written: its name, its kind and
// the archive-wide limits. Pure: no archive reader, no file system.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlari::zip_rules {

inline constexpr std::uint64_t max_entries = 20000;
inline constexpr std::uint64_t size_budget = 4294967296;  // declared bytes of all files together
inline constexpr std::size_t max_name_length = 4096;      // bytes, after one trailing '/' is removed

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Whether one path component may be written on every system the suite runs on: not empty, not
// ending in '.' or a space, free of `\ : < > " | ? *`, of C0 and C1 controls and of DEL, and
// without a reserved device stem (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1–9, LPT1–9 and the
// superscript digits ¹ ² ³). Precondition: valid UTF-8.
bool is_acceptable_component(std::string_view component);

// Whether the stem of a component (the text before its first '.', trailing white space removed,
// ASCII upper-cased) names a reserved device. Precondition: valid UTF-8.
bool has_reserved_stem(std::string_view component);

// The entry's name with one trailing '/' removed, or nullopt when the raw name is refused: not
// UTF-8, longer than max_name_length, or with any component that is empty or not acceptable.
// The result views the argument.
std::optional<std::string_view> checked_entry_name(std::string_view raw_name);

// Entries of the resource-fork folder that macOS's archiver adds; skipped, never written.
bool is_resource_fork_entry(std::string_view checked_name);

// Creating systems as the archive records them.
inline constexpr std::uint8_t system_ms_dos = 0;
inline constexpr std::uint8_t system_unix = 3;

// The Unix mode of an entry from its creating system and external attributes: 0 for no
// attributes; for MS-DOS a folder (040775) or file (0100664) mode from the attribute bits, with
// the write bits removed for read-only entries; otherwise the upper 16 bits, with set-user-id,
// set-group-id and sticky cleared.
std::uint32_t unix_mode(std::uint8_t creating_system, std::uint32_t external_attributes);

// Whether the file-type bits of a mode are none, a regular file or a folder (links, devices,
// pipes and sockets are refused).
bool is_extractable_kind(std::uint32_t mode);

// Whether an extracted file gets 0755 rather than 0666 less the umask.
bool is_executable(std::uint32_t mode);

}  // namespace quenlari::zip_rules
