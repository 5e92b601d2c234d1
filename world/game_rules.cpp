#include "world/game_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "support/useful.h"
#include "world/features.h"
#include "world/material.h"

namespace {

constexpr float kDestructionPerBuck = 200;

template <class E, class F>
void SubscribeOnce(E& event, F handler) {
    if (event.CountOf(handler) == 0) event.Subscribe(handler);
}

std::int32_t Low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The settings stored as one value each, in the order Save writes them: a new one is one line
// here. The bucks count is not among them; it needs two entries (see Load).
struct PersistedField {
    const char* key;
    std::variant<bool*, float*> field;
    float defaultValue;  // a switch's default as 0 or 1
};

const PersistedField kPersistedFields[] = {
    {"isAdFree", &GameRules::isAdFree, 0},
    {"isPremium", &GameRules::isPremium, 0},
    {"isMuted", &GameRules::isMuted, 0},
    {"isGravityOff", &GameRules::isGravityOff, 0},
    {"isCameraShakeOff", &GameRules::isCameraShakeOff, 0},
    {"isVibrationOff", &GameRules::isVibrationOff, 0},
    {"gravityFactor", &GameRules::gravityFactor, 1},
    {"simulationSpeed", &GameRules::simulationSpeed, 1},
    {"totalDestruction", &GameRules::totalDestruction, 0},
};

void LoadField(const PersistedField& f) {
    if (bool* const* flag = std::get_if<bool*>(&f.field))
        **flag = USEFUL::LoadBoolValue(f.key, f.defaultValue != 0);
    else
        *std::get<float*>(f.field) = USEFUL::LoadFloatValue(f.key, f.defaultValue);
}

void SaveField(const PersistedField& f) {
    std::visit([&f](auto* value) { USEFUL::SaveValue(f.key, *value); }, f.field);
}

}  // namespace

void GameRules::Init() {
    // Each handler is added only where it is missing; the order of first subscription is the
    // one other subscribers rely on (OnSceneChanged runs before the world screen's handler).
    SubscribeOnce(FreezeMaterial, static_cast<void (*)()>(&DelegateCatcher));
    SubscribeOnce(RemoveMaterial, static_cast<void (*)()>(&DelegateCatcher));
    SubscribeOnce(RemoveTool, static_cast<void (*)()>(&DelegateCatcher));
    SubscribeOnce(SetMaterialFriction, static_cast<void (*)(float)>(&DelegateCatcher));
    SubscribeOnce(SetMaterialFriction, &OnSetMaterialFriction);
    SubscribeOnce(SceneChanged, &OnSceneChanged);
    SubscribeOnce(ToolChanged, static_cast<void (*)()>(&DelegateCatcher));
    Load();
}

void GameRules::Load() {
    for (const PersistedField& field : kPersistedFields) LoadField(field);

    const std::int32_t plain = USEFUL::LoadIntValue("bucksCount", 0);
    bucksCount = plain;
    if (USEFUL::IsSaved(bucksCountWideKey)) {
        // The wide entry is trusted only while the 32-bit entry still agrees with it: a build
        // that knows only the 32-bit entry may have changed the count since.
        const std::string text = USEFUL::LoadStringValue(bucksCountWideKey, "");
        std::int64_t wide = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
        if (error == std::errc() && end == text.data() + text.size() && Low32(wide) == plain) {
            bucksCount = wide;
        } else {
            engine::Log::Warning("Setting " + USEFUL::StoreKey(bucksCountWideKey) + " holds \"" +
                                 text + "\", which does not match BUCKSCOUNT " +
                                 std::to_string(plain) + "; using " + std::to_string(plain));
        }
    }
}

void GameRules::Save() {
    engine::Settings::Batch batch;  // one durable write for all ten keys
    for (const PersistedField& field : kPersistedFields) SaveField(field);
    // The 32-bit entry keeps its old meaning (the low 32 bits) for every reader of the store;
    // a count beyond it also goes out in full, and once written the full entry is kept current.
    USEFUL::SaveValue("bucksCount", Low32(bucksCount));
    if (bucksCount != Low32(bucksCount) || USEFUL::IsSaved(bucksCountWideKey)) {
        USEFUL::SaveValue(bucksCountWideKey, std::to_string(bucksCount));
    }
}

