#include "engine/render/toast_widget.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/texture.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace engine {
namespace {

constexpr float kPadX = 44;
constexpr float kPadY = 22;
constexpr float kMaxTextWidth = 1300;
// Clear space left and right of the pill on a narrow (portrait) screen, in reference pixels.
constexpr float kSideMargin = 40;
// The toast scales with the screen's short side: the same size on a portrait phone as on the
// landscape one, instead of shrinking to fit a landscape layout's width.
constexpr Vec2 kReference{1080, 1080};
constexpr float kLineHeight = ToastWidget::kFontSize * 1.3f;
// The embedded sans-serif font's mean advance for mixed text, as a fraction of its size; the
// pill is sized from it because the UI has no text measure before drawing.
constexpr float kMeanAdvance = 0.54f;
const Color kPillColor{0.13f, 0.13f, 0.14f, 0.88f};

struct State {
    std::vector<std::string> history;
    std::deque<std::string> queue;
    std::string current;
    double elapsed = 0;
    Ref<Object> view;
    Ref<UiImage> pill;
    Ref<UiText> label;
    Ref<UiRect> pillRect;
    std::string drawn;     // the text the pill was last sized for
    float drawnWidth = 0;  // and the widest text line it allowed
};

State& S() {
    static State state;
    return state;
}

std::size_t CodePoints(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The widest text line the screen leaves room for, in reference pixels.
float MaxTextWidth() {
    const Vec2 screen = Input::ScreenSize();
    const float scale = Canvas::ScaleFactorFor(kReference, Canvas::kMatchAuto, screen);
    if (screen.x <= 0 || scale <= 0) return kMaxTextWidth;
    const float room = screen.x / scale - 2 * (kPadX + kSideMargin);
    return std::clamp(room, ToastWidget::kFontSize * 8, kMaxTextWidth);
}

// The pill for a text: one line as wide as the text, or several lines of the widest allowed.
Vec2 PillSize(const std::string& text, float maxTextWidth) {
    float width = static_cast<float>(CodePoints(text)) * ToastWidget::kFontSize * kMeanAdvance;
    int lines = std::max(1, static_cast<int>(std::ceil(width / maxTextWidth)));
    width = std::min(width, maxTextWidth);
    return {std::round(width + 2 * kPadX), std::round(lines * kLineHeight + 2 * kPadY)};
}

std::shared_ptr<Sprite> PillSprite(Vec2 size) {
    Image img(static_cast<int>(size.x), static_cast<int>(size.y));
    float radius = std::min(size.y * 0.5f, 40.0f);
    paint::RoundedRect(img, 0, 0, size.x, size.y, radius, kPillColor);
    return Sprite::Create(Texture::Create(std::move(img), "Toast"));
}

class ToastView : public Component {
  public:
    void Update() override { ToastWidget::Advance(Time::deltaTime()); }
};

void EnsureView() {
    State& s = S();
    if (s.view || !Runtime::Exists()) return;
    Runtime& runtime = Runtime::Current();
    Object* root = runtime.CreateObject("Toast");
    root->keepAcrossScreens = true;
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = 32000;
    canvas->referenceResolution = kReference;
    root->AddComponent<ToastView>();

    Object* pill = runtime.CreateObject("Pill", root);
    auto* rect = pill->AddComponent<UiRect>();
    rect->pivot = {0.5f, 0};
    rect->Set({0.5f, 0}, {0, ToastWidget::kBottomMargin}, {100, 100});
    auto* image = pill->AddComponent<UiImage>();
    image->raycastTarget = false;

    Object* textObject = runtime.CreateObject("Text", pill);
    textObject->AddComponent<UiRect>()->Stretch(kPadX, kPadY, kPadX, kPadY);
    auto* label = textObject->AddComponent<UiText>();
    label->color = Color::White();
    label->fontSize = ToastWidget::kFontSize;
    label->alignment = TextAlignment::MIDDLE_CENTER;

    s.view = root;
    s.pill = image;
    s.label = label;
    s.pillRect = rect;
    s.drawn.clear();
}

// Brings the pill in line with the state: the current text, its size and its fade.
void Refresh() {
    State& s = S();
    if (!s.view) return;
    Object& pill = s.pill->object();
    pill.SetActive(!s.current.empty());
    if (s.current.empty()) return;
    const float maxTextWidth = MaxTextWidth();
    if (s.drawn != s.current || s.drawnWidth != maxTextWidth) {
        Vec2 size = PillSize(s.current, maxTextWidth);
        s.pillRect->sizeDelta = size;
        s.pill->sprite = PillSprite(size);
        s.label->text = s.current;
        s.drawn = s.current;
        s.drawnWidth = maxTextWidth;
    }
    float alpha = ToastWidget::Opacity();
    s.pill->color = Color::White().WithAlpha(alpha);
    s.label->color = Color::White().WithAlpha(alpha);
}

}  // namespace

void ToastWidget::Show(const std::string& text) {
    if (text.empty()) return;
    State& s = S();
    s.history.push_back(text);
    if (s.current.empty()) {
        s.current = text;
        s.elapsed = 0;
    } else {
        s.queue.push_back(text);
    }
    EnsureView();
    Refresh();
}

const std::vector<std::string>& ToastWidget::History() {
    return S().history;
}

const std::string& ToastWidget::Current() {
    return S().current;
}

std::size_t ToastWidget::Pending() {
    return S().queue.size();
}

float ToastWidget::Opacity() {
    const State& s = S();
    if (s.current.empty()) return 0;
    double in = s.elapsed / kFadeIn, out = (kDuration - s.elapsed) / kFadeOut;
    return static_cast<float>(std::clamp(std::min(in, out), 0.0, 1.0));
}

void ToastWidget::Advance(double seconds) {
    State& s = S();
    s.elapsed += seconds;
    // A long frame may carry past the end of one toast into the next.
    while (!s.current.empty() && s.elapsed >= kDuration - Time::timeEpsilon) {
        s.elapsed -= kDuration;
        if (s.queue.empty()) {
            s.current.clear();
            s.elapsed = 0;
        } else {
            s.current = s.queue.front();
            s.queue.pop_front();
        }
    }
    if (s.current.empty()) s.elapsed = 0;
    Refresh();
}

}  // namespace engine
