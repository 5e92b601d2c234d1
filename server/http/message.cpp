/*
 * Turns a raw request target into a decoded path and parameters, looks up headers and parameters,
 * and records how a handler chose to answer. SplitTarget cuts at the raw separators first and
 * decodes each piece afterwards, so an escaped '&' or '=' stays inside its key or value. Defer and
 * Stream only leave state in the Response, which Deferred and StreamSource hand back.
 */
#include "server/http/message.h"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

int Lower(char c) {
    // std::tolower is undefined for negative values other than EOF, so a char with its high bit
    // set must go through unsigned char.
    return std::tolower(static_cast<unsigned char>(c));
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes, and '+' as a space in a query; a malformed escape stays as it is (the
// endpoints that care read the raw target and refuse it themselves).
void Decode(std::string_view in, bool query, std::string* out) {
    out->clear();
    out->reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+' && query) {
            *out += ' ';
        } else if (c == '%' && i + 2 < in.size() && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
            *out += static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2]));
            // For "%2F" the digits give 2 * 16 + 15 = 47, a '/'; these two steps plus the loop's
            // own pass the whole escape.
            i += 2;
        } else {
            *out += c;
        }
    }
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string Request::Header(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool Request::HasHeader(std::string_view name) const {
    return headers.find(name) != headers.end();
}

std::string Request::Param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? std::string() : it->second;
}

bool Request::HasParam(std::string_view name) const {
    return params.find(std::string(name)) != params.end();
}

void Response::SetHeader(const std::string& name, const std::string& value) {
    // Drops every entry of that name, in any case, since the multimap would otherwise keep old
    // values beside the new one.
    headers.erase(name);
    headers.emplace(name, value);
}

void Response::SetContent(std::string content, const std::string& contentType) {
    body = std::move(content);
    SetHeader("Content-Type", contentType);
}

Response::Finish Response::Defer() {
    deferred_ = true;
    // SetDeferrer must have supplied a function before this, as calling an empty std::function
    // throws.
    return deferrer_();
}

void Response::Stream(std::shared_ptr<EventSource> source) {
    status = 200;
    stream_ = std::move(source);
}

void SplitTarget(std::string_view target, std::string* path, Params* params) {
    const std::size_t q = target.find('?');
    Decode(target.substr(0, q), false, path);
    params->clear();
    if (q == std::string_view::npos) return;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first '=' splits: "k=x=y" gives k the value "x=y", and a bare "k" gets an empty
        // value.
        const std::size_t eq = pair.find('=');
        std::string key, value;
        Decode(pair.substr(0, eq), true, &key);
        if (eq != std::string_view::npos) Decode(pair.substr(eq + 1), true, &value);
        params->emplace(std::move(key), std::move(value));
    }
}

}  // namespace server