std::vector<Material*> GameRules::FindBlocks() {
    std::vector<Material*> blocks;
    if (!engine::Runtime::Exists()) return blocks;
    for (engine::Object* object : engine::FindObjectsWithTag("Material")) {
        if (auto* block = object->GetComponent<Material>()) blocks.push_back(block);
    }
    return blocks;
}

float GameRules::GetTotalHeight(const std::vector<Material*>& blocks) {
    float sum = 0;
    for (const Material* block : blocks) sum += block->GetHeight();
    return sum;
}

float GameRules::GetInitialHeight(const std::vector<Material*>& blocks) {
    float sum = 0;
    for (const Material* block : blocks) sum += block->startHeight;
    return sum;
}

float GameRules::GetDestruction(const std::vector<Material*>& blocks) {
    // A block that has not started yet has no start height: it was just built and has not
    // moved. Counting it would score the whole height of a building loaded this frame.
    float now = 0;
    float start = 0;
    for (const Material* block : blocks) {
        if (!block->HasStarted() || block->sceneNumber != sceneNumber) continue;
        now += block->GetHeight();
        start += block->startHeight;
    }
    return std::fabs(now - start + departedDisplacement);
}

void GameRules::NewScene() {
    ++sceneNumber;
    departedDisplacement = 0;
}

void GameRules::BlockDeparted(float displacement) {
    // A block flung out to no number must not poison the score for the rest of the scene.
    if (std::isfinite(displacement)) departedDisplacement += displacement;
}

float GameRules::GetTotalHeight() {
    return GetTotalHeight(FindBlocks());
}

float GameRules::GetInitialHeight() {
    return GetInitialHeight(FindBlocks());
}

float GameRules::GetDestruction() {
    // One search for both sums keeps the per-frame score linear in the number of blocks.
    return GetDestruction(FindBlocks());
}

void GameRules::BankDestruction(float destruction) {
    if (!std::isfinite(destruction)) {
        engine::Log::Warning("Destruction " + std::to_string(destruction) +
                             " is not a number; nothing banked");
        return;
    }
    totalDestruction += destruction;
    // Truncation toward zero; saturating, since a block flung far away must not overflow.
    const double bucks = std::trunc(static_cast<double>(destruction) / kDestructionPerBuck);
    const double most = std::numeric_limits<std::int32_t>::max();
    bucksCount += static_cast<std::int32_t>(bucks > most ? most : bucks < -most ? -most : bucks);
    Save();
}

void GameRules::OnSceneChanged() {
    BankDestruction(sceneChangeDestruction ? *sceneChangeDestruction : GetDestruction());
}

void GameRules::OnSetMaterialFriction(float f) {
    friction = f;
}

void GameRules::OnDestroy() {
    FreezeMaterial.Unsubscribe(static_cast<void (*)()>(&DelegateCatcher));
    RemoveMaterial.Unsubscribe(static_cast<void (*)()>(&DelegateCatcher));
    RemoveTool.Unsubscribe(static_cast<void (*)()>(&DelegateCatcher));
    SetMaterialFriction.Unsubscribe(static_cast<void (*)(float)>(&DelegateCatcher));
    SetMaterialFriction.Unsubscribe(&OnSetMaterialFriction);
    SceneChanged.Unsubscribe(&OnSceneChanged);
}

void GameRules::DelegateCatcher() {}

void GameRules::DelegateCatcher(float /*friction*/) {}

float GameRules::explosionFactor() {
    const cloud::Variant factor =
        FeatureRegistry::GetFeature("ExplosionFactor", cloud::Variant(1.0f));
    if (factor.IsNumber() && std::isfinite(factor.AsDouble()))
        return static_cast<float>(factor.AsDouble());
    // A factor that is not a finite number (a text typed by hand in the database, or "1e999",
    // which reads as infinity) would break every explosion; the game plays on with the neutral
    // factor and says why once per value.
    static std::string lastReported;
    if (factor.ToString() != lastReported) {
        lastReported = factor.ToString();
        engine::Log::Warning("ExplosionFactor is not a number: " + lastReported);
    }
    return 1.0f;
}

void GameRules::explosionFactor(float /*ignored*/) {}
