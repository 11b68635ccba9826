/*
 * Parses a service answer into a JSON value under a nesting limit, and supplies the typed readers
 * that answer decoders call. Each reader looks the key up through member(), checks its type and
 * throws DecodeError with a dotted path such as response.releases[2].title when the type is wrong.
 * A missing key reads as empty text, zero or an empty list. TextOf plugs into list() to read one
 * text key from each element.
 */
#include "online/json_read.h"

namespace online::json_read {

// Deeper answers are refused rather than walked: no real answer comes near it, and the readers
// recurse once per level.
constexpr int kMaxDepth = 64;

// The guard runs on every parse event. Once a depth above kMaxDepth is seen, returning false makes
// the parser discard that value. The flag stays set, so every later event is discarded too.
Json parse(std::string_view text) {
    bool too_deep = false;
    auto guard = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth) too_deep = true;
        return !too_deep;
    };
    Json doc;
    try {
        doc = Json::parse(text, guard);
    } catch (const Json::exception& e) {
        throw DecodeError(e.what());
    }
    // Checked after parsing because a discarded value does not make the parser throw. Without this
    // check, a too-deep answer would come back with parts silently missing.
    if (too_deep) throw DecodeError("values nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return doc;
}

void require_object(const Json& value, const std::string& at) {
    if (!value.is_object()) throw DecodeError(at + ": expected an object, found " + value.type_name());
}

const Json* member(const Json& object, const char* key, bool null_is_absent) {
    auto it = object.find(key);
    if (it == object.end() || (null_is_absent && it->is_null())) return nullptr;
    return &*it;
}

namespace {

// With null_is_empty, a null member reads as empty text, just like a missing one. Without it, a
// null fails as a non-string, and the message names its type.
std::string text_member(const Json& object, const char* key, const std::string& at, bool null_is_empty) {
    const Json* v = member(object, key, null_is_empty);
    if (!v) return {};
    if (!v->is_string()) throw DecodeError(at + "." + key + ": expected a string, found " + v->type_name());
    return v->get<std::string>();
}

}  // namespace

std::string text(const Json& object, const char* key, const std::string& at) {
    return text_member(object, key, at, false);
}

std::string nullable_text(const Json& object, const char* key, const std::string& at) {
    return text_member(object, key, at, true);
}

std::uint64_t unsigned_number(const Json& object, const char* key, const std::string& at, std::uint64_t max) {
    const Json* v = member(object, key);
    if (!v) return 0;
    // is_number_unsigned is false for negative and floating numbers, so -1 and 3.0 fail here just
    // as values above max do. The message shows the number itself, or the type name when the value
    // is not a number.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > max) {
        const std::string found = v->is_number() ? v->dump() : std::string(v->type_name());
        throw DecodeError(at + "." + key + ": expected an unsigned whole number up to " + std::to_string(max) +
                          ", found " + found);
    }
    return v->get<std::uint64_t>();
}

std::string TextOf::operator()(const Json& element, const std::string& at) const {
    require_object(element, at);
    return text_member(element, key, at, null_is_empty);
}

std::vector<std::string> text_list(const Json& object, const char* key, const std::string& at) {
    return list<std::string>(object, key, at, [](const Json& e, const std::string& where) {
        if (!e.is_string()) throw DecodeError(where + ": expected a string, found " + e.type_name());
        return e.get<std::string>();
    });
}

}  // namespace online::json_read
