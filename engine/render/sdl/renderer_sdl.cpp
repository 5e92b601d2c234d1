// The SDL2 backend of Renderer: window or off-screen surface, texture uploads, sprites, UI.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/sdl/text_sdl.h"
#include "engine/render/slider.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_tree.h"

namespace engine {

namespace {

// Set by the constructor and cleared by the destructor, so Current() returns null outside a
// renderer's lifetime.
Renderer* current = nullptr;

// Clamps before scaling, so values outside 0..1 saturate instead of wrapping in the narrow cast;
// 0.5 gives 127.5, which rounds to 128.
Uint8 Channel(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}
SDL_Color ToSdl(Color c) {
    return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
}

// Texture coordinates of a quad: (u0, v0) at the lower-left corner, (u1, v1) at the upper-right,
// with v measured from the texture's top row as SDL expects.
struct Uv {
    // The defaults cover the whole texture upright, so a caller that passes {} draws it complete;
    // v0 is 1 because the lower edge of the quad shows the texture's last row.
    float u0 = 0, v0 = 1, u1 = 1, v1 = 0;
};

}  // namespace

namespace {

// A polygon vertex in screen pixels (y down) with its texture coordinate.
struct ClipVertex {
    Vec2 p;
    Vec2 uv;
};
// A quad clipped by four edges has at most eight corners.
constexpr int kMaxClipVertices = 8;
// Pixels kept beyond each screen edge, so the sides made by clipping fall outside the visible
// picture.
constexpr float kClipMargin = 64;

// Keeps the part of the polygon on the inside of one edge (Sutherland-Hodgman), interpolating
// texture coordinates along cut sides. `inside(v)` is the signed distance, >= 0 inside.
template <class Inside>
int ClipEdge(const ClipVertex* in, int n, ClipVertex* out, Inside inside) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % n];
        float da = inside(a.p), db = inside(b.p);
        // The size checks here and below keep writes inside `out`, which has room for
        // kMaxClipVertices entries.
        if (da >= 0 && m < kMaxClipVertices) out[m++] = a;
        if ((da >= 0) != (db >= 0) && m < kMaxClipVertices) {
            // The two distances have opposite signs here, so the divisor cannot be zero. With da =
            // 3 and db = -1, t is 0.75: the cut lies three quarters of the way from a to b.
            float t = da / (da - db);
            out[m++] = {a.p + (b.p - a.p) * t, a.uv + (b.uv - a.uv) * t};
        }
    }
    return m;
}

// A texture as the drawing knows it: SDL's handle and the serial of its current pixels.
struct Tex {
    SDL_Texture* texture = nullptr;
    std::uint64_t serial = 0;
    SDL_ScaleMode scale = SDL_ScaleModeLinear;
    explicit operator bool() const { return texture != nullptr; }
};

// One call into SDL's renderer with everything that decides its pixels. A frame is recorded as
// a list of these and then run; two commands with the same bytes paint the same pixels on the
// same picture, which is what lets the headless frame start from a picture kept from an earlier
// frame instead of drawing its unchanged beginning again. Built zeroed (Make) and laid out
// without padding, so comparing bytes compares every field.
struct DrawCommand {
    enum Kind : std::uint8_t { CLEAR, FILL, COPY, GEOMETRY };

    SDL_Texture* texture;
    std::uint64_t serial;
    double angle;
    SDL_FRect dst;
    SDL_Rect src;
    SDL_Vertex vertices[kMaxClipVertices];
    SDL_Color color;
    Kind kind;
    std::uint8_t flip;  // SDL_RendererFlip for COPY; for GEOMETRY, 1 when it adds its light
    std::uint8_t scale;
    std::uint8_t vertexCount;
    std::uint32_t width, height;  // of the frame, for CLEAR

    static DrawCommand Make(Kind kind) {
        DrawCommand c;
        std::memset(&c, 0, sizeof c);
        c.kind = kind;
        return c;
    }
    static DrawCommand Textured(Kind kind, const Tex& t) {
        DrawCommand c = Make(kind);
        c.texture = t.texture;
        c.serial = t.serial;
        c.scale = static_cast<std::uint8_t>(t.scale);
        return c;
    }
    bool operator==(const DrawCommand& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(DrawCommand) == 8 + 8 + 8 + sizeof(SDL_FRect) + sizeof(SDL_Rect) +
                                         sizeof(SDL_Vertex) * kMaxClipVertices + sizeof(SDL_Color) +
                                         4 + 8,
              "DrawCommand must have no padding: its bytes are compared");

// Pictures of the frame kept part-way through its commands take this much memory at most (three
// at 1920 x 1080); a larger frame keeps fewer, and one over the budget only skips frames that
// did not change at all.
constexpr std::size_t kCheckpointBytes = 28u << 20;
constexpr std::size_t kMaxCheckpoints = 3;

// Clips in place against left, right, top and bottom. Each pass reads one buffer and writes the
// other, and the even number of passes leaves the result in `poly`, which must therefore hold
// kMaxClipVertices entries whatever n is. Returns the new corner count, 0 when nothing is left.
int ClipPolygon(ClipVertex* poly, int n, float x0, float y0, float x1, float y1) {
    ClipVertex tmp[kMaxClipVertices];
    n = ClipEdge(poly, n, tmp, [&](Vec2 p) { return p.x - x0; });
    n = ClipEdge(tmp, n, poly, [&](Vec2 p) { return x1 - p.x; });
    n = ClipEdge(poly, n, tmp, [&](Vec2 p) { return p.y - y0; });
    n = ClipEdge(tmp, n, poly, [&](Vec2 p) { return y1 - p.y; });
    return n;
}

}  // namespace

