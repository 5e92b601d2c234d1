/*
 * Turns the argument list into an Options value in one pass from left to right, and builds the
 * --help text. kFlags decides which flags exist and whether each takes a value; the chain of
 * comparisons in ParseOptions decides what each one does. A new flag therefore needs an entry and
 * a branch, since an entry alone would be accepted and then ignored, and the usage block in
 * HelpText is written by hand as well. The first bad argument ends the parse with an error, while
 * a repeated flag overwrites its earlier value.
 */
#include "app/smashwick/options.h"

#include <charconv>
#include <optional>

#include "views/streak.h"

namespace smashwick {
namespace {

struct Flag {
    const char* name;
    // Besides marking that a value is needed, this is the placeholder shown in the help and in the
    // messages about a missing or empty value.
    const char* value;  // nullptr for flags without a value
    const char* help;
};

constexpr Flag kFlags[] = {
    {"--headless", nullptr, "run without a window or sound device, at a fixed 1/60 s per frame"},
    {"--realtime", nullptr,
     "pace headless frames to the wall clock (60 a second); game time still steps 1/60 s"},
    {"--frames", "N", "number of frames to run (headless default 600; in a window, stop after N)"},
    {"--data-dir", "DIR", "keep settings, scenes and logs in DIR instead of the default place"},
    {"--script", "FILE", "replay the input script FILE (headless only; see the README)"},
    {"--screenshot", "FILE", "write a PNG of the last frame to FILE"},
    {"--report", "FILE", "write a JSON report of the run's end state to FILE"},
    {"--size", "WxH",
     "headless screen size in pixels (default 1920x1080; 720x1280 is a portrait phone)"},
    {"--screen", "NAME", "start on the screen NAME instead of the first one (Consent)"},
    {"--scene", "NAME|FILE", "play the built-in scene NAME, or the scene text FILE, first"},
    {"--server", "URL", "use the smashwick-server at URL instead of the embedded one"},
    {"--buy-scene", "NAME",
     "open the purchase dialog of the built-in scene NAME on the play screen"},
    {"--now", "YYYY-MM-DDTHH:MM:SS",
     "the local date and time at the start, running on with the game's clock (daily streak)"},
    {"--seed", "N", "seed of a headless run's random numbers (default 1: runs repeat exactly)"},
    {"--track-work-time", nullptr, "developer: store this run's start as a work-time stamp"},
    {"--work-time", "NAME", "developer: print the work time of project NAME (e.g. \"{ZOR 2}\")"},
    {"--debug-overlay", nullptr,
     "developer: show the watch list and debug lines on the play screen"},
    {"--help", nullptr, "show this help and exit"},
};

// "YYYY-MM-DDTHH:MM:SS" as local ticks; nullopt unless every field is there and in range.
std::optional<std::int64_t> ParseLocalTime(const std::string& value) {
    // The length test comes first because it keeps every index used below inside the string.
    if (value.size() != 19 || value[4] != '-' || value[7] != '-' || value[10] != 'T' ||
        value[13] != ':' || value[16] != ':')
        return std::nullopt;
    // Takes plain digits only, so a sign or a space inside a field fails. With at most four digits
    // the sum cannot overflow an int.
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (value[i] < '0' || value[i] > '9') return std::nullopt;
            n = n * 10 + (value[i] - '0');
        }
        return n;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Hour, minute and second need no lower bound, as digits alone cannot give a negative number.
    // Year 0000 is refused, and so is a second of 60.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    const STREAK::Date date{*year, *month, *day};
    // A day past the month's end (31 April, 29 February 2021) comes back as another date.
    if (STREAK::FromDayNumber(STREAK::DayNumber(date)) != date) return std::nullopt;
    // A time of 01:02:03 adds 3600 + 120 + 3 = 3723 seconds to those of the whole days.
    const std::int64_t seconds =
        STREAK::DayNumber(date) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // A tick is 100 ns, so a second holds 10,000,000 of them; 3723 seconds are already
    // 37,230,000,000 ticks, too many for 32 bits.
    return seconds * 10000000;
}

}  // namespace

std::string HelpText() {
    std::string text =
        "Usage: smashwick [--headless] [--realtime] [--frames N] [--data-dir DIR]\n"
        "                 [--script FILE] [--screenshot FILE] [--report FILE] [--size WxH]\n"
        "                 [--screen NAME] [--scene NAME|FILE] [--buy-scene NAME]\n"
        "                 [--server URL] [--seed N] [--now YYYY-MM-DDTHH:MM:SS]\n"
        "                 [--track-work-time] [--work-time NAME] [--debug-overlay] [--help]\n\n";
    for (const auto& f : kFlags) {
        std::string left = std::string("  ") + f.name + (f.value ? std::string(" ") + f.value : "");
        // Help starts at column 24 where the flag leaves room: "  --frames N" is 12 characters and
        // gets 12 spaces. "  --now YYYY-MM-DDTHH:MM:SS" has 27, so it is followed by two spaces
        // instead.
        left = left.size() < 24 ? left + std::string(24 - left.size(), ' ') : left + "  ";
        text += left + f.help + "\n";
    }
    return text;
}

