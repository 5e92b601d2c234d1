// Mapping between JSON (nlohmann) and Variant. Integers stay exact int64, other numbers become
// doubles, arrays become lists, objects maps. Unsigned numbers above the int64 range become
// doubles. Non-finite doubles have no JSON form and are written as null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud/variant.h"

namespace cloud {

Variant VariantFromJson(const nlohmann::json& j);
nlohmann::json VariantToJson(const Variant& v);

// Parses JSON text; nullopt (and the parser's message in *error) for malformed text.
std::optional<nlohmann::json> ParseJson(const std::string& text, std::string* error = nullptr);

// The text of an error body `{"error": "..."}` or `{"error": {"message": "..."}}`, else "".
std::string ErrorTextFromBody(const std::string& body);

}  // namespace cloud