struct Renderer::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* sdl = nullptr;
    // Null for a window; Capture tests it to decide whether the frame can be read back directly.
    SDL_Surface* surface = nullptr;  // headless frame
    // Set once SDL_InitSubSystem has succeeded, so the destructor quits the video subsystem
    // exactly when this object started it.
    bool ownsVideo = false;
    // SDL's software renderer turns a texture copy by rotating it into a fresh surface each
    // time; its triangle filler is several times faster for turned sprites.
    bool softwareTriangles = false;
    // Filled in by the Renderer constructor, because it needs the finished SDL renderer.
    std::unique_ptr<TextCache> text;
    Stats stats;
    long long frames = 0;

    struct Uploaded {
        SDL_Texture* texture = nullptr;
        std::uint64_t version = 0;
        FilterMode filter = FilterMode::BILINEAR;
        std::uint64_t serial = 0;  // NewTextureSerial() of the pixels last uploaded
        std::weak_ptr<Texture> owner;
    };
    static SDL_ScaleMode ScaleOf(FilterMode f) {
        return f == FilterMode::POINT ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
    }
    static Tex TexOf(const Uploaded& u) { return {u.texture, u.serial, ScaleOf(u.filter)}; }
    std::unordered_map<std::uint64_t, Uploaded> textures;
    std::shared_ptr<Texture> disc;  // the slider handle
    std::vector<SpriteRenderer*> visible;
    std::vector<ParticleSystem::Quad> particleQuads;
    std::vector<std::uint64_t> failedUploads;

    // The frame being recorded, and the one that was run last.
    std::vector<DrawCommand> commands, previous;
    // The headless picture as it stood before command `at` of `previous` ran.
    struct Checkpoint {
        std::size_t at = 0;
        std::vector<Uint8> pixels;
    };
    std::vector<Checkpoint> checkpoints;
    bool caching = true;
    // The surface shows exactly what `previous` draws.
    bool surfaceHoldsPrevious = false;

    // Order matters: textures belong to the SDL renderer and must go before it, the software
    // renderer draws into the surface, and the window outlives its renderer. The null checks also
    // let the Create functions return early with a half-built Impl and still release what it
    // holds.
    ~Impl() {
        text.reset();
        for (auto& [id, u] : textures) SDL_DestroyTexture(u.texture);
        if (sdl) SDL_DestroyRenderer(sdl);
        if (surface) SDL_FreeSurface(surface);
        if (window) SDL_DestroyWindow(window);
        if (ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Stays 0 x 0 when there is no renderer or the query fails; DrawScene then draws nothing.
    Vec2 OutputSize() const {
        int w = 0, h = 0;
        if (sdl) SDL_GetRendererOutputSize(sdl, &w, &h);
        return {float(w), float(h)};
    }

    Tex Upload(const std::shared_ptr<Texture>& t) {
        if (!t || t->GetImage().Empty()) return {};
        auto it = textures.find(t->Id());
        if (it != textures.end() && it->second.version == t->Version()) {
            if (it->second.filter != t->filterMode) {
                SDL_SetTextureScaleMode(it->second.texture, t->filterMode == FilterMode::POINT
                                                                ? SDL_ScaleModeNearest
                                                                : SDL_ScaleModeLinear);
                it->second.filter = t->filterMode;
            }
            return TexOf(it->second);
        }
        const Image& img = t->GetImage();
        if (img.rgba.size() != std::size_t(img.width) * img.height * 4) {
            Log::Error("Texture '" + t->name + "' has a pixel buffer of the wrong size; not drawn");
            return {};
        }
        Uploaded u = it != textures.end() ? it->second : Uploaded{};
        int tw = 0, th = 0;
        if (u.texture) SDL_QueryTexture(u.texture, nullptr, nullptr, &tw, &th);
        if (!u.texture || tw != img.width || th != img.height) {
            if (u.texture) SDL_DestroyTexture(u.texture);
            u.texture = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                          img.width, img.height);
            if (!u.texture) {
                if (std::find(failedUploads.begin(), failedUploads.end(), t->Id()) ==
                    failedUploads.end()) {
                    failedUploads.push_back(t->Id());
                    Log::Error("Cannot create a " + std::to_string(img.width) + "x" +
                               std::to_string(img.height) + " texture for '" + t->name +
                               "': " + SDL_GetError());
                }
                textures.erase(t->Id());
                return {};
            }
            SDL_SetTextureBlendMode(u.texture, SDL_BLENDMODE_BLEND);
        }
        SDL_UpdateTexture(u.texture, nullptr, img.rgba.data(), img.width * 4);
        SDL_SetTextureScaleMode(u.texture, t->filterMode == FilterMode::POINT
                                               ? SDL_ScaleModeNearest
                                               : SDL_ScaleModeLinear);
        u.version = t->Version();
        u.filter = t->filterMode;
        u.serial = NewTextureSerial();
        u.owner = t;
        textures[t->Id()] = u;
        return TexOf(u);
    }

    // Frees the GPU copies of textures nobody holds any more.
    void Sweep() {
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.owner.expired()) {
                SDL_DestroyTexture(it->second.texture);
                // erase returns the following element, so the loop advances in just one of the two
                // branches.
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The software renderer scales the whole picture into a buffer before clipping, so a sprite
    // far larger than the screen (the planet) would take gigabytes. Such a copy is cut down to the
    // whole texels that cover the screen, which keeps the picture exactly where it was.
    void ClipToScreen(SDL_Rect& src, SDL_FRect& dst, int flip) {
        // Narrows `src` and `dst` together, one axis at a time. Works only for copies that are not
        // turned, since it cuts along the screen's axes. Sets a source length to 0 when the copy
        // misses the screen, so callers must check for that before drawing.
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(sdl, &ow, &oh) != 0) return;
        // Copies up to twice the output size on both axes are passed through whole.
        if (dst.w <= 2.0f * ow && dst.h <= 2.0f * oh) return;
        auto axis = [](int& s0, int& sLen, float& d0, float& dLen, float screen, bool flipped) {
            if (sLen <= 0) return;
            float scale = dLen / sLen;  // screen pixels per texel
            // a0 to a1 is the visible stretch, in screen pixels from the start of the destination.
            // With d0 = -500, dLen = 4000 and a 1000-pixel screen it runs from 500 to 1500.
            float a0 = std::max(0.0f, -d0), a1 = std::min(dLen, screen - d0);
            if (a1 <= a0) {
                sLen = 0;
                return;
            }
            // A flipped copy puts texel 0 at the far end, so the visible stretch is measured from
            // that end to find its texels.
            float t0 = flipped ? dLen - a1 : a0, t1 = flipped ? dLen - a0 : a1;
            // Rounds outwards to whole texels because the source rectangle is in integers.
            // Continuing the example with 100 texels, the scale is 40, i0 is 12 and i1 is 38 (from
            // 37.5); the destination becomes -20 with length 1040, still covering the screen.
            int i0 = static_cast<int>(std::floor(t0 / scale));
            int i1 = std::min(sLen, static_cast<int>(std::ceil(t1 / scale)));
            // Where the kept texels begin in the uncut destination: 12 * 40 = 480 unflipped. When
            // flipped, the last kept texel comes first on screen, so the offset is counted back
            // from the end.
            float n0 = flipped ? dLen - i1 * scale : i0 * scale;
            d0 += n0;
            dLen = (i1 - i0) * scale;
            s0 += i0;
            sLen = i1 - i0;
        };
        axis(src.x, src.w, dst.x, dst.w, static_cast<float>(ow), flip & SDL_FLIP_HORIZONTAL);
        axis(src.y, src.h, dst.y, dst.h, static_cast<float>(oh), flip & SDL_FLIP_VERTICAL);
    }

    // The texels of `tex` that `uv` covers, whichever way round it runs.
    static SDL_Rect SourceRect(SDL_Texture* tex, Uv uv) {
        int tw = 0, th = 0;
        SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
        // Taking the smaller end discards the direction of the coordinates, so callers work out
        // the flip flags from `uv` themselves. On a 256-pixel-wide texture, u from 0.5 to 0.25
        // gives x = 64 and width 64, the same as 0.25 to 0.5.
        float u = std::min(uv.u0, uv.u1), v = std::min(uv.v0, uv.v1);
        return {int(std::lround(u * tw)), int(std::lround(v * th)),
                int(std::lround(std::abs(uv.u1 - uv.u0) * tw)),
                int(std::lround(std::abs(uv.v1 - uv.v0) * th))};
    }

    // One quad: `corners` in screen pixels (y up) in the order lower-left, lower-right,
    // upper-right, upper-left. Rectangles, turned or not, go through the copy and fill calls,
    // which every backend does fast (the software one blits); only skewed quads need triangles.
    void Quad(const Vec2 corners[4], float screenHeight, const Tex& tex, Uv uv, Color c) {
        SDL_Color col = ToSdl(c);
        if (col.a == 0) return;
        Vec2 e1 = corners[1] - corners[0], e2 = corners[3] - corners[0];
        float w = e1.Length(), h = e2.Length();
        if (w < 1e-3f || h < 1e-3f) return;
        bool rectangular = std::abs(Vec2::Dot(e1, e2)) <= 1e-3f * w * h;
        // Upright but mirrored on either axis (a sprite flipped or scaled by -1): a copy with
        // flip flags, never triangles. SDL's software rasteriser crashes on some large
        // textured triangles even inside the screen.
        bool axisAligned = std::abs(e1.y) <= 1e-3f * w && std::abs(e2.x) <= 1e-3f * h;
        if (axisAligned && tex && (e1.x < 0 || e2.y < 0)) {
            int flip = SDL_FLIP_NONE;
            if ((uv.u0 > uv.u1) != (e1.x < 0)) flip ^= SDL_FLIP_HORIZONTAL;
            if ((uv.v0 < uv.v1) != (e2.y < 0)) flip ^= SDL_FLIP_VERTICAL;
            Vec2 mid = (corners[0] + corners[2]) * 0.5f;
            SDL_FRect dst{mid.x - w * 0.5f, (screenHeight - mid.y) - h * 0.5f, w, h};
            SDL_Rect src = SourceRect(tex.texture, uv);
            ClipToScreen(src, dst, flip);
            if (src.w <= 0 || src.h <= 0) return;
            Copy(tex, src, dst, 0, flip, col);
            return;
        }
        if (rectangular) {
            float angle = std::atan2(e1.y, e1.x) * kRad2Deg;
            bool mirrored = e1.x * e2.y - e1.y * e2.x < 0;
            Vec2 mid = (corners[0] + corners[2]) * 0.5f;
            SDL_FRect dst{mid.x - w * 0.5f, (screenHeight - mid.y) - h * 0.5f, w, h};
            bool straight = std::abs(angle) < 1e-3f && !mirrored;
            if (!tex && straight) {
                DrawCommand cmd = DrawCommand::Make(DrawCommand::FILL);
                cmd.color = col;
                cmd.dst = dst;
                commands.push_back(cmd);
                return;
            }
            if (tex && (straight || !softwareTriangles)) {
                int flip = SDL_FLIP_NONE;
                if (uv.u0 > uv.u1) flip ^= SDL_FLIP_HORIZONTAL;
                if (uv.v0 < uv.v1) flip ^= SDL_FLIP_VERTICAL;
                if (mirrored) flip ^= SDL_FLIP_VERTICAL;
                SDL_Rect src = SourceRect(tex.texture, uv);
                if (straight) ClipToScreen(src, dst, flip);
                if (src.w <= 0 || src.h <= 0) return;
                Copy(tex, src, dst, straight ? 0 : -angle, flip, col);
                return;
            }
        }
        const float us[4] = {uv.u0, uv.u1, uv.u1, uv.u0};
        const float vs[4] = {uv.v0, uv.v0, uv.v1, uv.v1};
        // Clip the quad to the screen (with a margin) before rasterising: a sprite far larger
        // than the screen, such as a big blast's flash seen up close, otherwise hands SDL's
        // software rasteriser coordinates it cannot handle.
        ClipVertex poly[kMaxClipVertices];
        int n = 4;
        for (int i = 0; i < 4; ++i)
            poly[i] = {{corners[i].x, screenHeight - corners[i].y}, {us[i], vs[i]}};
        Vec2 screen = OutputSize();
        n = ClipPolygon(poly, n, -kClipMargin, -kClipMargin, screen.x + kClipMargin,
                        screen.y + kClipMargin);
        if (n < 3) return;
        DrawCommand cmd = tex ? DrawCommand::Textured(DrawCommand::GEOMETRY, tex)
                              : DrawCommand::Make(DrawCommand::GEOMETRY);
        cmd.vertexCount = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            cmd.vertices[i].position = {poly[i].p.x, poly[i].p.y};
            cmd.vertices[i].color = col;
            cmd.vertices[i].tex_coord = {poly[i].uv.x, poly[i].uv.y};
        }
        commands.push_back(cmd);
    }

    void Copy(const Tex& tex, SDL_Rect src, SDL_FRect dst, double angle, int flip, SDL_Color col) {
        DrawCommand cmd = DrawCommand::Textured(DrawCommand::COPY, tex);
        cmd.src = src;
        cmd.dst = dst;
        cmd.angle = angle;
        cmd.flip = static_cast<std::uint8_t>(flip);
        cmd.color = col;
        commands.push_back(cmd);
    }

    void Run(const DrawCommand& c) {
        switch (c.kind) {
            case DrawCommand::CLEAR:
                SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(sdl, c.color.r, c.color.g, c.color.b, 255);
                SDL_RenderClear(sdl);
                // Untextured geometry (plain UI images, slider tracks) blends by this mode.
                SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
                break;
            case DrawCommand::FILL:
                SDL_SetRenderDrawColor(sdl, c.color.r, c.color.g, c.color.b, c.color.a);
                SDL_RenderFillRectF(sdl, &c.dst);
                break;
            case DrawCommand::COPY:
                SDL_SetTextureColorMod(c.texture, c.color.r, c.color.g, c.color.b);
                SDL_SetTextureAlphaMod(c.texture, c.color.a);
                SDL_RenderCopyExF(sdl, c.texture, &c.src, &c.dst, c.angle, nullptr,
                                  SDL_RendererFlip(c.flip));
                break;
            case DrawCommand::GEOMETRY: {
                if (c.texture) {
                    SDL_SetTextureColorMod(c.texture, 255, 255, 255);
                    SDL_SetTextureAlphaMod(c.texture, 255);
                    // Geometry is never flipped: the field says whether it adds its light.
                    if (c.flip) SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_ADD);
                }
                int indices[(kMaxClipVertices - 2) * 3];
                int count = 0;
                for (int i = 1; i + 1 < c.vertexCount; ++i) {
                    indices[count++] = 0;
                    indices[count++] = i;
                    indices[count++] = i + 1;
                }
                SDL_RenderGeometry(sdl, c.texture, c.vertices, c.vertexCount, indices, count);
                if (c.texture && c.flip) SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
                break;
            }
        }
    }

    std::size_t CheckpointLimit() const {
        const std::size_t bytes = std::size_t(surface->h) * std::size_t(surface->pitch);
        return bytes == 0 ? 0 : std::min(kMaxCheckpoints, kCheckpointBytes / bytes);
    }

    // Keeps the picture as it stands before command `at` runs, in place of the shallowest
    // picture kept when there is no room for another.
    void Keep(std::size_t at) {
        const std::size_t limit = CheckpointLimit();
        if (limit == 0) return;
        Checkpoint slot;
        if (checkpoints.size() >= limit) {
            auto shallowest = std::min_element(
                checkpoints.begin(), checkpoints.end(),
                [](const Checkpoint& a, const Checkpoint& b) { return a.at < b.at; });
            slot = std::move(*shallowest);
            checkpoints.erase(shallowest);
        }
        SDL_RenderFlush(sdl);
        const std::size_t bytes = std::size_t(surface->h) * std::size_t(surface->pitch);
        slot.at = at;
        slot.pixels.resize(bytes);
        SDL_LockSurface(surface);
        std::memcpy(slot.pixels.data(), surface->pixels, bytes);
        SDL_UnlockSurface(surface);
        checkpoints.push_back(std::move(slot));
    }

    void Restore(const Checkpoint& c) {
        SDL_RenderFlush(sdl);
        SDL_LockSurface(surface);
        std::memcpy(surface->pixels, c.pixels.data(), c.pixels.size());
        SDL_UnlockSurface(surface);
    }

    // Runs the recorded frame. Headless, the picture is kept between frames: a frame whose
    // commands are those of the last one draws nothing, and one that differs from some command
    // on starts from the deepest kept picture before that command (sky, ground and a still UI
    // are drawn once, not every frame). A picture is kept where this frame first differs, since
    // the same things tend to change again in the next. The pixels are those of drawing every
    // command: each kept picture is what the same commands drew before.
    void RunFrame() {
        const std::size_t n = commands.size();
        std::size_t from = 0;
        if (surface && caching) {
            std::size_t same = 0;
            const std::size_t common = std::min(n, previous.size());
            while (same < common && commands[same] == previous[same]) ++same;
            // Kept pictures past the first difference show what is no longer drawn.
            std::erase_if(checkpoints, [&](const Checkpoint& c) { return c.at > same; });
            if (surfaceHoldsPrevious && same == n && n == previous.size()) {
                from = n;
            } else {
                const Checkpoint* deepest = nullptr;
                for (const Checkpoint& c : checkpoints)
                    if (!deepest || c.at > deepest->at) deepest = &c;
                if (deepest) {
                    Restore(*deepest);
                    from = deepest->at;
                }
            }
            for (std::size_t i = from; i < n; ++i) {
                if (i == same && i > from) Keep(i);
                Run(commands[i]);
            }
            surfaceHoldsPrevious = true;
            previous.swap(commands);
        } else {
            for (const DrawCommand& c : commands) Run(c);
            checkpoints.clear();
            previous.clear();
            surfaceHoldsPrevious = false;
        }
        stats.drawCalls = int(n);
        stats.drawCallsRun = int(n - from);
        commands.clear();
        text->ReleaseRetired();
    }

    void Quad(const Affine2& toScreen, const Rect& r, float screenHeight, const Tex& tex, Uv uv,
              Color c) {
        Vec2 corners[4] = {toScreen.Apply(r.Min()), toScreen.Apply({r.x + r.width, r.y}),
                           toScreen.Apply(r.Max()), toScreen.Apply({r.x, r.y + r.height})};
        Quad(corners, screenHeight, tex, uv, c);
    }

    // The sprite must have a texture. Its rect is in texels measured from the bottom of the
    // texture, while v counts from the top, hence the 1 - y. In a 256 x 256 texture the rect (64,
    // 0, 64, 32) gives u 0.25 to 0.5 and v 1 to 0.875, which SourceRect turns into rows 224 to
    // 255.
    static Uv SpriteUv(const Sprite& s, bool flipX, bool flipY) {
        float tw = float(std::max(1, s.texture->Width())),
              th = float(std::max(1, s.texture->Height()));
        Uv uv{s.rect.x / tw, 1 - s.rect.y / th, (s.rect.x + s.rect.width) / tw,
              1 - (s.rect.y + s.rect.height) / th};
        // A flip is carried purely by the order of the two ends; Quad reads it back when it
        // chooses flip flags or vertex coordinates.
        if (flipX) std::swap(uv.u0, uv.u1);
        if (flipY) std::swap(uv.v0, uv.v1);
        return uv;
    }

    void DrawSprites(const Camera& cam, Vec2 screen) {
        Rect view = cam.WorldBounds(screen);
        visible.clear();
        int culled = 0;
        for (SpriteRenderer* r : SpriteRenderer::All()) {
            if (!r->enabled || !r->sprite || !r->sprite->texture) continue;
            if (!r->object().ActiveInHierarchy()) continue;
            if (!r->Bounds().Overlaps(view)) {
                ++culled;
                continue;
            }
            visible.push_back(r);
        }
        // Cache each key once: world z walks the parents, which the comparator would repeat.
        // Particle systems sort among the sprites by the same keys (after the sprites of an
        // equal key) and draw as one batch each.
        struct Item {
            float z;
            int order;
            std::uint64_t serial;
            SpriteRenderer* r;
            ParticleSystem* particles;
        };
        std::vector<Item> items;
        items.reserve(visible.size());
        for (SpriteRenderer* r : visible)
            items.push_back(
                {r->transform().Position().z, r->sortingOrder, r->Serial(), r, nullptr});
        int batches = 0;
        for (ParticleSystem* ps : ParticleSystem::All()) {
            if (!ps->enabled || ps->Count() == 0 || !ps->atlas) continue;
            if (!ps->object().ActiveInHierarchy()) continue;
            if (!ps->Bounds().Overlaps(view)) continue;
            items.push_back({ps->transform().Position().z, ps->sortingOrder,
                             (std::uint64_t{1} << 63) + ps->Serial(), nullptr, ps});
            ++batches;
        }
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.z != b.z) return a.z > b.z;
            if (a.order != b.order) return a.order < b.order;
            return a.serial < b.serial;
        });
        Affine2 toScreen = cam.WorldToScreen(screen);
        stats.particlesDrawn = 0;
        for (const Item& it : items) {
            if (it.particles) {
                DrawParticles(*it.particles, toScreen, screen);
                continue;
            }
            SpriteRenderer* r = it.r;
            Tex tex = Upload(r->sprite->texture);
            if (!tex) continue;
            Vec2 c[4];
            r->WorldCorners(c);
            for (Vec2& p : c) p = toScreen.Apply(p);
            Quad(c, screen.y, tex, SpriteUv(*r->sprite, r->flipX, r->flipY), r->color);
        }
        stats.spritesDrawn = int(items.size()) - batches;
        stats.spritesCulled = culled;
        stats.particleBatches = batches;
    }

    // One particle system in one geometry call. Quads wholly off the screen are dropped; big
    // ones (a large blast's puffs seen up close) are cut into pieces of at most kParticlePiece
    // pixels, and the pieces that reach past the screen's edges are clipped: SDL's software
    // rasteriser reads outside the texture on large triangles.
    static constexpr float kParticlePiece = 192;

    // One piece of a particle as a command of its own, like every other draw, so that the
    // frame's list of commands says everything it paints (the headless frame's kept pictures
    // rely on that).
    void AddParticlePiece(const ClipVertex in[4], const Tex& tex, bool additive, SDL_Color col,
                          float x0, float y0, float x1, float y1) {
        ClipVertex poly[kMaxClipVertices];
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (int i = 0; i < 4; ++i) {
            poly[i] = in[i];
            minX = std::min(minX, in[i].p.x);
            maxX = std::max(maxX, in[i].p.x);
            minY = std::min(minY, in[i].p.y);
            maxY = std::max(maxY, in[i].p.y);
        }
        if (maxX < x0 || minX > x1 || maxY < y0 || minY > y1) return;
        int n = 4;
        if (minX < x0 || maxX > x1 || minY < y0 || maxY > y1)
            n = ClipPolygon(poly, n, x0, y0, x1, y1);
        if (n < 3) return;
        DrawCommand cmd = DrawCommand::Textured(DrawCommand::GEOMETRY, tex);
        cmd.flip = additive ? 1 : 0;
        cmd.vertexCount = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i)
            cmd.vertices[i] = {{poly[i].p.x, poly[i].p.y}, col, {poly[i].uv.x, poly[i].uv.y}};
        commands.push_back(cmd);
    }

    void DrawParticles(const ParticleSystem& ps, const Affine2& toScreen, Vec2 screen) {
        const Tex tex = Upload(ps.atlas);
        if (!tex) return;
        particleQuads.clear();
        ps.WriteQuads(particleQuads);
        const float x0 = -kClipMargin, y0 = -kClipMargin;
        const float x1 = screen.x + kClipMargin, y1 = screen.y + kClipMargin;
        for (const ParticleSystem::Quad& q : particleQuads) {
            const float us[4] = {q.u0, q.u1, q.u1, q.u0};
            const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
            ClipVertex c[4];
            for (int i = 0; i < 4; ++i) {
                Vec2 p = toScreen.Apply(q.corners[i]);
                c[i] = {{p.x, screen.y - p.y}, {us[i], vs[i]}};
            }
            const SDL_Color col = ToSdl(q.color);
            const float extent = std::max((c[1].p - c[0].p).Length(), (c[3].p - c[0].p).Length());
            const int pieces = std::clamp(int(std::ceil(extent / kParticlePiece)), 1, 24);
            if (pieces == 1) {
                AddParticlePiece(c, tex, ps.additive, col, x0, y0, x1, y1);
            } else {
                // Bilinear over the quad: corner 0 at (0, 0), 1 at (1, 0), 3 at (0, 1).
                auto at = [&c](float s, float t) {
                    const float w0 = (1 - s) * (1 - t), w1 = s * (1 - t), w2 = s * t,
                                w3 = (1 - s) * t;
                    return ClipVertex{c[0].p * w0 + c[1].p * w1 + c[2].p * w2 + c[3].p * w3,
                                      c[0].uv * w0 + c[1].uv * w1 + c[2].uv * w2 + c[3].uv * w3};
                };
                const float step = 1.0f / pieces;
                for (int j = 0; j < pieces; ++j)
                    for (int i = 0; i < pieces; ++i) {
                        const float s0 = i * step, s1 = (i + 1) * step;
                        const float t0 = j * step, t1 = (j + 1) * step;
                        const ClipVertex piece[4] = {at(s0, t0), at(s1, t0), at(s1, t1),
                                                     at(s0, t1)};
                        AddParticlePiece(piece, tex, ps.additive, col, x0, y0, x1, y1);
                    }
            }
            ++stats.particlesDrawn;
        }
    }

    void DrawImage(const UiImage& img, const UiFrame& f, float sh) {
        Color c = img.DrawColor();
        if (!img.sprite || !img.sprite->texture) {
            Quad(f.toScreen, f.local, sh, {}, {}, c);
            return;
        }
        Tex tex = Upload(img.sprite->texture);
        if (!tex) return;
        Rect r = f.local;
        if (img.preserveAspect && img.sprite->rect.width > 0 && img.sprite->rect.height > 0) {
            float aspect = img.sprite->rect.width / img.sprite->rect.height;
            float w = r.width, h = r.height;
            if (w / std::max(h, 1e-6f) > aspect)
                w = h * aspect;
            else
                h = w / aspect;
            r = {r.x + (r.width - w) * 0.5f, r.y + (r.height - h) * 0.5f, w, h};
        }
        Quad(f.toScreen, r, sh, tex, SpriteUv(*img.sprite, false, false), c);
    }

    void DrawSlider(const Slider& s, const UiFrame& f, float sh) {
        Slider::Parts p = s.Layout(f.local);
        float dim = s.interactable ? 1.0f : 0.5f;
        Quad(f.toScreen, p.track, sh, {}, {}, s.trackColor.WithAlpha(s.trackColor.a * dim));
        if (p.fill.width > 0)
            Quad(f.toScreen, p.fill, sh, {}, {}, s.fillColor.WithAlpha(s.fillColor.a * dim));
        Color hc = s.handleColor;
        if (s.IsPressed()) hc = {hc.r * 0.8f, hc.g * 0.8f, hc.b * 0.8f, hc.a};
        hc.a *= dim;
        if (s.handleSprite && s.handleSprite->texture) {
            if (Tex tex = Upload(s.handleSprite->texture))
                Quad(f.toScreen, p.handle, sh, tex, SpriteUv(*s.handleSprite, false, false), hc);
            return;
        }
        if (!disc) {
            // Drawn once, large, so the downscaled edge stays smooth at any handle size.
            Image img(128, 128);
            paint::Disc(img, {64, 64}, 60, {1, 1, 1, 1});
            paint::Ring(img, {64, 64}, 57, 4, {0, 0, 0, 0.35f});
            disc = Texture::Create(std::move(img), "slider-handle");
        }
        if (Tex tex = Upload(disc)) Quad(f.toScreen, p.handle, sh, tex, {}, hc);
    }

    void DrawText(const UiText& t, const UiFrame& f, float sh) {
        if (t.text.empty()) return;
        Color c = t.DrawColor();
        if (c.a <= 0) return;
        float k = f.toScreen.ScaleY();
        int px = int(std::lround(t.fontSize * k));
        if (px < 1 || k <= 0) return;
        px = std::min(px, TextCache::kMaxPixelSize);
        float scale = px / t.fontSize;  // screen pixels per local unit, after rounding the size
        int h = int(t.alignment) % 3;
        int v = int(t.alignment) / 3;
        TextCache::Key key;
        key.text = t.text;
        key.pixelSize = px;
        key.bold = t.bold;
        key.wrapWidth = t.wrap ? std::max(1, int(f.local.width * f.toScreen.ScaleX())) : 0;
        key.align = h == 0   ? TextCache::Align::LEFT
                    : h == 1 ? TextCache::Align::CENTER
                             : TextCache::Align::RIGHT;
        TextCache::Entry e = text->Get(key);
        if (!e.texture) return;
        float w = e.width / scale, hgt = e.height / scale;
        const Rect& r = f.local;
        float x = h == 0 ? r.x : h == 1 ? r.x + (r.width - w) * 0.5f : r.x + r.width - w;
        float y = v == 0 ? r.y + r.height - hgt : v == 1 ? r.y + (r.height - hgt) * 0.5f : r.y;
        Rect box{x, y, w, hgt};

        if (t.effect != UiText::Effect::NONE && t.effectColor.a > 0) {
            Color ec = t.effectColor.WithAlpha(t.effectColor.a * std::clamp(c.a, 0.0f, 1.0f));
            if (t.effect == UiText::Effect::SHADOW) {
                Rect s = box;
                s.x += t.effectDistance;
                s.y -= t.effectDistance;
                Quad(f.toScreen, s, sh, TextTex(e), {}, ec);
            } else {
                TextCache::Key ok = key;
                ok.outline = std::max(1, int(std::lround(t.effectDistance * scale)));
                // The outlined line is wider by the outline on both ends: wrapping it at the
                // text's own width would break its lines elsewhere than the glyphs'.
                if (ok.wrapWidth > 0) ok.wrapWidth += 2 * ok.outline;
                TextCache::Entry o = text->Get(ok);
                if (o.texture) {
                    float grow = ok.outline / scale;
                    Rect s{box.x - grow, box.y - grow, o.width / scale, o.height / scale};
                    // The outline render is taller by the outline on both sides; centre it on
                    // the glyphs.
                    s.y = box.y + (box.height - s.height) * 0.5f;
                    s.x = box.x + (box.width - s.width) * 0.5f;
                    Quad(f.toScreen, s, sh, TextTex(o), {}, ec);
                }
                e = text->Get(key);
                if (!e.texture) return;
            }
        }
        Quad(f.toScreen, box, sh, TextTex(e), {}, c);
    }

    static Tex TextTex(const TextCache::Entry& e) {
        return {e.texture, e.serial, SDL_ScaleModeLinear};
    }

    void DrawUi(Vec2 screen) {
        int drawn = 0;
        float sh = screen.y;
        // Objects are painted in the order they are visited, so later ones cover earlier ones, and
        // components of one object follow their list order.
        ui::ForEachUiObject(screen, [&](Object& o, const UiFrame& f) {
            for (auto& comp : o.Components()) {
                if (!comp->enabled) continue;
                Component* c = comp.get();
                if (auto* img = dynamic_cast<UiImage*>(c)) {
                    DrawImage(*img, f, sh);
                    ++drawn;
                } else if (auto* s = dynamic_cast<Slider*>(c)) {
                    DrawSlider(*s, f, sh);
                    ++drawn;
                } else if (auto* t = dynamic_cast<UiText*>(c)) {
                    DrawText(*t, f, sh);
                    ++drawn;
                }
            }
        });
        stats.uiElementsDrawn = drawn;
    }

    void DrawScene() {
        Vec2 screen = OutputSize();
        if (screen.x <= 0 || screen.y <= 0) return;
        Input::MutableState().screenSize = screen;
        Camera* cam = Camera::main();
        Color bg = cam ? cam->backgroundColor : Color::Black();
        commands.clear();
        DrawCommand clear = DrawCommand::Make(DrawCommand::CLEAR);
        clear.color = {Channel(bg.r), Channel(bg.g), Channel(bg.b), 255};
        clear.width = std::uint32_t(screen.x);
        clear.height = std::uint32_t(screen.y);
        commands.push_back(clear);
        if (cam) DrawSprites(*cam, screen);
        DrawUi(screen);
        RunFrame();
        stats.textTexturesCached = int(text->Size());
        stats.texturesUploaded = int(textures.size());
    }

    Image Read(SDL_Rect r) {
        Image img(r.w, r.h);
        if (r.w <= 0 || r.h <= 0) return {};
        // Reads from the current render target, with `r` in pixels from the top-left corner; rows
        // are packed at four bytes a pixel to match Image.
        if (SDL_RenderReadPixels(sdl, &r, SDL_PIXELFORMAT_RGBA32, img.rgba.data(), r.w * 4) != 0) {
            Log::Error(std::string("Screen capture failed: ") + SDL_GetError());
            return {};
        }
        // The frame is opaque; some backends leave the alpha of the cleared buffer undefined.
        for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
        return img;
    }

    Image Capture(Rect region) {
        Vec2 screen = OutputSize();
        // Rounds outwards to whole pixels, then clamps, so a partly covered pixel is included and
        // a region off the screen comes out empty.
        int x0 = std::clamp(int(std::floor(region.x)), 0, int(screen.x));
        int y0 = std::clamp(int(std::floor(region.y)), 0, int(screen.y));
        int x1 = std::clamp(int(std::ceil(region.x + region.width)), 0, int(screen.x));
        int y1 = std::clamp(int(std::ceil(region.y + region.height)), 0, int(screen.y));
        // SDL counts rows from the top, so the region's upper edge becomes the first row: on a
        // 1080-pixel screen, y = 100 with height 50 starts at row 930.
        SDL_Rect r{x0, int(screen.y) - y1, x1 - x0, y1 - y0};
        if (r.w <= 0 || r.h <= 0) return {};
        if (surface) {
            DrawScene();
            return Read(r);
        }
        // A window's back buffer is undefined after presenting, so draw the scene again into a
        // target texture of the window's size and read that.
        SDL_Texture* target = SDL_CreateTexture(
            sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, int(screen.x), int(screen.y));
        // If a target texture cannot be used, the scene goes to the back buffer and is read before
        // anything presents it.
        if (!target || SDL_SetRenderTarget(sdl, target) != 0) {
            if (target) SDL_DestroyTexture(target);
            DrawScene();
            return Read(r);
        }
        DrawScene();
        Image img = Read(r);
        // The read above needs the target still bound; afterwards drawing must return to the
        // window before the texture is destroyed.
        SDL_SetRenderTarget(sdl, nullptr);
        SDL_DestroyTexture(target);
        return img;
    }
};

