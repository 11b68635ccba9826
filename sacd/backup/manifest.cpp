/*
 * Converts the backup manifest to and from JSON, computes its integrity hash and builds the README
 * note. manifest_json writes keys in a fixed order through ordered_json, and parse_manifest reads
 * them back through nlohmann::json, checking each key's type and range and stopping at the first
 * bad one. manifest_integrity encodes the checked fields as length-prefixed little-endian bytes
 * and hashes them together with the payload, so a reader can compare the result with the stored
 * integrity value. Only sector backups carry both hashes, and the writer, parser and hash all
 * follow that rule.
 */
#include "sacd/backup/manifest.h"

#include <exception>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/bytes.h"
#include "sacd/backup/fnv1a.h"

namespace sacd::backup {

const std::string_view kToolVersion = VELMORA_VERSION;

namespace {

// Any kind other than Sectors is written as "full_file". parse_manifest compares against these
// same strings, so the writer and the reader cannot drift apart.
std::string_view kind_text(BackupKind kind) { return kind == BackupKind::Sectors ? "sectors" : "full_file"; }

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Fixed-width little-endian, so the canonical bytes do not depend on the host: 1 becomes 01
// followed by seven 00 bytes.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    std::uint8_t b[8];
    platform::write_u64_le(b, v);
    out.insert(out.end(), b, b + 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    platform::write_u32_le(b, v);
    out.insert(out.end(), b, b + 4);
}

// The key names the field that is missing or has the wrong type, and the reader shows it to the
// user.
platform::Err<ManifestProblem> bad_field(std::string key) {
    return platform::err(ManifestProblem{ManifestProblem::Kind::BadField, std::move(key)});
}

// A number the manifest holds as an unsigned integer that fits `T`; nothing for any other value.
template <class T>
std::optional<T> unsigned_of(const nlohmann::json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(v);
}

std::optional<std::string> text_of(const nlohmann::json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Keys are checked in the order they are written, and the first failure is returned. Extra keys
// are ignored.
platform::Result<Manifest, ManifestProblem> parse_manifest(std::string_view json) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json);
    } catch (const std::exception& e) {
        // Parser exceptions become NotJson carrying the parser's own message.
        return platform::err(ManifestProblem{ManifestProblem::Kind::NotJson, e.what()});
    }
    if (!j.is_object()) return platform::err(ManifestProblem{ManifestProblem::Kind::NotJson, "not an object"});
    Manifest m;
    auto path = text_of(j, "iso_path");
    if (!path) return bad_field("iso_path");
    m.iso_path = std::move(*path);
    auto size = unsigned_of<std::uint64_t>(j, "iso_size_before");
    if (!size) return bad_field("iso_size_before");
    m.iso_size_before = *size;
    auto timestamp = text_of(j, "timestamp");
    if (!timestamp) return bad_field("timestamp");
    m.timestamp = std::move(*timestamp);
    auto version = text_of(j, "tool_version");
    if (!version) return bad_field("tool_version");
    m.tool_version = std::move(*version);
    auto kind = text_of(j, "kind");
    if (!kind) return bad_field("kind");
    // Any other kind string is returned unchanged, so the message shows what the file actually
    // says.
    if (*kind == kind_text(BackupKind::Sectors)) m.kind = BackupKind::Sectors;
    else if (*kind == kind_text(BackupKind::FullFile)) m.kind = BackupKind::FullFile;
    else return platform::err(ManifestProblem{ManifestProblem::Kind::UnknownKind, std::move(*kind)});

    auto ranges = j.find("ranges");
    if (ranges == j.end() || !ranges->is_array()) return bad_field("ranges");
    // Each entry must be an object holding both numbers; an empty array is accepted. Range lengths
    // are only type-checked here and are not limited.
    for (const auto& r : *ranges) {
        auto start = r.is_object() ? unsigned_of<std::uint32_t>(r, "start_lsn") : std::nullopt;
        auto count = r.is_object() ? unsigned_of<std::uint32_t>(r, "count") : std::nullopt;
        if (!start || !count) return bad_field("ranges");
        m.ranges.push_back(BackupRange{*start, *count});
    }
    auto fingerprint = j.find("fingerprint");
    // The key must be present even when there is no fingerprint; null stands for "none taken".
    if (fingerprint == j.end()) return bad_field("fingerprint");
    if (!fingerprint->is_null()) {
        auto offset = fingerprint->is_object() ? unsigned_of<std::uint64_t>(*fingerprint, "offset") : std::nullopt;
        auto len = fingerprint->is_object() ? unsigned_of<std::uint64_t>(*fingerprint, "len") : std::nullopt;
        auto hash = fingerprint->is_object() ? unsigned_of<std::uint64_t>(*fingerprint, "hash") : std::nullopt;
        if (!offset || !len || !hash) return bad_field("fingerprint");
        m.fingerprint = Fingerprint{*offset, *len, *hash};
    }
    // The two hashes share one rule, so the loop points each key at its optional field in m.
    for (auto [key, field] : {std::pair{"payload_hash", &m.payload_hash}, std::pair{"integrity", &m.integrity}}) {
        auto it = j.find(key);
        if (it == j.end()) return bad_field(key);
        // A null hash is allowed only for a full-file backup, because a full-file backup carries
        // no sectors.bin to hash.
        if (it->is_null()) {
            // A sector backup cannot be checked without both hashes.
            if (m.kind == BackupKind::Sectors) return bad_field(key);
            continue;
        }
        // The value is fetched again through unsigned_of so that it gets the same unsigned, exact
        // 64-bit test as every other number.
        auto v = unsigned_of<std::uint64_t>(j, key);
        if (!v) return bad_field(key);
        *field = *v;
    }
    return m;
}

