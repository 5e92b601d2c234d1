// USEFUL: the small stateless helpers the whole game shares. Vector and angle arithmetic in
// radians, the pointer's world position, shuffling, label rounding, thumbnail image helpers, and
// a typed wrapper over the persistent settings store. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/platform/device.h"
#include "engine/platform/result.h"
#include "engine/render/texture.h"

namespace engine {
class Object;
}

class USEFUL {
  public:
    // Settings store wrapper. Every key is upper-cased before it reaches the store, so "isMuted"
    // and "ISMUTED" name the same entry. The upper-casing is plain ASCII on purpose: a
    // culture-aware rule (the Turkish dotted i) would file the same setting under another key on
    // some devices. The wrapper never deletes a key and never forces the store to disk.
    static void SaveValue(const std::string& key, const std::string& value);
    // Without this overload a string literal would pick the bool overload.
    static void SaveValue(const std::string& key, const char* value);
    static void SaveValue(const std::string& key, float value);
    static void SaveValue(const std::string& key, std::int32_t value);
    // Stored as the text "True" or "False".
    static void SaveValue(const std::string& key, bool value);

    // Each returns the stored value when the key holds one of the asked kind, else the default.
    static std::string LoadStringValue(const std::string& key, const std::string& defaultValue);
    static float LoadFloatValue(const std::string& key, float defaultValue);
    static std::int32_t LoadIntValue(const std::string& key, std::int32_t defaultValue);
    // "True" or "False" in any letter case, surrounding white space ignored. Any other stored
    // text (or a value of another kind) is logged as a warning and yields the default.
    static bool LoadBoolValue(const std::string& key, bool defaultValue);
    // The float under the key truncated toward zero to 64 bits (saturating at the range's ends;
    // NaN reads as the default).
    static std::int64_t LoadLongValue(const std::string& key, std::int64_t defaultValue);
    static bool IsSaved(const std::string& key);

    // The store key for a wrapper key: ASCII upper case.
    static std::string StoreKey(const std::string& key);

    // atan2(y, x) in radians.
    static float Vector2Angle(engine::Vec2 vector2);
    // The direction from `target` to `position`, in radians.
    static float GetAngle(engine::Vec2 position, engine::Vec2 target);
    // The unit vector opposite to the angle: Angle2Vector(GetAngle(p, t)) points from p to t.
    static engine::Vec2 Angle2Vector(float angleInRadians);
    // The vector, or the vector scaled down to length `limit` when it is longer.
    static engine::Vec2 LimitVector2(engine::Vec2 vector2, float limit);
    // The primary pointer's screen position as a world point of the main camera (z 0). With no
    // camera in the screen there is no world to map to, and the origin is returned.
    static engine::Vec3 GetMousePosition();

    // Fisher-Yates from the end with Device::RandomInt; arrays of fewer than two elements draw
    // nothing. Returns the same array.
    template <class T>
    static std::vector<T>& ShuffleArray(std::vector<T>& array) {
        std::size_t n = array.size();
        while (n > 1) {
            auto k = static_cast<std::size_t>(engine::Device::RandomInt(0, static_cast<int>(n)));
            --n;
            std::swap(array[k], array[n]);
        }
        return array;
    }

    // Makes `child` a child of `parent` keeping its world pose, then multiplies the child's world
    // position by the parent's local scale x and sets it. Returns that position.
    static engine::Vec3 SetParentPosition(engine::Object& child, engine::Object& parent);

    // Truncates toward zero to `digitsBehindComma` decimals: Round(0.999, 2) is 0.99.
    static float Round(float value, std::int32_t digitsBehindComma);

    // The image file at `filePath` decoded as a texture, or nullptr when the file does not exist
    // or is not an image the decoder accepts (logged).
    static std::shared_ptr<engine::Texture> LoadPNG(const std::string& filePath);
    // Writes the texture as `name` + ".png" in the data directory, replacing it atomically, and
    // logs the path. A name that would leave the data directory is refused.
    static engine::Status SaveTextureToFile(const engine::Texture& texture2D,
                                            const std::string& name);
    // A new newWidth x newHeight texture holding `source` scaled with point sampling. Sets the
    // source's filter mode to POINT, as the thumbnails expect. Sizes below 1 give an empty
    // texture.
    static std::shared_ptr<engine::Texture> Resize(engine::Texture& source, std::int32_t newWidth,
                                                   std::int32_t newHeight);
    // The same scaling on a bare image.
    static engine::Image ResizeImage(const engine::Image& source, int newWidth, int newHeight);
};