// Expects `impl` to hold a working SDL renderer already, which both Create functions check before
// calling.
Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->text = std::make_unique<TextCache>(impl_->sdl);
    current = this;
    // Gives code that runs before the first BeginFrame a real screen size.
    Input::MutableState().screenSize = ScreenSize();
}

Renderer::~Renderer() {
    // The test keeps the destruction of an older renderer from clearing a newer one.
    if (current == this) current = nullptr;
}

Renderer* Renderer::Current() {
    return current;
}

Result<std::unique_ptr<Renderer>> Renderer::CreateHeadless(int width, int height) {
    // The upper limit bounds the surface at 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Error{"Headless frame size out of range: " + std::to_string(width) + "x" +
                     std::to_string(height)};
    auto impl = std::make_unique<Impl>();
    // Neither a surface nor a software renderer needs SDL's video subsystem, so it is not started
    // and ownsVideo stays false.
    impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!impl->surface)
        return Error{std::string("Cannot make the frame surface: ") + SDL_GetError()};
    impl->sdl = SDL_CreateSoftwareRenderer(impl->surface);
    if (!impl->sdl)
        return Error{std::string("Cannot make the software renderer: ") + SDL_GetError()};
    impl->softwareTriangles = true;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

Result<std::unique_ptr<Renderer>> Renderer::CreateWindowed(const std::string& title, int width,
                                                           int height) {
    auto impl = std::make_unique<Impl>();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error{std::string("Cannot start SDL video: ") + SDL_GetError()};
    impl->ownsVideo = true;
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) return Error{std::string("Cannot open the window: ") + SDL_GetError()};
    // Render-target support is asked for because Capture draws the scene into a texture.
    impl->sdl = SDL_CreateRenderer(
        impl->window, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!impl->sdl) {
        Log::Warning(std::string("No accelerated renderer (") + SDL_GetError() +
                     "); drawing in software");
        impl->sdl = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!impl->sdl) return Error{std::string("Cannot make a renderer: ") + SDL_GetError()};
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl->sdl, &info) == 0)
        Log::Info(std::string("Renderer: ") + info.name);
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

