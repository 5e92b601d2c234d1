/*
 * Gives each texture built from an image its own id and raises its version when the pixels are
 * replaced. Of the two sprite factories, the whole-texture one passes a full rect to the other.
 */
#include "engine/render/texture.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<std::uint64_t> nextTextureId{1};
}

Texture::Texture(Image image, std::string textureName)
    : name(std::move(textureName)), image_(std::move(image)), id_(nextTextureId++) {}

std::shared_ptr<Texture> Texture::Create(Image image, std::string textureName) {
    return std::make_shared<Texture>(std::move(image), std::move(textureName));
}

void Texture::SetImage(Image image) {
    image_ = std::move(image);
    ++version_;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, float pixelsPerUnit,
                                       Vec2 pivot) {
    // Measured before the pointer is moved away below; a null texture gives an empty rect.
    Rect r{0, 0, texture ? float(texture->Width()) : 0, texture ? float(texture->Height()) : 0};
    return Create(std::move(texture), r, pivot, pixelsPerUnit);
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vec2 pivot,
                                       float pixelsPerUnit) {
    auto s = std::make_shared<Sprite>();
    if (texture) s->name = texture->name;
    s->texture = std::move(texture);
    s->rect = rect;
    s->pivot = pivot;
    s->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    return s;
}

Vec2 Sprite::WorldSize() const {
    // pixelsPerUnit is public and may change after Create, so the fallback is repeated here; 200
    // pixels at 100 make 2 units.
    float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    return {rect.width / ppu, rect.height / ppu};
}

}  // namespace engine
