// Hands a link or one of the game's own files to the operating system's opener (xdg-open on
// Linux, open on macOS), started directly with the link as its single argument: no shell ever
// sees it. Links often come from the network (remote features, ad records), and an opener given a
// file: link, a desktop entry or a custom scheme can start programs, so only absolute http(s)
// URLs pass; local files only through OpenLocalFile and only inside the data directory.
// Everything refused is logged and recorded.
//
// Until launching is switched on (the windowed game does), links that pass are only recorded:
// headless runs and tests never start a browser.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace engine {

// Opens an absolute http:// or https:// URL. True when it was handed to the opener (or, with
// launching off, recorded as opened); false when refused or when the opener could not start.
bool OpenLink(const std::string& url);

// Opens a file the game itself wrote (never a path from outside input). True when the file lies
// inside the data directory, exists and was handed to the opener (or recorded).
bool OpenLocalFile(const std::filesystem::path& file);

class LinkOpener {
  public:
    // Whether links that pass are really handed to the opener (off until switched on).
    static void SetLaunching(bool launch);
    static bool Launching();
    // The opener program; by default the first of xdg-open / open found on PATH. A test points
    // this at a script of its own.
    static void SetProgram(const std::filesystem::path& program);

    // The check OpenLink applies: an absolute http(s) URL with a host, printable ASCII without
    // spaces, quotes or angle brackets, at most kMaxUrlBytes long.
    static bool IsOpenableUrl(const std::string& url);
    static constexpr std::size_t kMaxUrlBytes = 4096;

    // Links and files opened (or recorded as opened), and those refused, oldest first. Refused
    // entries are kept as given, cut to 200 bytes, control characters shown as "?".
    static const std::vector<std::string>& Opened();
    static const std::vector<std::string>& Refused();
};

}  // namespace engine
