#include "views/ad_overlay.h"

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/open_link.h"
#include "engine/platform/png.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/texture.h"
#include "online/admob.h"

namespace {

using engine::Color;
using engine::Image;
using engine::Object;
using engine::UiImage;
using engine::UiRect;
using engine::UiText;
using engine::Vec2;

const Color kBackdropTop{0.1f, 0.12f, 0.17f, 1};
const Color kBackdropBottom{0.03f, 0.035f, 0.05f, 1};
const Color kBadgeColor{0.98f, 0.78f, 0.18f, 1};
const Color kLinkColor{0.16f, 0.6f, 0.31f, 1};
const Color kPressedTint{0.75f, 0.75f, 0.75f, 1};

std::shared_ptr<engine::Sprite> SpriteOf(Image image, const char* name) {
    return engine::Sprite::Create(engine::Texture::Create(std::move(image), name));
}

std::shared_ptr<engine::Sprite> RoundedSprite(int w, int h, float radius, Color color) {
    Image img(w, h);
    engine::paint::RoundedRect(img, 0, 0, static_cast<float>(w), static_cast<float>(h), radius,
                               color);
    return SpriteOf(std::move(img), "AdOverlay");
}

// A dark gradient, lighter at the top; a thin strip stretches over any screen without showing it.
std::shared_ptr<engine::Sprite> BackdropSprite() {
    Image img(4, 256);
    engine::paint::Fill(img, kBackdropBottom);
    engine::paint::LinearGradient(img, {2, 0}, {2, 256}, kBackdropTop, kBackdropBottom);
    return SpriteOf(std::move(img), "AdBackdrop");
}

// A dark disc with a white cross, readable over any picture.
std::shared_ptr<engine::Sprite> CloseSprite() {
    constexpr int kSize = 128;
    Image img(kSize, kSize);
    const Vec2 c{kSize * 0.5f, kSize * 0.5f};
    engine::paint::Disc(img, c, kSize * 0.5f - 2, {0, 0, 0, 0.72f});
    engine::paint::Ring(img, c, kSize * 0.5f - 5, 4, {1, 1, 1, 0.85f});
    const float arm = kSize * 0.2f;
    engine::paint::Line(img, {c.x - arm, c.y - arm}, {c.x + arm, c.y + arm}, 9, Color::White());
    engine::paint::Line(img, {c.x - arm, c.y + arm}, {c.x + arm, c.y - arm}, 9, Color::White());
    return SpriteOf(std::move(img), "AdClose");
}

UiRect* Place(Object* o, Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size) {
    auto* rect = o->AddComponent<UiRect>();
    rect->pivot = pivot;
    rect->Set(anchor, position, size);
    return rect;
}

UiText* Label(Object* parent, const char* name, const std::string& text, float size, Color color) {
    Object* o = engine::Runtime::Current().CreateObject(name, parent);
    o->AddComponent<UiRect>()->Stretch();
    auto* label = o->AddComponent<UiText>();
    label->text = text;
    label->fontSize = size;
    label->bold = true;
    label->color = color;
    label->alignment = engine::TextAlignment::MIDDLE_CENTER;
    return label;
}

}  // namespace

AdOverlay* AdOverlay::Ensure() {
    if (me) return me;
    Object* root = engine::Runtime::Current().CreateObject(kObjectName);
    root->keepAcrossScreens = true;
    auto* canvas = root->AddComponent<engine::Canvas>();
    canvas->sortingOrder = kSortingOrder;
    // A square reference: a landscape screen is laid out 1080 high as every screen is, a
    // portrait one 1080 wide, so the close button and the text keep a thumb's size on a phone
    // held upright.
    canvas->referenceResolution = {1080, 1080};
    return root->AddComponent<AdOverlay>();
}

void AdOverlay::Awake() {
    me = this;
    Build();
    Hide();
}

void AdOverlay::OnDestroy() {
    if (me == this) me = nullptr;
}