void Renderer::BeginFrame() {
    Vec2 s = ScreenSize();
    // Keeps the last usable size while the output reports zero.
    if (s.x > 0 && s.y > 0) Input::MutableState().screenSize = s;
}

void Renderer::Draw() {
    // Turning drawing off also stops presenting, the frame count and the periodic sweep.
    if (!drawEveryFrame_) return;
    impl_->DrawScene();
    if (impl_->window) SDL_RenderPresent(impl_->sdl);
    // Sweeping every 120th drawn frame avoids walking the map each time; the GPU copy of a
    // released texture can therefore linger until then.
    if (++impl_->frames % 120 == 0) impl_->Sweep();
}

Image Renderer::Capture() {
    Vec2 s = ScreenSize();
    return impl_->Capture({0, 0, s.x, s.y});
}

Image Renderer::CaptureRegion(Rect region) {
    return impl_->Capture(region);
}

Vec2 Renderer::ScreenSize() const {
    return impl_->OutputSize();
}
bool Renderer::IsHeadless() const {
    return impl_->window == nullptr;
}

// Uses the width alone: a window 1280 points wide with 2560 drawable pixels gives 2. Falls back to
// 1 if the window reports no width.
float Renderer::PixelsPerPoint() const {
    if (!impl_->window) return 1;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    Vec2 s = ScreenSize();
    return ww > 0 ? s.x / float(ww) : 1;
}

// Does nothing when headless.
void Renderer::SetTitle(const std::string& title) {
    if (impl_->window) SDL_SetWindowTitle(impl_->window, title.c_str());
}

void Renderer::SetLayerCaching(bool on) {
    impl_->caching = on;
    impl_->checkpoints.clear();
    impl_->previous.clear();
    impl_->surfaceHoldsPrevious = false;
}

bool Renderer::LayerCaching() const {
    return impl_->caching;
}

// Refers to the live counters, which a Capture updates as well as a Draw; copy them to compare
// frames.
const Renderer::Stats& Renderer::LastFrameStats() const {
    return impl_->stats;
}

}  // namespace engine
