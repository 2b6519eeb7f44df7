#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::qorvane_standalone
{
    // Fades the component property "vyr_hover_alpha" between 0 and 1 over
    // 150 ms as the mouse enters and leaves the component or its children; the
    // standalone looks blend their colours by it. Message thread only.
    class HoverAnimator : public ReferenceCountedObject,
                          public MouseListener,
                          private Timer
    {
    public:
        explicit HoverAnimator (Component&);
        ~HoverAnimator() override;

        void mouseEnter (const MouseEvent&) override;
        void mouseExit (const MouseEvent&) override;

        float getAmount() const noexcept { return amount; }

    private:
        void startFade (float target);
        void timerCallback() override;

        Component::SafePointer<Component> component;
        float amount = 0.0f;
        float fadeFrom = 0.0f;
        float fadeTarget = 0.0f;
        uint32 fadeStart = 0;   // Time::getMillisecondCounter

        JUCE_DECLARE_NON_COPYABLE (HoverAnimator)
    };

    // The one reference that keeps a component's animator alive, stored in the
    // component's property "vyr_hover_animator": the animator lives exactly as
    // long as the component's properties.
    class HoverAnimatorHolder : public DynamicObject
    {
    public:
        explicit HoverAnimatorHolder (Component&);

        HoverAnimator& getAnimator() const noexcept { return *animator; }

    private:
        ReferenceCountedObjectPtr<HoverAnimator> animator;
    };

    // Gives the component its hover animator, once.
    void ensureHoverAnimator (Component&);

    // The hover amount the looks blend by: 0 while the component or a parent is
    // disabled; else "vyr_hover_alpha" clamped to 0..1, or the default flag as
    // 1 or 0 when the component has no animator.
    float getHoverAmount (const Component&, bool defaultFlag);

    namespace StandaloneProperties
    {
        inline const Identifier hoverAlpha    { "vyr_hover_alpha" };
        inline const Identifier hoverAnimator { "vyr_hover_animator" };
        inline const Identifier dangerWhenOn  { "dangerWhenOn" };
        inline const Identifier dangerWhenOff { "dangerWhenOff" };
        inline const Identifier accentWhenOff { "accentWhenOff" };
        inline const Identifier dangerAlpha   { "vyr_danger_alpha" };
    }
}
