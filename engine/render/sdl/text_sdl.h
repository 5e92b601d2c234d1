// Text to textures with SDL2_ttf and the embedded font. Fonts are opened per pixel size and
// weight; rendered texts are kept in a least-recently-used cache. Text is rendered white and
// tinted when drawn, so colour and alpha changes (fades) never re-render it.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

// A number no other texture of this process had: the renderer tells textures apart by it, since
// SDL may hand a freed texture's address to a new one.
std::uint64_t NewTextureSerial();

class TextCache {
  public:
    enum class Align { LEFT, CENTER, RIGHT };
    struct Key {
        std::string text;
        int pixelSize = 0;
        bool bold = false;
        int wrapWidth = 0;  // pixels; 0 breaks at "\n" only
        Align align = Align::LEFT;
        int outline = 0;  // pixels of outline drawn around the glyphs instead of the glyphs
    };
    struct Entry {
        SDL_Texture* texture = nullptr;
        std::uint64_t serial = 0;  // NewTextureSerial() of the texture
        int width = 0, height = 0;
    };

    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxBytes = 48u << 20;
    static constexpr int kMaxPixelSize = 400;

    explicit TextCache(SDL_Renderer* renderer);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The texture for this text, rendered on first use; a null texture when the text is empty
    // or cannot be rendered.
    // A texture evicted by Get stays alive until ReleaseRetired, so a frame may draw texts it
    // asked for earlier even after later texts pushed them out.
    Entry Get(const Key& key);
    std::size_t Size() const { return lru_.size(); }
    // Frees the textures evicted since the last call; the renderer calls it once a frame's
    // drawing has run.
    void ReleaseRetired();

  private:
    TTF_Font* Font(int pixelSize, bool bold);
    void Evict();

    SDL_Renderer* renderer_;
    bool ttfReady_ = false;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    struct Node {
        std::string key;
        Entry entry;
        std::size_t bytes;
    };
    std::list<Node> lru_;  // most recent first
    std::unordered_map<std::string, std::list<Node>::iterator> index_;
    std::size_t bytes_ = 0;
    std::vector<SDL_Texture*> retired_;
};

}  // namespace engine