// Looks at each argument by itself. Whether flags fit together, and whether named screens, scenes
// and files exist, is left to the caller.
engine::Result<Options> ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so a value may hold more of them: --scene=a=b gives "a=b". An
        // empty inline value, as in --scene=, still counts as given and is refused below as empty.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const Flag* flag = nullptr;
        for (const auto& f : kFlags)
            if (arg == f.name) flag = &f;
        if (!flag) {
            if (arg.rfind("-", 0) == 0)
                return engine::Error{"unknown flag '" + arg + "' (see --help)"};
            return engine::Error{"unexpected argument '" + arg + "' (see --help)"};
        }
        std::string value;
        if (flag->value) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--script --headless"
                // names a script called --headless. Advancing i keeps it from being read as a
                // flag.
                value = args[++i];
            } else {
                return engine::Error{arg + " needs a value: " + arg + " " + flag->value};
            }
            if (value.empty()) return engine::Error{arg + " needs a non-empty " + flag->value};
        } else if (inlineValue) {
            // Refusing --headless=0 matters, as ignoring the value would switch the flag on.
            return engine::Error{arg + " takes no value"};
        }

        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--realtime") {
            o.realtime = true;
        } else if (arg == "--track-work-time") {
            o.trackWorkTime = true;
        } else if (arg == "--work-time") {
            o.workTime = value;
        } else if (arg == "--debug-overlay") {
            o.debugOverlay = true;
        } else if (arg == "--help") {
            o.help = true;
        } else if (arg == "--frames") {
            long long n = 0;
            // from_chars stops at the first character that does not fit, so the end pointer must
            // be checked too: "10x" parses as 10 but stops short. A number too large for n is
            // reported through ec.
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || ptr != value.data() + value.size() || n < 1)
                return engine::Error{"--frames needs a whole number from 1, not '" + value + "'"};
            o.frames = n;
            // Tells an explicit --frames 600 from the default of 600; a windowed run has a limit
            // only when this is set.
            o.framesGiven = true;
        } else if (arg == "--data-dir") {
            o.dataDir = value;
        } else if (arg == "--script") {
            o.script = value;
        } else if (arg == "--screenshot") {
            o.screenshot = value;
        } else if (arg == "--report") {
            o.report = value;
        } else if (arg == "--size") {
            int w = 0, h = 0;
            const char* end = value.data() + value.size();
            auto first = std::from_chars(value.data(), end, w);
            // The end test must come before the dereference, because "1920" alone leaves nothing
            // to read. For "1280x720" the first number stops at the 'x' and the second starts
            // right after it.
            bool ok = first.ec == std::errc() && first.ptr != end && *first.ptr == 'x';
            if (ok) {
                auto second = std::from_chars(first.ptr + 1, end, h);
                ok = second.ec == std::errc() && second.ptr == end;
            }
            // The lower bound also catches negative numbers, which from_chars accepts for an int.
            if (!ok || w < 64 || h < 64 || w > 8192 || h > 8192)
                return engine::Error{"--size needs WIDTHxHEIGHT in pixels, each 64 to 8192, not '" +
                                     value + "'"};
            o.width = w;
            o.height = h;
        } else if (arg == "--screen") {
            o.screen = value;
        } else if (arg == "--scene") {
            o.scene = value;
        } else if (arg == "--buy-scene") {
            o.buyScene = value;
        } else if (arg == "--now") {
            o.nowTicks = ParseLocalTime(value);
            if (!o.nowTicks)
                return engine::Error{
                    "--now needs a local date and time YYYY-MM-DDTHH:MM:SS, not '" + value + "'"};
        } else if (arg == "--seed") {
            // For an unsigned type from_chars takes no minus sign, so "-1" fails instead of
            // wrapping to a huge seed.
            std::uint64_t n = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || ptr != value.data() + value.size())
                return engine::Error{"--seed needs a whole number from 0, not '" + value + "'"};
            o.seed = n;
        } else if (arg == "--server") {
            // Only the origin: the game adds the namespaces and the storage bucket itself.
            bool http = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
            if (!http || value.find_first_of(" ?#") != std::string::npos)
                return engine::Error{
                    "--server needs an origin such as http://127.0.0.1:8787, not '" + value + "'"};
            while (!value.empty() && value.back() == '/') value.pop_back();
            // The value is stored without trailing slashes, so that paths can be added to it
            // without doubling one.
            o.server = value;
        }
    }
    // --help is only recorded, so a bad argument before or after it still yields the error.
    return o;
}

}  // namespace smashwick