// dump(2) gives the two-space indentation. nlohmann throws, for instance, when a string such as
// iso_path is not valid UTF-8; that exception becomes BackupManifestBuildFailed.
platform::Result<std::string, SacdError> manifest_json(const Manifest& m) {
    try {
        nlohmann::ordered_json j;
        j["iso_path"] = m.iso_path;
        j["iso_size_before"] = m.iso_size_before;
        j["timestamp"] = m.timestamp;
        j["tool_version"] = m.tool_version;
        j["kind"] = kind_text(m.kind);
        j["ranges"] = nlohmann::ordered_json::array();
        for (const auto& r : m.ranges) {
            nlohmann::ordered_json range;
            range["start_lsn"] = r.start_lsn;
            range["count"] = r.count;
            j["ranges"].push_back(std::move(range));
        }
        if (m.fingerprint) {
            nlohmann::ordered_json fp;
            fp["offset"] = m.fingerprint->offset;
            fp["len"] = m.fingerprint->len;
            fp["hash"] = m.fingerprint->hash;
            j["fingerprint"] = std::move(fp);
        } else {
            j["fingerprint"] = nullptr;
        }
        j["payload_hash"] = or_null(m.payload_hash);
        j["integrity"] = or_null(m.integrity);
        return j.dump(2);
    } catch (const std::exception& e) {
        return platform::err(SacdError::localized(LocalizedKind::BackupManifestBuildFailed, e.what()));
    }
}

// Every variable-length part is prefixed with its length, so fields cannot run into each other:
// path "a" encodes as the 8-byte length 1 followed by 'a'. Timestamp and tool version are left
// out.
std::uint64_t manifest_integrity(std::string_view iso_path, std::uint64_t iso_size_before,
                                 std::span<const BackupRange> ranges, const std::optional<Fingerprint>& fingerprint,
                                 std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> canonical;
    put_u64(canonical, iso_path.size());
    canonical.insert(canonical.end(), iso_path.begin(), iso_path.end());
    put_u64(canonical, iso_size_before);
    // The kind byte is fixed at 0, because the hash is computed only for sector backups.
    canonical.push_back(0);  // kind: sectors, the only kind with an integrity hash
    put_u64(canonical, ranges.size());
    for (const auto& r : ranges) {
        put_u32(canonical, r.start_lsn);
        put_u32(canonical, r.count);
    }
    // A presence flag separates "no fingerprint" from a fingerprint whose fields are all zero.
    canonical.push_back(fingerprint ? 1 : 0);
    if (fingerprint) {
        put_u64(canonical, fingerprint->offset);
        put_u64(canonical, fingerprint->len);
        put_u64(canonical, fingerprint->hash);
    }
    // The hash continues from the canonical bytes into the payload, so a change to any covered
    // field or to any byte of sectors.bin changes the result.
    Fnv1a64 h;
    h.update(canonical);
    h.update(payload);
    return h.value();
}

// The title and the file list depend on the kind: a full-file backup names original.iso, and a
// sector backup names sectors.bin.
std::string readme_text(const Manifest& m) {
    const bool full = m.kind == BackupKind::FullFile;
    const std::string title = full ? "Velmora - backup (full file)" : "Velmora - backup";
    std::vector<std::string> lines = {
        title,
        std::string(title.size(), '='),
        "Created:     " + m.timestamp,
        "Tool:        " + m.tool_version,
        "",
        "Source ISO:  " + m.iso_path,
        "Size:        " + std::to_string(m.iso_size_before) + " bytes",
        "",
    };
    if (full) lines.push_back("This is a FULL copy of the original ISO (the edit grew the disc).");
    lines.insert(lines.end(), {
                                  "To restore: velmora-cli restore <this folder>",
                                  "(it checks the backup before it writes anything back).",
                                  "",
                                  "Files in this folder:",
                                  "  manifest.json  - machine-readable metadata (used by Restore)",
                                  full ? "  original.iso   - the complete original disc image"
                                       : "  sectors.bin    - the original sector data",
                                  "  README.txt     - this file (human-readable summary)",
                              });
    std::string text;
    // Every line, including the last, ends in CR LF.
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace sacd::backup
