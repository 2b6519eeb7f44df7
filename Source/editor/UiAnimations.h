#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The process-wide animation registry: per component a hover amount, a click
// flash and a crossfade of text or colour. Look-and-feels read the values while
// painting; the editor's 16 ms timer advances them (tick*) and repaints only the
// components whose values moved. Entries hold weak references, so a component
// may go at any time; its entries are dropped on the next tick.
// Message thread only; times are juce::Time::getMillisecondCounter values.

// Hover amounts: 0..1, a full fade takes 150 ms.
void registerHover (juce::Component&, bool includeChildren);
float getHoverAmount (const juce::Component&, bool defaultWhenUnregistered);
void setHoverLatched (juce::Component&, bool latched);
juce::Colour hoverColour (const juce::Component&, bool defaultWhenUnregistered, juce::Colour idle, juce::Colour hovered);
void tickHoverAmounts (double elapsedSeconds);

// Click flashes: rise over 50 ms, fall over 300 ms.
void startClickFlash (juce::Component&);
float getClickFlashAmount (const juce::Component&);
void tickClickFlashes();

// Crossfades: one per component, text or colour; linear over their duration.
void startTextCrossfade (juce::Component&, juce::String oldText, juce::String newText, int durationMs);
void startColourCrossfade (juce::Component&, juce::Colour from, juce::Colour to, int durationMs);

struct TextCrossfade
{
    juce::String oldText, newText;
    float progress = 0.0f; // 0..1
};

// The running text crossfade of the component, if any.
std::optional<TextCrossfade> getTextCrossfade (const juce::Component&);

// The current colour of the component's running crossfade, if any.
std::optional<juce::Colour> getColourCrossfade (const juce::Component&);

void tickCrossfades();

// A self-contained hover fade for components that animate without the editor's
// timer: attached to one component, it runs its own 16 ms timer while it moves
// (a full fade is nine ticks) and publishes its value in the component property
// "hoverAlpha". It lives in the component's property "hoverFader", so it goes
// with the component. The timer base is public so that its ticks can be driven
// and watched from outside.
class HoverFader : public juce::ReferenceCountedObject,
                   public juce::MouseListener,
                   public juce::Timer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<HoverFader>;

    explicit HoverFader (juce::Component&);
    ~HoverFader() override;

    void setLatched (bool);
    float getAlpha() const noexcept { return alpha; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void timerCallback() override;

    juce::WeakReference<juce::Component> component;
    bool latched = false;
    float alpha = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (HoverFader)
};

void installHoverFader (juce::Component&);
HoverFader* getHoverFader (juce::Component&);
float getHoverAlpha (const juce::Component&, bool defaultWhenAbsent);
void setHoverFaderLatched (juce::Component&, bool latched);
juce::Colour hoverFaderColour (const juce::Component&, bool defaultWhenAbsent, juce::Colour idle, juce::Colour hovered);

namespace UiAnimationDetail
{
    // Entry counts of the three registries (for tests).
    size_t getNumHoverEntries();
    size_t getNumClickFlashEntries();
    size_t getNumCrossfadeEntries();

    // Replaces the registry's millisecond clock (juce::Time::getMillisecondCounter)
    // so that flashes and crossfades can be checked at exact times; an empty
    // function restores the real clock.
    void setClockForTesting (std::function<juce::uint32()> clock);

    // That clock, for the widgets that time their own fades.
    juce::uint32 getClockMs();
}