void AdOverlay::Build() {
    engine::Runtime& runtime = engine::Runtime::Current();
    Object* view = runtime.CreateObject("Ad View", &object());
    view->AddComponent<UiRect>()->Stretch();
    // The backdrop is opaque and catches the pointer, so nothing of the game shows through or
    // reacts under it.
    auto* backdrop = view->AddComponent<UiImage>();
    backdrop->sprite = BackdropSprite();
    view_ = view;

    // The picture as large as fits above the text band.
    Object* picture = runtime.CreateObject("Ad Picture", view);
    pictureRect_ = picture->AddComponent<UiRect>();
    pictureRect_->Stretch(140, 320, 140, 150);
    picture_ = picture->AddComponent<UiImage>();
    picture_->preserveAspect = true;
    picture_->raycastTarget = false;

    Object* text = runtime.CreateObject("Ad Text", view);
    auto* textRect = text->AddComponent<UiRect>();
    textRect->anchorMin = {0, 0};
    textRect->anchorMax = {1, 0};
    textRect->pivot = {0.5f, 0};
    textRect->anchoredPosition = {0, 165};
    // Room for four lines on a narrow screen; they stack up from the button, so two lines on a
    // wide one stay clear of the picture.
    textRect->sizeDelta = {-240, 300};
    text_ = text->AddComponent<UiText>();
    text_->fontSize = 50;
    text_->bold = true;
    text_->color = Color::White();
    text_->alignment = engine::TextAlignment::LOWER_CENTER;

    Object* badge = runtime.CreateObject("Ad Badge", view);
    Place(badge, {0, 1}, {0, 1}, {40, -40}, {104, 60});
    auto* badgeImage = badge->AddComponent<UiImage>();
    badgeImage->sprite = RoundedSprite(104, 60, 14, kBadgeColor);
    badgeImage->raycastTarget = false;
    Label(badge, "Ad Badge Text", "Ad", 36, {0.1f, 0.08f, 0.02f, 1});

    Object* link = runtime.CreateObject(kLinkButton, view);
    linkRect_ = Place(link, {0.5f, 0}, {0.5f, 0}, {0, 45}, {440, 100});
    linkImage_ = link->AddComponent<UiImage>();
    linkImage_->sprite = RoundedSprite(440, 100, 50, kLinkColor);
    Label(link, "Ad Link Text", "Learn more", 40, Color::White());

    Object* close = runtime.CreateObject(kCloseButton, view);
    closeRect_ = Place(close, {1, 1}, {1, 1}, {-36, -36}, {112, 112});
    closeImage_ = close->AddComponent<UiImage>();
    closeImage_->sprite = CloseSprite();
}

void AdOverlay::Show(const std::shared_ptr<cloud::Ad>& ad) {
    shown_ = ad;
    pressed_ = Target::NONE;
    const cloud::AdContent content = ad->Content();
    link_ = content.link;

    picture_->sprite.reset();
    if (!content.image.empty()) {
        auto image = engine::DecodePng(content.image);
        if (image)
            picture_->sprite = SpriteOf(std::move(image.Value()), "AdPicture");
        else
            engine::Log::Warning("AdOverlay: the ad's picture cannot be shown: " +
                                 image.ErrorMessage());
    }
    picture_->object().SetActive(picture_->sprite != nullptr);
    // Without a picture the text is all there is: larger.
    text_->text = content.text;
    text_->fontSize = picture_->sprite ? 50 : 72;
    // Links come from the server: only one the opener accepts gets a button.
    linkRect_->object().SetActive(engine::LinkOpener::IsOpenableUrl(link_));
    closeImage_->stateTint = Color::White();
    linkImage_->stateTint = Color::White();
    view_->SetActive(true);
}

void AdOverlay::Hide() {
    shown_.reset();
    link_.clear();
    pressed_ = Target::NONE;
    if (picture_) picture_->sprite.reset();
    if (view_) view_->SetActive(false);
}

AdOverlay::Target AdOverlay::TargetAt(Vec2 screenPoint) const {
    if (closeRect_ && closeRect_->object().ActiveInHierarchy() &&
        closeRect_->ScreenRect().Contains(screenPoint))
        return Target::CLOSE;
    if (linkRect_ && linkRect_->object().ActiveInHierarchy() &&
        linkRect_->ScreenRect().Contains(screenPoint))
        return Target::LINK;
    return Target::NONE;
}

void AdOverlay::Update() {
    std::shared_ptr<cloud::Ad> showing = ADMOB::Showing();
    if (showing != shown_) {
        if (showing)
            Show(showing);
        else
            Hide();
    }
    if (!shown_) return;

    // A click is a press and a release on the same button, as with the UI's buttons.
    const engine::Input::State& input = ADMOB::adInput;
    if (input.pointerDown) pressed_ = TargetAt(input.pointerPosition);
    closeImage_->stateTint =
        pressed_ == Target::CLOSE && input.pointerHeld ? kPressedTint : Color::White();
    linkImage_->stateTint =
        pressed_ == Target::LINK && input.pointerHeld ? kPressedTint : Color::White();
    if (!input.pointerUp) return;
    const Target released = TargetAt(input.pointerPosition);
    const Target pressed = pressed_;
    pressed_ = Target::NONE;
    if (released != pressed) return;
    if (pressed == Target::CLOSE) {
        ADMOB::CloseShowing();
        Hide();
    } else if (pressed == Target::LINK) {
        engine::OpenLink(link_);
    }
}
