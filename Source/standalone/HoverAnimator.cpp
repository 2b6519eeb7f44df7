/*
 * Fades a component's hover property toward 1 when the mouse enters and toward 0 when it leaves.
 * Each entry or exit restarts a linear fade from the current amount, and a 16 ms timer
 * interpolates it over 150 ms by the editor's clock, writes the property and repaints.
 * ensureHoverAnimator stores a holder in the component's properties that owns the animator and
 * registers it as a mouse listener, and getHoverAmount reads the property back for painting.
 */
#include "HoverAnimator.h"

#include "editor/UiAnimations.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        constexpr int fadeMilliseconds = 150;
        constexpr int frameMilliseconds = 16;
    }

    HoverAnimator::HoverAnimator (Component& c)
        : component (&c)
    {
    }

    HoverAnimator::~HoverAnimator()
    {
        stopTimer();

        if (auto* c = component.getComponent())
            c->removeMouseListener (this);
    }

    void HoverAnimator::mouseEnter (const MouseEvent&)
    {
        startFade (1.0f);
    }

    void HoverAnimator::mouseExit (const MouseEvent&)
    {
        startFade (0.0f);
    }

    void HoverAnimator::startFade (float target)
    {
        // Starting from the current amount rather than the old target lets a fade reversed midway
        // continue without a jump.
        fadeFrom = amount;
        fadeTarget = target;
        fadeStart = UiAnimationDetail::getClockMs();
        startTimer (frameMilliseconds);
    }

    void HoverAnimator::timerCallback()
    {
        auto* c = component.getComponent();

        // The component may be deleted while a fade runs; the SafePointer then reads null and the
        // timer ends.
        if (c == nullptr)
        {
            stopTimer();
            return;
        }

        // uint32 difference: the counter wraps. The editor's animation clock,
        // which tests can hold still.
        auto elapsed = (float) (UiAnimationDetail::getClockMs() - fadeStart);
        // Example: 75 ms after the start, p is 0.5, so a fade from 0 to 1 sets amount to 0.5.
        auto p = jlimit (0.0f, 1.0f, elapsed / (float) fadeMilliseconds);

        amount = fadeFrom + (fadeTarget - fadeFrom) * p;
        c->getProperties().set (StandaloneProperties::hoverAlpha, (double) amount);
        c->repaint();

        if (p >= 1.0f)
            stopTimer();
    }

    HoverAnimatorHolder::HoverAnimatorHolder (Component& c)
        : animator (new HoverAnimator (c))
    {
        c.getProperties().set (StandaloneProperties::hoverAlpha, 0.0);
        // Passing true sends the children's enter and exit events here as well.
        c.addMouseListener (animator.get(), true);
    }

    void ensureHoverAnimator (Component& c)
    {
        if (! c.getProperties().contains (StandaloneProperties::hoverAnimator))
            c.getProperties().set (StandaloneProperties::hoverAnimator, var (new HoverAnimatorHolder (c)));
    }

    float getHoverAmount (const Component& c, bool defaultFlag)
    {
        if (! c.isEnabled())
            return 0.0f;

        if (auto* value = c.getProperties().getVarPointer (StandaloneProperties::hoverAlpha))
            return jlimit (0.0f, 1.0f, (float) (double) *value);

        return defaultFlag ? 1.0f : 0.0f;
    }
}
