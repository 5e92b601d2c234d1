// APPREGISTRATION: a small local log of when the game was installed and of every promoted app
// the player opened, in "APPREGISTRATION.csv" in the data directory. One record per line,
// fields separated and ended by ";": the app token ("ZOR 2" for the game itself, else the
// promoted app's identifier), the local time in ticks, the kind ("installed" or
// "Cross Promotion"). Nothing in the game reads it back and nothing is sent anywhere.
//
// The file is written so that no crash can spoil it: the installation line appears together
// with the file (a file that exists always holds it, unless a click came first), and each later
// line goes out in one append, starting on a fresh line if the previous one was cut short.
// Failures to write are logged and change nothing else. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "engine/core/component.h"

class APPREGISTRATION : public engine::Component {
  public:
    static constexpr const char* token = "ZOR 2";
    static constexpr const char* fileName = "APPREGISTRATION.csv";

    // Writes the installation line when the game starts for the first time.
    void Start() override;

    // Creates the file with the installation line, unless it exists already (an empty file, as
    // an interrupted write of an older build left it, counts as missing).
    static void InitialLog();
    // Appends the cross-promotion line for `appToken` (";" and control characters in it are
    // written as "_", so the record keeps its three fields), creating the file if needed.
    static void Log(const std::string& appToken);

    // The data directory's "APPREGISTRATION.csv".
    static std::filesystem::path FilePath();
};
