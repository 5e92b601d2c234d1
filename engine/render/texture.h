// Textures and sprites. A Texture holds its pixels in memory (an engine::Image); the renderer
// uploads them lazily when the texture is first drawn and again after the pixels change, so
// textures can be made before any renderer exists. Textures are shared: sprites, renderers and
// UI images keep them alive through std::shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/platform/image.h"
#include "engine/render/affine.h"

namespace engine {

enum class FilterMode { POINT, BILINEAR };

class Texture {
  public:
    std::string name;
    FilterMode filterMode = FilterMode::BILINEAR;

    explicit Texture(Image image, std::string textureName = {});
    static std::shared_ptr<Texture> Create(Image image, std::string textureName = {});

    int Width() const { return image_.width; }
    int Height() const { return image_.height; }
    const Image& GetImage() const { return image_; }
    // Replaces the pixels (any size); the renderer uploads them before the next draw.
    void SetImage(Image image);
    // Edits the pixels in place; call Apply() afterwards so the change is uploaded.
    Image& MutableImage() { return image_; }
    void Apply() { ++version_; }

    // Identity and content version, for the renderer's upload cache.
    std::uint64_t Id() const { return id_; }
    std::uint64_t Version() const { return version_; }

  private:
    Image image_;
    std::uint64_t id_;
    std::uint64_t version_ = 1;
};

// A region of a texture drawn as one picture. `rect` is in texture pixels with its origin at the
// texture's lower-left corner (y up); `pivot` is the sprite's origin as a fraction of the rect
// ((0.5, 0.5) the centre, (0, 0) the lower-left corner).
struct Sprite {
    std::shared_ptr<Texture> texture;
    Rect rect;
    Vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100;
    std::string name;

    // A sprite of the whole texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture,
                                          float pixelsPerUnit = 100, Vec2 pivot = {0.5f, 0.5f});
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect,
                                          Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100);
    // Size in world units at scale 1.
    Vec2 WorldSize() const;
};

}  // namespace engine
