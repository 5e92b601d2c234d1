/*
 * The settings half turns typed values into entries of the engine's store: each save and load
 * passes its key through StoreKey, so both sides meet at the same entry. Text, C strings and flags
 * all end up as string entries, while floats and integers have their own kinds. The rest is
 * arithmetic on vectors and angles, pointer and parenting helpers, and an image path in which
 * Resize wraps the pixel work of ResizeImage in a texture. No state is kept here; what persists
 * lives in the engine's settings, camera, input and objects.
 */
#include "support/useful.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/log.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"

namespace {

// Returns a view into `text`, so the caller's string must outlive it. For "  True\n" first is 2
// and last is 5, giving the 4 characters "True"; empty or all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// Folds only a to z, so other bytes, including those of accented letters, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Float to integer truncation toward zero without the undefined behaviour of an out-of-range
// cast: large values saturate and NaN gives `nanValue`.
template <class Int>
Int TruncateSaturating(double value, Int nanValue) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast.
    if (std::isnan(value)) return nanValue;
    // The lowest value is a negated power of two and so exact, whereas the highest 64-bit value
    // would be rounded up in a double. That is why the upper bound is derived from the lower one.
    constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
    // 2^(bits-1) is exact in double; anything at or above it does not fit.
    constexpr double kHigh = -kLow;
    if (value <= kLow) return std::numeric_limits<Int>::min();
    if (value >= kHigh) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

}  // namespace

std::string USEFUL::StoreKey(const std::string& key) {
    std::string upper = key;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

void USEFUL::SaveValue(const std::string& key, const std::string& value) {
    engine::Settings::Instance().SetString(StoreKey(key), value);
}

// A null pointer is stored as empty text. The explicit std::string picks the string overload;
// passing the pointer on would call this function again without end.
void USEFUL::SaveValue(const std::string& key, const char* value) {
    SaveValue(key, std::string(value ? value : ""));
}

void USEFUL::SaveValue(const std::string& key, float value) {
    engine::Settings::Instance().SetFloat(StoreKey(key), value);
}

void USEFUL::SaveValue(const std::string& key, std::int32_t value) {
    engine::Settings::Instance().SetInt(StoreKey(key), value);
}

// LoadBoolValue recognises just these two words, so changing either here means changing it there
// too.
void USEFUL::SaveValue(const std::string& key, bool value) {
    SaveValue(key, std::string(value ? "True" : "False"));
}

std::string USEFUL::LoadStringValue(const std::string& key, const std::string& defaultValue) {
    return engine::Settings::Instance().GetString(StoreKey(key)).value_or(defaultValue);
}

float USEFUL::LoadFloatValue(const std::string& key, float defaultValue) {
    return engine::Settings::Instance().GetFloat(StoreKey(key)).value_or(defaultValue);
}

std::int32_t USEFUL::LoadIntValue(const std::string& key, std::int32_t defaultValue) {
    return engine::Settings::Instance().GetInt(StoreKey(key)).value_or(defaultValue);
}

bool USEFUL::LoadBoolValue(const std::string& key, bool defaultValue) {
    const std::string storeKey = StoreKey(key);
    engine::Settings& store = engine::Settings::Instance();
    // A key that was never saved is normal and gives the default without the warning below.
    if (!store.Has(storeKey)) return defaultValue;
    std::optional<std::string> text = store.GetString(storeKey);
    if (text) {
        // `word` points into `text`, which stays alive to the end of the function.
        std::string_view word = Trim(*text);
        if (EqualsIgnoringCase(word, "True")) return true;
        if (EqualsIgnoringCase(word, "False")) return false;
    }
    // A damaged or foreign entry must not take the settings screen down with it; the default
    // stands in until the next save writes a proper value.
    engine::Log::Warning("Setting " + storeKey + " holds " +
                         (text ? "\"" + *text + "\"" : std::string("a number")) +
                         ", not True or False; using " + (defaultValue ? "True" : "False"));
    return defaultValue;
}

std::int64_t USEFUL::LoadLongValue(const std::string& key, std::int64_t defaultValue) {
    std::optional<float> value = engine::Settings::Instance().GetFloat(StoreKey(key));
    if (!value) return defaultValue;
    // A stored -2.7 gives -2. The value passes through a float, so whole numbers beyond 2^24
    // (16777216) may come back rounded.
    return TruncateSaturating<std::int64_t>(*value, defaultValue);
}

bool USEFUL::IsSaved(const std::string& key) {
    return engine::Settings::Instance().Has(StoreKey(key));
}

float USEFUL::Vector2Angle(engine::Vec2 vector2) {
    return std::atan2(vector2.y, vector2.x);
}

// The order of the subtraction matters to Angle2Vector, which negates both parts. From (0, 0) to
// target (1, 0) the difference is (-1, 0), the angle is pi, and Angle2Vector turns that into about
// (1, 0), towards the target.
float USEFUL::GetAngle(engine::Vec2 position, engine::Vec2 target) {
    return Vector2Angle(position - target);
}

engine::Vec2 USEFUL::Angle2Vector(float angleInRadians) {
    return {-std::cos(angleInRadians), -std::sin(angleInRadians)};
}

engine::Vec2 USEFUL::LimitVector2(engine::Vec2 vector2, float limit) {
    float length = vector2.Length();
    // With a limit of zero or more this also keeps a zero vector away from the division. For (3,
    // 4) and limit 2 the length is 5 and the result (1.2, 1.6).
    if (length <= limit) return vector2;
    return vector2 / length * limit;
}

engine::Vec3 USEFUL::GetMousePosition() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return {};
    return camera->ScreenToWorldPoint(engine::Vec3(engine::Input::PointerPosition(), 0));
}

