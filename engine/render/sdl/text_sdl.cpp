#include "engine/render/sdl/text_sdl.h"

#include <algorithm>

#include "engine/platform/log.h"
#include "engine/render/fonts.h"

namespace engine {

namespace {
constexpr std::size_t kMaxFonts = 32;
}

TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer) {
    // SDL_ttf counts its starts: each cache starts it once and quits once, so a cache that goes
    // never closes the library under another one's fonts.
    if (TTF_Init() == 0)
        ttfReady_ = true;
    else
        Log::Error(std::string("Text is not drawn: TTF_Init failed: ") + TTF_GetError());
}

TextCache::~TextCache() {
    for (auto& n : lru_) SDL_DestroyTexture(n.entry.texture);
    ReleaseRetired();
    for (auto& [key, font] : fonts_) TTF_CloseFont(font);
    if (ttfReady_) TTF_Quit();
}

TTF_Font* TextCache::Font(int pixelSize, bool bold) {
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    if (fonts_.size() >= kMaxFonts) {
        // Sizes come and go with zooming and window resizes; starting over is cheaper than
        // tracking which fonts the cached texts still need (the textures do not need them).
        for (auto& [k, f] : fonts_) TTF_CloseFont(f);
        // Pointers handed out earlier are now dead, so Get uses its font at once and keeps none.
        fonts_.clear();
    }
    const unsigned char* bytes = bold ? fonts::kDejaVuSansBold : fonts::kDejaVuSans;
    std::size_t size = bold ? fonts::kDejaVuSansBold_size : fonts::kDejaVuSans_size;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    // The 1 hands rw to SDL_ttf, which closes it with the font or on failure, so it is not freed
    // here.
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
    if (!font) {
        Log::Error(std::string("Cannot open the embedded font: ") + TTF_GetError());
        return nullptr;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    fonts_[key] = font;
    return font;
}

TextCache::Entry TextCache::Get(const Key& k) {
    if (!ttfReady_ || k.text.empty() || k.pixelSize <= 0) return {};
    std::string id = std::to_string(k.pixelSize) + (k.bold ? "b" : "r") +
                     std::to_string(k.wrapWidth) + "a" + std::to_string(int(k.align)) + "o" +
                     std::to_string(k.outline) + "|" + k.text;
    if (auto it = index_.find(id); it != index_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->entry;
    }
    TTF_Font* font = Font(std::min(k.pixelSize, kMaxPixelSize), k.bold);
    if (!font) return {};
    TTF_SetFontOutline(font, k.outline);
    TTF_SetFontWrappedAlign(font, k.align == Align::CENTER  ? TTF_WRAPPED_ALIGN_CENTER
                                  : k.align == Align::RIGHT ? TTF_WRAPPED_ALIGN_RIGHT
                                                            : TTF_WRAPPED_ALIGN_LEFT);
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(
        font, k.text.c_str(), SDL_Color{255, 255, 255, 255}, static_cast<Uint32>(k.wrapWidth));
    TTF_SetFontOutline(font, 0);
    if (!surface) return {};  // e.g. a text of only line breaks
    Entry e;
    e.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    e.serial = NewTextureSerial();
    e.width = surface->w;
    e.height = surface->h;
    SDL_FreeSurface(surface);
    if (!e.texture) return {};
    SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
    std::size_t bytes = std::size_t(e.width) * e.height * 4;
    lru_.push_front({id, e, bytes});
    index_[id] = lru_.begin();
    bytes_ += bytes;
    Evict();
    return e;
}

void TextCache::Evict() {
    // The newest entry always stays, even when it alone exceeds the byte budget.
    while (lru_.size() > 1 && (lru_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
        Node& n = lru_.back();
        retired_.push_back(n.entry.texture);
        bytes_ -= n.bytes;
        index_.erase(n.key);
        lru_.pop_back();
    }
}

void TextCache::ReleaseRetired() {
    for (SDL_Texture* t : retired_) SDL_DestroyTexture(t);
    retired_.clear();
}

std::uint64_t NewTextureSerial() {
    static std::uint64_t last = 0;  // textures are made on the renderer's thread only
    return ++last;
}

}  // namespace engine
