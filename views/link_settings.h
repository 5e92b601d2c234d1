// The links the screens open (the privacy policy, the maker's social page and video channel) are
// settings: string keys of config.json in the data directory, beside the endpoints. A value that
// is not an openable http(s) link is logged and the default is used instead.
#pragma once

#include <string>

class LinkSettings {
  public:
    static std::string Get(const std::string& key, const std::string& defaultValue);
};