// Parenting comes first and keeps the world pose, so the position read next is still the child's
// old one. A child at (4, 2, 0) under a parent of scale x 0.5 moves to (2, 1, 0). The scaling is
// not idempotent: calling again multiplies again.
engine::Vec3 USEFUL::SetParentPosition(engine::Object& child, engine::Object& parent) {
    child.transform().SetParent(&parent, true);
    engine::Vec3 position = child.transform().Position() * parent.transform().LocalScale().x;
    child.transform().SetPosition(position);
    return position;
}

// Round(-1.27, 1) scales to -12.7, cuts to -12 and returns -1.2. The scaled value is held to the
// 32-bit range, so with 2 digits results stop near 21.4 million either way; NaN gives 0.
float USEFUL::Round(float value, std::int32_t digitsBehindComma) {
    float f = std::pow(10.0f, static_cast<float>(digitsBehindComma));
    return static_cast<float>(TruncateSaturating<std::int32_t>(f * value, 0)) / f;
}

std::shared_ptr<engine::Texture> USEFUL::LoadPNG(const std::string& filePath) {
    std::error_code ec;
    // The error_code form reports a failed lookup as false instead of throwing, so a missing file
    // gives nullptr with no log line.
    if (!std::filesystem::is_regular_file(filePath, ec)) return nullptr;
    engine::Result<engine::Image> image = engine::LoadPngFile(filePath);
    if (!image) {
        engine::Log::Warning("Cannot read the image " + filePath + ": " + image.ErrorMessage());
        return nullptr;
    }
    return engine::Texture::Create(std::move(image.Value()),
                                   std::filesystem::path(filePath).stem().string());
}

engine::Status USEFUL::SaveTextureToFile(const engine::Texture& texture2D,
                                         const std::string& name) {
    // The extension is added before resolving, so the name that is checked is the very one
    // written.
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".png");
    if (!file) {
        engine::Log::Warning("Refused to save an image under the name \"" + name + "\"");
        return engine::Error{"not a file name inside the data directory: " + name};
    }
    engine::Status saved = engine::SavePngFile(texture2D.GetImage(), *file);
    if (!saved) {
        engine::Log::Warning("Cannot save the image " + file->string() + ": " +
                             saved.ErrorMessage());
        return saved;
    }
    // Desktop builds have no link opener yet; the path in the log is how a player finds the file.
    engine::Log::Info("Saved the image " + file->string());
    return saved;
}

engine::Image USEFUL::ResizeImage(const engine::Image& source, int newWidth, int newHeight) {
    if (newWidth < 1 || newHeight < 1) return {};
    engine::Image result(newWidth, newHeight);
    // An empty source has no pixels to read; the result still has the requested size.
    if (source.Empty()) return result;
    // Each target pixel takes the source pixel under its centre, as a point-sampled draw does.
    for (int y = 0; y < newHeight; ++y) {
        // Shrinking 4 rows to 2 gives 0.5 * 4 / 2 = 1 and 1.5 * 4 / 2 = 3, so rows 1 and 3 are
        // taken. The clamp below keeps a rounded-up result inside the source.
        int sy = static_cast<int>((y + 0.5) * source.height / newHeight);
        if (sy >= source.height) sy = source.height - 1;
        for (int x = 0; x < newWidth; ++x) {
            int sx = static_cast<int>((x + 0.5) * source.width / newWidth);
            if (sx >= source.width) sx = source.width - 1;
            const std::uint8_t* from = source.Pixel(sx, sy);
            std::uint8_t* to = result.Pixel(x, y);
            for (int c = 0; c < 4; ++c) to[c] = from[c];
        }
    }
    return result;
}

std::shared_ptr<engine::Texture> USEFUL::Resize(engine::Texture& source, std::int32_t newWidth,
                                                std::int32_t newHeight) {
    // This outlasts the call, which is why `source` is not const. The scaling itself works on the
    // image and does not depend on it.
    source.filterMode = engine::FilterMode::POINT;
    auto result =
        engine::Texture::Create(ResizeImage(source.GetImage(), newWidth, newHeight), source.name);
    result->filterMode = engine::FilterMode::POINT;
    return result;
}
