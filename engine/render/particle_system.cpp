/*
 * Runs a capped pool of particles: Emit appends, Update ages and moves them by the frame time, and
 * WriteQuads turns them into textured world-space quads. The emission allowance resets lazily: the
 * first Emit of a new frame notices that the frame counter has moved. Position in the vector is
 * emission order, and it doubles as draw order, so code that removes particles must not swap them
 * around.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/time.h"

namespace engine {

namespace {

std::vector<ParticleSystem*>& Registry() {
    static std::vector<ParticleSystem*> all;
    return all;
}
// Serials rise in creation order, giving the renderer's sort a stable tie-break.
std::uint64_t nextSerial = 1;

Color Mix(const Color& a, const Color& b, float x) {
    return {a.r + (b.r - a.r) * x, a.g + (b.g - a.g) * x, a.b + (b.b - a.b) * x,
            a.a + (b.a - a.a) * x};
}

}  // namespace

ParticleSystem::ParticleSystem() : serial_(nextSerial++) {
    Registry().push_back(this);
    particles_.reserve(capacity_);
}

ParticleSystem::~ParticleSystem() {
    std::erase(Registry(), this);
}

const std::vector<ParticleSystem*>& ParticleSystem::All() {
    return Registry();
}

void ParticleSystem::SetCapacity(int capacity) {
    capacity_ = std::max(0, capacity);
    // Shrinking cuts from the end, so the newest particles are lost.
    if (Count() > capacity_) particles_.resize(capacity_);
    particles_.reserve(capacity_);
}

void ParticleSystem::Refresh() {
    const long long frame = Time::frameCount();
    if (frame == frame_) return;
    frame_ = frame;
    emitted_ = 0;
}

int ParticleSystem::EmitsLeft() const {
    // Being const, this cannot call Refresh, so a count left from an older frame is read as zero.
    // With 512 allowed, 500 used and 5 places free, the answer is min(12, 5) = 5.
    const int used = Time::frameCount() == frame_ ? emitted_ : 0;
    return std::max(0, std::min(emitsPerFrame - used, capacity_ - Count()));
}

bool ParticleSystem::Emit(const Particle& particle) {
    Refresh();
    if (emitted_ >= emitsPerFrame || Count() >= capacity_) return false;
    // A particle with no life, or one that would poison the bounds, is refused rather than drawn
    // for one frame at a nonsense place.
    if (!(particle.life > 0) || !std::isfinite(particle.position.x) ||
        !std::isfinite(particle.position.y))
        return false;
    // Counted only after every check, so refused particles do not use up the allowance.
    ++emitted_;
    particles_.push_back(particle);
    return true;
}

void ParticleSystem::Clear() {
    particles_.clear();
}

void ParticleSystem::Simulate(float dt) {
    // Also turns away NaN, which would otherwise spread into every particle.
    if (!(dt > 0)) return;
    // Compacts in place: the write index never passes the read index, so only records already
    // copied out are overwritten.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.life) continue;
        // Velocity is updated before position, so the move uses the new value: from rest,
        // acceleration -10 over 0.5 s gives velocity -5 and a move of -2.5.
        p.velocity = p.velocity + p.acceleration * dt;
        // The exponential makes drag independent of the step: two half steps multiply to the same
        // factor as one whole step.
        if (p.drag > 0) p.velocity = p.velocity * std::exp(-p.drag * dt);
        p.position = p.position + p.velocity * dt;
        p.rotation += p.spin * dt;
        particles_[kept++] = p;
    }
    particles_.resize(kept);
}

void ParticleSystem::Update() {
    Simulate(static_cast<float>(Time::deltaTime()));
}

void ParticleSystem::WriteQuads(std::vector<Quad>& out) const {
    const int cols = std::max(1, columns), rowCount = std::max(1, rows);
    const float cw = 1.0f / cols, ch = 1.0f / rowCount;
    // Each cell is sampled a texel inside its edges: neighbours never bleed in, and SDL's
    // software rasteriser, whose interpolation overshoots a little on big triangles, never
    // reads past the texture's last row or column.
    const float insetU = atlas && atlas->Width() > 0 ? 1.0f / atlas->Width() : 0;
    const float insetV = atlas && atlas->Height() > 0 ? 1.0f / atlas->Height() : 0;
    out.reserve(out.size() + particles_.size());
    for (const Particle& p : particles_) {
        const float x = std::clamp(p.age / p.life, 0.0f, 1.0f);
        Color c = Mix(p.startColor, p.endColor, x);
        if (p.fadeIn > 0 && x < p.fadeIn) c.a *= x / p.fadeIn;
        // An alpha of 0.002 is about half of one 8-bit colour step.
        if (c.a <= 0.002f) continue;
        // Growth 0.5 at a quarter of the life gives 0.5, already halfway between the sizes; growth
        // 1 skips the power call.
        const float grown = p.growth == 1 ? x : std::pow(x, p.growth);
        const float size = p.startSize + (p.endSize - p.startSize) * grown;
        if (size <= 0) continue;
        // The quad's axes: along the motion for a streak, else turned by the rotation.
        Vec2 along{1, 0};
        float length = size;
        // The speed threshold below avoids dividing by zero when normalising; a particle nearly at
        // rest uses its rotation instead.
        const float speed = p.velocity.Length();
        if (p.stretch > 0 && speed > 1e-4f) {
            along = p.velocity * (1 / speed);
            // Only the length stretches: size 0.2 at speed 10 with stretch 0.05 is 0.7 long and
            // still 0.2 wide.
            length = size + p.stretch * speed;
        } else if (p.rotation != 0) {
            along = along.Rotated(p.rotation);
        }
        const Vec2 across{-along.y, along.x};
        const Vec2 a = along * (length * 0.5f), b = across * (size * 0.5f);
        const int cell = std::clamp(p.frame, 0, cols * rowCount - 1);
        // v0 is the cell's lower edge, hence the + 1, because v grows downwards. Cell 5 of a 4 x 2
        // atlas is column 1, row 1: u0 = 0.25, v0 = 1, and its top edge is at 0.5.
        const float u0 = (cell % cols) * cw, v0 = (cell / cols + 1) * ch;
        Quad q{{p.position - a - b, p.position + a - b, p.position + a + b, p.position - a + b},
               u0 + insetU,
               v0 - insetV,
               u0 + cw - insetU,
               v0 - ch + insetV,
               c};
        out.push_back(q);
    }
}

Rect ParticleSystem::Bounds() const {
    // Without this, the inverted starting limits below would be returned as a meaningless
    // rectangle.
    if (particles_.empty()) return {};
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = -x0, y1 = -x0;
    for (const Particle& p : particles_) {
        // Takes the larger end size rather than the current one, so the growth curve need not be
        // evaluated here.
        const float reach =
            0.5f * (std::max(p.startSize, p.endSize) + p.stretch * p.velocity.Length()) + 0.01f;
        x0 = std::min(x0, p.position.x - reach);
        y0 = std::min(y0, p.position.y - reach);
        x1 = std::max(x1, p.position.x + reach);
        y1 = std::max(y1, p.position.y + reach);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace engine
